/*
 * Lets threads wait until a set number of successes, or one failure, has been reported. Complete
 * counts a success down or stores a failure, and on completion sets the atomic complete_ flag and
 * wakes the waiters. Wait and WaitUntil check that flag first and otherwise sleep on the
 * condition; the result is read and written under mutex_.
 */
#include "oem/helpers/sync_event.h"

#include <cerrno>
#include <ctime>
#include <limits>

#include "orx/exception.h"
#include "orx/lock_traits.h"

namespace qd_sdk {
namespace {

constexpr std::int64_t kTicksPerMillisecond = 10000;

SyncEvent::Result TimedOut()
{
    SyncEvent::Result result;
    result.code = SyncEvent::kTimedOut;
    return result;
}

}  // namespace

SyncEvent::SyncEvent(std::int32_t count) : count_(count)
{
    orx::ThrowIfFailed(orx::ErrnoToResult(pthread_cond_init(&condition_, nullptr)),
                       throw_site::kSyncEvent, throw_site::kSyncEventCreateLine);
    // With nothing to wait for, the event starts complete and waits return the initial result.
    if (count_ <= 0)
        complete_.store(true);
}

SyncEvent::~SyncEvent() { pthread_cond_destroy(&condition_); }

// The waiters are woken before the mutex goes: a waiter that sees the flag takes the mutex
// before it returns, so it cannot destroy the event while the wake-up still uses it.
void SyncEvent::Complete(const Result& result)
{
    orx::MutexGuard guard(mutex_.native_handle());
    // With a count of 3 and zero codes, the first two calls return early and the third completes;
    // a non-zero code completes at once, whatever the count.
    if (result.code != 0)
        result_ = result;
    else if (--count_ != 0)
        return;
    complete_.store(true);
    orx::ThrowIfFailed(orx::ErrnoToResult(pthread_cond_broadcast(&condition_)),
                       throw_site::kSyncEvent, throw_site::kSyncEventCompleteLine);
}

SyncEvent::Result SyncEvent::StoredResult()
{
    orx::MutexGuard guard(mutex_.native_handle());
    return result_;
}

// A non-zero code completes the event with it, so a result to return at once is always seen as
// completion.
SyncEvent::Result SyncEvent::Wait()
{
    if (complete_.load())
        return StoredResult();
    orx::MutexGuard guard(mutex_.native_handle());
    // A wake-up may come without cause, so the flag decides and not the return from the wait.
    while (!complete_.load())
        orx::ThrowIfFailed(orx::ErrnoToResult(pthread_cond_wait(&condition_, mutex_.native_handle())),
                           throw_site::kSyncEvent, throw_site::kSyncEventWaitLine);
    return result_;
}

SyncEvent::Result SyncEvent::WaitUntil(const orx::DateTime& deadline)
{
    if (complete_.load())
        return StoredResult();
    const orx::DateTime now = orx::DateTime::Current();
    if (now >= deadline)
        return TimedOut();
    // The condition has default attributes, so its timed waits need an absolute time on the
    // realtime clock.
    const timespec until = DeadlineAfter(WaitMilliseconds(now, deadline));
    orx::MutexGuard guard(mutex_.native_handle());
    while (!complete_.load()) {
        const int error = pthread_cond_timedwait(&condition_, mutex_.native_handle(), &until);
        // Complete may have run while this thread was getting the mutex back, so the flag is
        // checked again before a timeout is reported.
        if (error == ETIMEDOUT || error == EINTR)
            return complete_.load() ? result_ : TimedOut();
        orx::ThrowIfFailed(orx::ErrnoToResult(error), throw_site::kSyncEvent,
                           throw_site::kSyncEventWaitUntilLine);
    }
    return result_;
}

std::uint32_t SyncEvent::WaitMilliseconds(const orx::DateTime& now,
                                          const orx::DateTime& deadline)
{
    // The division drops part milliseconds: 25000 ticks give 2 and 9999 give 0. A span too long
    // for 32 bits is cut to the largest value instead of wrapping.
    const std::int64_t milliseconds = (deadline - now) / kTicksPerMillisecond;
    constexpr std::int64_t kLongest = std::numeric_limits<std::uint32_t>::max();
    if (milliseconds <= 0)
        return 0;
    return static_cast<std::uint32_t>(milliseconds < kLongest ? milliseconds : kLongest);
}

}  // namespace qd_sdk
