// The pool task that carries one firing of a timer task.
#pragma once

#include "orx/irunnable.h"
#include "orx/object.h"
#include "orx/objptr.h"

namespace orx {

class Timer;

namespace timer_detail {

// A firing running on the calling thread. The frames of one thread form a stack (a pool may run
// another firing inside a task), so that the timer can tell its own caller's firing from others.
struct FiringFrame {
    const Timer* timer;
    IRunnable* wrapper;
    IRunnable* task;
    // Set when the timer went during the run: the end is reported to nobody.
    bool timer_gone = false;
    FiringFrame* outer = nullptr;

    // Whether `test(frame)` holds for a firing of `timer` that the calling thread runs; the
    // frames are tried from the innermost out.
    template <class Test>
    static bool AnyOf(const Timer* timer, Test test)
    {
        for (FiringFrame* frame = Innermost(); frame; frame = frame->outer) {
            if (frame->timer == timer && test(*frame))
                return true;
        }
        return false;
    }

private:
    static FiringFrame* Innermost();
};

class TimerTaskWrapper : public IRunnable, public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<IRunnable>;

    // A wrapper with one reference, or null when memory ran out.
    static IRunnable* Create(Timer* timer, const objptr_t<IRunnable>& task) noexcept;

    // Runs the task with the pool's context value, then reports the end to the timer, also when
    // the task throws (the exception goes on to the pool), unless the task released the timer.
    result_t Run(std::int32_t context) override;

protected:
    TimerTaskWrapper(Timer* timer, const objptr_t<IRunnable>& task);
    ~TimerTaskWrapper() = default;

private:
    // The timer outlives every firing it handed out: it waits for them, except for the firing
    // that releases it, which then leaves the timer alone.
    Timer* timer_;
    objptr_t<IRunnable> task_;
};

}  // namespace timer_detail
}  // namespace orx
