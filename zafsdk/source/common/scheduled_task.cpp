/*
 * Hands a runnable to the framework timer and holds a reference to it until the timer has
 * confirmed the cancellation. Start stores the task before it asks the timer, and Stop forgets it
 * only after CancelAndWait has succeeded, so a failure leaves the task held and Stop can be tried
 * again. The destructor makes the last attempt.
 */
#include "zafsdk/source/common/scheduled_task.h"

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/object_root.h"

namespace zafsdk {

ScheduledTask::ScheduledTask(orx::IServiceLocator* locator) : locator_(locator) {}

ScheduledTask::~ScheduledTask()
{
    try {
        Stop();
    } catch (...) {
        try {
            // The tracer is looked up only when there is a failure to report.
            if (!tracer_)
                *tracer_.Ref() = orx::GetInterface<orx::ITracer>(locator_.get());
        } catch (...) {
            // No tracer to tell: the failure can only be dropped.
        }
        orx::TraceCurrentException(tracer_.get(), orx::kTraceError,
                                   "Error shutting down scheduled task: ");
    }
}

orx::objptr_t<orx::ITimer> ScheduledTask::GetTimer(std::int32_t line) const
{
    void* timer = nullptr;
    const orx::result_t result =
        locator_ ? locator_->GetInterface(orx::ITimer::interface_id, 0, &timer) : orx::eInvalidArg;
    // Success without a timer is reported as eNoInterface; a null locator has already become
    // eInvalidArg.
    if (orx::Failed(result) || !timer)
        throw orx::GetInterfaceException(orx::ITimer::interface_id, kScheduledTaskSource, line,
                                         orx::Failed(result) ? result : orx::eNoInterface);
    orx::objptr_t<orx::ITimer> held;
    *held.Ref() = static_cast<orx::ITimer*>(timer);
    return held;
}

void ScheduledTask::Start(orx::IRunnable* task, orx::duration_t period_ms)
{
    task_ = task;
    period_ms_ = period_ms;
    const orx::result_t result =
        GetTimer(kScheduledTaskStartLine)->SetRepeating(task_.get(), period_ms);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kScheduledTaskSource, kScheduledTaskStartLine,
                                              result);
}

void ScheduledTask::Stop()
{
    if (!task_)
        return;
    const orx::result_t result = GetTimer(kScheduledTaskStopLine)->CancelAndWait(task_.get());
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(kScheduledTaskSource, kScheduledTaskStopLine,
                                              result);
    // Only now is no run using the task any more, so the reference may go.
    task_.reset();
}

}  // namespace zafsdk
