// The runnables of the scheduler core: the timer task that pumps when the core's timer fires,
// and the callback task that delivers one due schedule on the core's pool.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iallocator.h"
#include "orx/ischedule_processing.h"
#include "orx/iservice_locator.h"
#include "orx/irunnable.h"
#include "orx/itracer.h"
#include "orx/objptr.h"

namespace orx::scheduler {

// The prefix of the trace line for an exception that a call of the scheduler caught.
constexpr const char* kComponentExceptionPrefix = "excp\tException in component method: ";

class SchedulerImpl;

// The services of the core, a count of its own, and the core it works for (no reference: the
// core outlives every run, and clears the pointer when it goes).
class SchedulerTask : public IRunnable {
public:
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    result_t QueryInterface(iid_t iid, void** out) override;

    void DetachScheduler() { scheduler_.store(nullptr); }

protected:
    explicit SchedulerTask(SchedulerImpl* scheduler);
    virtual ~SchedulerTask();

    SchedulerImpl* scheduler() const { return scheduler_.load(); }
    ITracer* tracer() const { return tracer_.get(); }

private:
    std::atomic<std::uint32_t> refs_{0};
    objptr_t<IAllocator> allocator_;
    objptr_t<ITracer> tracer_;
    objptr_t<IServiceLocator> locator_;
    std::atomic<SchedulerImpl*> scheduler_;
};

class SchedulerTimerTask final : public SchedulerTask {
public:
    // Null when memory is exhausted.
    static SchedulerTimerTask* New(SchedulerImpl* scheduler);

    result_t Run(std::int32_t context) override;

private:
    using SchedulerTask::SchedulerTask;
    ~SchedulerTimerTask() override = default;
};

class SchedulerCallbackTask final : public SchedulerTask {
public:
    // Null when memory is exhausted.
    static SchedulerCallbackTask* New(SchedulerImpl* scheduler, const FiredSchedule& item);

    result_t Run(std::int32_t context) override;

    // The item's outcome was reported without a run (the pool refused the task).
    void Settle() { settled_.store(true); }

private:
    SchedulerCallbackTask(SchedulerImpl* scheduler, const FiredSchedule& item)
        : SchedulerTask(scheduler), item_(item)
    {
    }
    // A task that never ran (cancelled in the pool) gives its item back as undelivered, so that
    // the schedule fires again.
    ~SchedulerCallbackTask() override;

    const FiredSchedule item_;
    std::atomic<bool> settled_{false};
};

}  // namespace orx::scheduler
