/*
 * Implements an event as a flag guarded by a mutex, with a condition variable to sleep on. Set
 * raises the flag and wakes the waiters; both waits share one loop that differs only in the step
 * function used to sleep once. Init must succeed before Set or a wait, since these go through the
 * pointer it fills in; Create does both construction and Init.
 */
#include "condition_event.h"

#include <sys/time.h>

#include <cerrno>
#include <new>

namespace orx {
namespace {

result_t UntimedStep(pthread_cond_t* condition, pthread_mutex_t* mutex, std::uint32_t)
{
    return ErrnoToResult(pthread_cond_wait(condition, mutex));
}

// The deadline is taken afresh for every step: each wake-up without the signal waits a full period.
result_t TimedStep(pthread_cond_t* condition, pthread_mutex_t* mutex, std::uint32_t milliseconds)
{
    timeval now{};
    // pthread_cond_timedwait takes an absolute time, and a condition made with default attributes
    // measures it on the realtime clock, which is what gettimeofday reads.
    gettimeofday(&now, nullptr);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + milliseconds / 1000;
    long nanoseconds = static_cast<long>(milliseconds % 1000) * 1000000L + now.tv_usec * 1000L;
    // Both parts are below one second, so a single carry is enough. With 1500 ms at .7 s past the
    // second, the sum is 1200000000 ns, which becomes one more second and 200000000 ns.
    if (nanoseconds > 999999999L) {
        deadline.tv_sec += 1;
        nanoseconds -= 1000000000L;
    }
    deadline.tv_nsec = nanoseconds;
    const int error = pthread_cond_timedwait(condition, mutex, &deadline);
    if (error == ETIMEDOUT || error == EINTR)
        return eOperationTimeout;
    return ErrnoToResult(error);
}

}  // namespace

ConditionEvent::ConditionEvent(ResetMode mode) : mode_(mode) {}

ConditionEvent::~ConditionEvent()
{
    if (initialised_)
        pthread_cond_destroy(initialised_);
    pthread_mutex_destroy(&mutex_);
}

result_t ConditionEvent::Init()
{
    if (initialised_)
        return sOk;
    const int error = pthread_cond_init(&condition_, nullptr);
    if (error != 0)
        return ErrnoToResult(error);
    initialised_ = &condition_;
    return sOk;
}

result_t ConditionEvent::Create(ResetMode mode, std::unique_ptr<ConditionEvent>* out)
{
    std::unique_ptr<ConditionEvent> event(new (std::nothrow) ConditionEvent(mode));
    if (!event)
        return eOutOfMemory;
    // On failure the unique_ptr frees the event and the caller's pointer is left untouched.
    const result_t result = event->Init();
    if (Failed(result))
        return result;
    *out = std::move(event);
    return sOk;
}

result_t ConditionEvent::Set()
{
    // Changing the flag under the mutex keeps a waiter from missing the wake-up between its test
    // of the flag and its sleep.
    pthread_mutex_lock(&mutex_);
    signalled_ = true;
    const int error = pthread_cond_broadcast(initialised_);
    pthread_mutex_unlock(&mutex_);
    return ErrnoToResult(error);
}

void ConditionEvent::Reset()
{
    pthread_mutex_lock(&mutex_);
    signalled_ = false;
    pthread_mutex_unlock(&mutex_);
}

result_t ConditionEvent::Wait() { return WaitUntilSignalled(UntimedStep, 0); }

result_t ConditionEvent::WaitFor(std::uint32_t milliseconds)
{
    return WaitUntilSignalled(TimedStep, milliseconds);
}

result_t ConditionEvent::WaitUntilSignalled(WaitStep step, std::uint32_t milliseconds)
{
    result_t result = sOk;
    pthread_mutex_lock(&mutex_);
    // An event already set returns without sleeping. After a broadcast on an auto-reset event, the
    // first waiter to retake the mutex clears the flag, and the others find it false and sleep
    // again.
    while (!signalled_) {
        result = step(initialised_, &mutex_, milliseconds);
        if (Failed(result))
            break;
    }
    // A Set that came with the time-out or the error still counts.
    if (signalled_) {
        result = sOk;
        // Cleared before the mutex is released, so one Set satisfies at most one auto-reset wait.
        if (mode_ == ResetMode::kAuto)
            signalled_ = false;
    }
    pthread_mutex_unlock(&mutex_);
    return result;
}

}  // namespace orx
