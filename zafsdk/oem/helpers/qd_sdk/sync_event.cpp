#include "oem/helpers/sync_event.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>
#include <limits>

#include "orx/exception.h"
#include "orx/lock_traits.h"

namespace qd_sdk {
namespace {

constexpr std::int64_t kTicksPerMillisecond = 10000;

// The absolute wall-clock time `milliseconds` from now, as the condition's timed wait takes it.
timespec DeadlineAfter(std::uint32_t milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + milliseconds / 1000;
    long nanoseconds = static_cast<long>(milliseconds % 1000) * 1000000L + now.tv_usec * 1000L;
    if (nanoseconds > 999999999L) {
        deadline.tv_sec += 1;
        nanoseconds -= 1000000000L;
    }
    deadline.tv_nsec = nanoseconds;
    return deadline;
}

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
    if (count_ <= 0)
        complete_.store(true);
}

SyncEvent::~SyncEvent() { pthread_cond_destroy(&condition_); }

void SyncEvent::Complete(const Result& result)
{
    {
        orx::MutexGuard guard(mutex_.native_handle());
        if (result.code != 0)
            result_ = result;
        else if (--count_ != 0)
            return;
        complete_.store(true);
    }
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
    const timespec until = DeadlineAfter(WaitMilliseconds(now, deadline));
    orx::MutexGuard guard(mutex_.native_handle());
    while (!complete_.load()) {
        const int error = pthread_cond_timedwait(&condition_, mutex_.native_handle(), &until);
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
    const std::int64_t milliseconds = (deadline - now) / kTicksPerMillisecond;
    constexpr std::int64_t kLongest = std::numeric_limits<std::uint32_t>::max();
    if (milliseconds <= 0)
        return 0;
    return static_cast<std::uint32_t>(milliseconds < kLongest ? milliseconds : kLongest);
}

}  // namespace qd_sdk
