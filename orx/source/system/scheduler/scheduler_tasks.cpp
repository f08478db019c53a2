#include "scheduler_tasks.h"

#include <new>

#include "orx/exception_mapping.h"
#include "orx/module_object_count.h"
#include "orx/trace_message.h"
#include "scheduler_impl.h"

namespace orx::scheduler {

SchedulerTask::SchedulerTask(SchedulerImpl* scheduler)
    : allocator_(scheduler->allocator()),
      tracer_(scheduler->tracer()),
      locator_(scheduler->locator()),
      scheduler_(scheduler)
{
    IncrementModuleObjectCount();
}

SchedulerTask::~SchedulerTask() { DecrementModuleObjectCount(); }

std::uint32_t SchedulerTask::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t SchedulerTask::Release()
{
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

result_t SchedulerTask::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    if (iid != IObject::interface_id && iid != IRunnable::interface_id) {
        *out = nullptr;
        return eNoInterface;
    }
    AddRef();
    *out = static_cast<IRunnable*>(this);
    return sOk;
}

SchedulerTimerTask* SchedulerTimerTask::New(SchedulerImpl* scheduler)
{
    return new (std::nothrow) SchedulerTimerTask(scheduler);
}

result_t SchedulerTimerTask::Run(std::int32_t)
{
    SchedulerImpl* parent = scheduler();
    if (!parent) {
        ORX_TRACE(tracer(), kTraceError)
            << "sched\t"
            << "Impossible: parent is not set in scheduler event processing task - so it's aborted.";
        return sOk;
    }
    ORX_TRACE(tracer(), kTraceDebug) << "sched\t" << "Run";
    parent->ProcessEventsByTimer();
    ORX_TRACE(tracer(), kTraceDebug) << "sched\t" << "Run" << " exit";
    return sOk;
}

SchedulerCallbackTask* SchedulerCallbackTask::New(SchedulerImpl* scheduler, const FiredSchedule& item)
{
    return new (std::nothrow) SchedulerCallbackTask(scheduler, item);
}

SchedulerCallbackTask::~SchedulerCallbackTask()
{
    SchedulerImpl* parent = scheduler();
    if (settled_.load() || !parent)
        return;
    try {
        parent->ReportUndelivered(item_);
    } catch (...) {
        TraceCurrentException(tracer(), kTraceError, kComponentExceptionPrefix);
    }
}

result_t SchedulerCallbackTask::Run(std::int32_t)
{
    Settle();
    SchedulerImpl* parent = scheduler();
    if (!parent) {
        ORX_TRACE(tracer(), kTraceError)
            << "sched\t" << "Impossible: parent is not set in scheduler task - skip";
        return sOk;
    }
    parent->DeliverOnPool(item_);
    return sOk;
}

}  // namespace orx::scheduler
