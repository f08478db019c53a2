/*
 * Carries one firing of a task through the pool and reports its end to the timer. Each thread
 * links the firings it is inside into a chain of frames, by which a timer recognises calls made
 * from its own firings.
 */
#include "timer_task_wrapper.h"

#include <new>

#include "orx/timer.h"

namespace orx::timer_detail {

namespace {

thread_local FiringFrame* innermost_firing = nullptr;

}  // namespace

FiringFrame* FiringFrame::Innermost() { return innermost_firing; }

TimerTaskWrapper::TimerTaskWrapper(Timer* timer, const objptr_t<IRunnable>& task)
    : timer_(timer), task_(task)
{
}

IRunnable* TimerTaskWrapper::Create(Timer* timer, const objptr_t<IRunnable>& task) noexcept
{
    try {
        return SimpleObjectFactory::New<TimerTaskWrapper>(timer, task);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

result_t TimerTaskWrapper::Run(std::int32_t context)
{
    // Reporting from a destructor also covers a task that throws. timer_gone is read only after
    // the run, because the task itself may have destroyed the timer.
    struct ReportEnd {
        Timer* timer;
        FiringFrame frame;
        ReportEnd(Timer* owner, IRunnable* wrapper, IRunnable* task)
            : timer(owner), frame{owner, wrapper, task, false, innermost_firing}
        {
            innermost_firing = &frame;
        }
        ~ReportEnd()
        {
            innermost_firing = frame.outer;
            if (!frame.timer_gone)
                timer->FiringEnded(frame.wrapper, frame.task);
        }
    } report_end(timer_, this, task_.get());
    return task_->Run(context);
}

}  // namespace orx::timer_detail
