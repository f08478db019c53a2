#include "timer_task_wrapper.h"

#include <new>

#include "orx/timer.h"

namespace orx::timer_detail {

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
    struct ReportEnd {
        Timer* timer;
        IRunnable* wrapper;
        IRunnable* task;
        ~ReportEnd() { timer->FiringEnded(wrapper, task); }
    } report_end{timer_, this, task_.get()};
    return task_->Run(context);
}

}  // namespace orx::timer_detail
