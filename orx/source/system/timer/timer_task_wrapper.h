// The pool task that carries one firing of a timer task.
#pragma once

#include "orx/irunnable.h"
#include "orx/object.h"
#include "orx/objptr.h"

namespace orx {

class Timer;

namespace timer_detail {

class TimerTaskWrapper : public IRunnable, public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<IRunnable>;

    // A wrapper with one reference, or null when memory ran out.
    static IRunnable* Create(Timer* timer, const objptr_t<IRunnable>& task) noexcept;

    // Runs the task with the pool's context value, then reports the end to the timer, also when
    // the task throws (the exception goes on to the pool).
    result_t Run(std::int32_t context) override;

protected:
    TimerTaskWrapper(Timer* timer, const objptr_t<IRunnable>& task);
    ~TimerTaskWrapper() = default;

private:
    Timer* timer_;  // the timer outlives every firing it handed out: it waits for them
    objptr_t<IRunnable> task_;
};

}  // namespace timer_detail
}  // namespace orx
