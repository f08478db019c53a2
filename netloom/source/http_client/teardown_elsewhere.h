// The last release of a transfer engine or a task pool can happen on one of the very threads
// whose end that release has to wait for (a request let go inside its own completion). The
// waiting part of the teardown then moves to a thread of its own.
#pragma once

#include <functional>

namespace netloom {

// Runs `teardown` on a new detached thread, which keeps the module loaded (counted in the
// module object count) until it is done. When no thread can be made, what `teardown` holds is
// kept for good: waiting here would never end.
void RunTeardownElsewhere(std::function<void()> teardown) noexcept;

}  // namespace netloom
