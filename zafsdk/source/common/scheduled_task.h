// One unit of work run again and again at a fixed period on the framework timer, with the
// guarantee that it is cancelled, and a run in progress has ended, before its owner goes away.
#pragma once

#include <cstdint>

#include "orx/irunnable.h"
#include "orx/iservice_locator.h"
#include "orx/itimer.h"
#include "orx/itracer.h"
#include "orx/objptr.h"

namespace zafsdk {

// Where the texts of its failures say they come from.
constexpr const char* kScheduledTaskSource = "zafsdk/source/common/scheduled_task";
constexpr std::int32_t kScheduledTaskStartLine = 33;
constexpr std::int32_t kScheduledTaskStopLine = 39;

// A plain member of its owner. The timer is not kept: each operation asks the locator for it.
// Start and Stop are called by the owner's thread; Stop waits for a run in progress, so a task
// must never stop its own ScheduledTask.
class ScheduledTask {
public:
    explicit ScheduledTask(orx::IServiceLocator* locator);
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    // Stop; a failure is traced at level 300 ("Error shutting down scheduled task: ") and
    // swallowed.
    ~ScheduledTask();

    // Keeps `task` in place of the one kept so far (which is not cancelled) and has the timer
    // run it every `period_ms`, first a period from now. The timer missing throws
    // GetInterfaceException for ITimer and a refusal CheckResultFailedException with its result,
    // both at line 33, and the task stays kept.
    void Start(orx::IRunnable* task, orx::duration_t period_ms);
    // Nothing kept: returns without asking for the timer. Otherwise cancels the kept task and
    // waits for a run in progress, then forgets it. Failures throw as Start's do (line 39), and
    // the task stays kept.
    void Stop();

    // The task kept now, if any, and the period it was last started with.
    orx::IRunnable* task() const { return task_.get(); }
    orx::duration_t period_ms() const { return period_ms_; }

private:
    // The timer from the locator; GetInterfaceException for ITimer at `line` without one.
    orx::objptr_t<orx::ITimer> GetTimer(std::int32_t line) const;

    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::ITracer> tracer_;
    orx::objptr_t<orx::IRunnable> task_;
    orx::duration_t period_ms_ = 0;
};

}  // namespace zafsdk
