// The module's thread context: the hooks that a thread pool made by this module gives its
// workers when no other context is asked for. It keeps nothing: the context value is 0.
#pragma once

#include "orx/ithread_context.h"

namespace orx {

// One object per module, alive from load to unload; not counted.
IThreadContext* GetModuleThreadContext() noexcept;

}  // namespace orx
