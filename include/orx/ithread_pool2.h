#pragma once

#include "orx/iobject.h"

namespace orx {

class IAsyncOperation;
class IRunnable;

// A first-in, first-out pool that hands out a handle for every task.
class IThreadPool2 : public IObject {
public:
    static constexpr iid_t interface_id = 0x2D0628B9;

    // `out` (may be null) receives the task's handle with one reference for the caller.
    virtual result_t AddTask(IRunnable* runnable, IAsyncOperation** out) = 0;
    // Waits until nothing is queued, running or starting.
    virtual result_t WaitForAllTasks() = 0;
    // Withdraws every queued task and returns at once.
    virtual result_t CancelAllTasks() = 0;

protected:
    ~IThreadPool2() = default;
};

}  // namespace orx
