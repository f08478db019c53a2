#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/thread_pool_params.h"

namespace orx {

class IRunnable;
class IThreadContext;

// What GetTaskState reports for a runnable.
enum PoolTaskState : std::int32_t {
    kPoolTaskQueued = 0,
    kPoolTaskRunning = 1,
    // Finished, cancelled or never added.
    kPoolTaskNotHeld = 2,
};

// A priority-ordered task queue worked off by a bounded, self-adjusting set of workers.
// Every operation but GetParams, Init and IShutdown::Shutdown needs a successful Init first
// (eNotInitialized before).
class IThreadPool : public IObject {
public:
    static constexpr iid_t interface_id = 0x0BAD44EB;
    static constexpr iid_t service_id = interface_id;

    // Once only (eInvalidState later). Null params keep the defaults; a null context gives the
    // workers the context value 0.
    virtual result_t Init(const ThreadPoolParams* params, IThreadContext* context) = 0;
    virtual result_t GetParams(ThreadPoolParams* out) = 0;
    virtual result_t SetParams(const ThreadPoolParams* params) = 0;
    // Larger priorities run first, equal ones in arrival order.
    virtual result_t AddTask(IRunnable* runnable, std::int32_t priority) = 0;
    // sFalse, and nothing added, when the runnable is already queued or running.
    virtual result_t AddUniqueTask(IRunnable* runnable, std::int32_t priority) = 0;
    // Waits until the first queued or running task of the runnable is over; 0 in every case.
    virtual result_t WaitTask(IRunnable* runnable) = 0;
    // 0 when the first queued task of the runnable is withdrawn; sFalse when it is running,
    // finished or unknown.
    virtual result_t CancelTask(IRunnable* runnable) = 0;
    virtual result_t GetTaskState(IRunnable* runnable, std::int32_t* state) = 0;
    // Waits until nothing is queued, running or starting.
    virtual result_t WaitForAllTasks() = 0;
    // Withdraws every queued task, then waits for the running ones.
    virtual result_t CancelAllTasks() = 0;

protected:
    ~IThreadPool() = default;
};

}  // namespace orx
