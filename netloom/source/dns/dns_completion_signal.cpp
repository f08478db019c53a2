/*
 * Counts reports under a mutex and wakes all waiting threads at each one. A caller takes the count
 * from Reports, looks for its result, then passes that count to WaitForReportAfter, which returns
 * at once if Signal has raised it in between. Create must succeed before the first wait or signal,
 * because only it initialises the condition variable.
 */
#include "dns_completion_signal.h"

#include <ctime>

#include "orx/lock_traits.h"

namespace netloom {

DnsCompletionSignal::~DnsCompletionSignal()
{
    if (created_)
        pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
}

orx::result_t DnsCompletionSignal::Create() noexcept
{
    // Waits are measured on the monotonic clock, so a step of the wall clock does not stretch
    // one.
    pthread_condattr_t attributes;
    int error = pthread_condattr_init(&attributes);
    if (error == 0) {
        error = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        if (error == 0)
            error = pthread_cond_init(&condition_, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    if (error != 0)
        return orx::ErrnoToResult(error);
    created_ = true;
    return orx::sOk;
}

std::uint64_t DnsCompletionSignal::Reports()
{
    orx::MutexGuard guard(&mutex_);
    return reports_;
}

std::uint64_t DnsCompletionSignal::WaitForReportAfter(std::uint64_t seen,
                                                      std::uint32_t milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // 1500 ms from 10.7 s give 11 s and 1200000000 ns, carried to 12 s and 200000000 ns;
    // pthread_cond_timedwait rejects a nanosecond field of a whole second.
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    orx::MutexGuard guard(&mutex_);
    // The loop absorbs spurious wake-ups, and the absolute deadline keeps them from lengthening
    // the wait. With `milliseconds` 0 the deadline has already passed, so zero does not mean an
    // unlimited wait here.
    while (reports_ == seen) {
        if (pthread_cond_timedwait(&condition_, &mutex_, &deadline) != 0)
            break;
    }
    return reports_;
}

void DnsCompletionSignal::Signal()
{
    {
        orx::MutexGuard guard(&mutex_);
        ++reports_;
    }
    pthread_cond_broadcast(&condition_);
}

}  // namespace netloom
