/*
 * A mutex, a condition variable and a flag form an event that threads wait on, with or without a
 * time limit. Init has to succeed first: it sets condition_ptr_, which the other calls test before
 * they touch the condition. Set raises the flag under the mutex and wakes the waiters; the waits
 * leave it raised, so one Set can let several of them through.
 */
#include "oem/helpers/event.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "orx/lock_traits.h"

namespace qd_sdk {

// pthread_cond_timedwait takes a point in time, not a duration. For 1500 ms at 10.7 s, the seconds
// give 11 and the nanoseconds 500000000 + 700000000 = 1200000000, which carries into 12 s and
// 200000000 ns.
timespec DeadlineAfter(std::uint32_t milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + milliseconds / 1000;
    long nanoseconds = static_cast<long>(milliseconds % 1000) * 1000000L + now.tv_usec * 1000L;
    // Both parts are below one second, so a single carry is enough.
    if (nanoseconds > 999999999L) {
        deadline.tv_sec += 1;
        nanoseconds -= 1000000000L;
    }
    deadline.tv_nsec = nanoseconds;
    return deadline;
}

Event::~Event()
{
    if (condition_ptr_)
        pthread_cond_destroy(condition_ptr_);
}

orx::result_t Event::Init() noexcept
{
    const int error = pthread_cond_init(&condition_, nullptr);
    if (error != 0)
        return orx::ErrnoToResult(error);
    // Set only after success, so the destructor never destroys a condition that was not
    // initialised.
    condition_ptr_ = &condition_;
    return orx::sOk;
}

orx::result_t Event::Set()
{
    if (!condition_ptr_)
        return orx::eNotInitialized;
    orx::MutexGuard guard(mutex_.native_handle());
    signalled_ = true;
    return orx::ErrnoToResult(pthread_cond_broadcast(condition_ptr_));
}

orx::result_t Event::Wait()
{
    if (!condition_ptr_)
        return orx::eNotInitialized;
    orx::MutexGuard guard(mutex_.native_handle());
    // A condition wait may wake without a signal, so the flag decides, not the wakeup.
    while (!signalled_) {
        const int error = pthread_cond_wait(condition_ptr_, mutex_.native_handle());
        const orx::result_t result = orx::ErrnoToResult(error);
        if (orx::Failed(result))
            return result;
    }
    return orx::sOk;
}

orx::result_t Event::TimedWait(std::uint32_t milliseconds)
{
    if (!condition_ptr_)
        return orx::eNotInitialized;
    orx::MutexGuard guard(mutex_.native_handle());
    while (!signalled_) {
        const timespec deadline = DeadlineAfter(milliseconds);
        const int error =
            pthread_cond_timedwait(condition_ptr_, mutex_.native_handle(), &deadline);
        if (error == ETIMEDOUT || error == EINTR)
            return orx::sFalse;
        const orx::result_t result = orx::ErrnoToResult(error);
        if (result != orx::sOk)
            return result;
    }
    return orx::sOk;
}

}  // namespace qd_sdk
