// Letting go of a thread pool from one of its own workers: the last release of a pool waits
// until its workers have left, which its own worker cannot.
#pragma once

#include "orx/iservice_locator.h"
#include "orx/ithread_pool.h"
#include "orx/objptr.h"

namespace orx {

// Moves the reference in `pool` to another thread, which releases it: one of the locator's
// thread manager, else a thread of its own (a manager that is shutting down refuses work and
// waits for the pool's workers itself). The reference moves whole, so that the last release is
// sure to happen there. `pool` is empty afterwards. False when no thread could be had: the
// reference is then kept for good, as releasing it here would wait for good.
bool ReleasePoolElsewhere(IServiceLocator* locator, objptr_t<IThreadPool>& pool) noexcept;

}  // namespace orx
