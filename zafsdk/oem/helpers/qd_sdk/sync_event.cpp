#include "oem/helpers/sync_event.h"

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
    orx::ThrowIfFailed(completed_.Init(), throw_site::kSyncEvent, throw_site::kSyncEventCreateLine);
    if (count_ <= 0)
        orx::ThrowIfFailed(completed_.Set(), throw_site::kSyncEvent, throw_site::kSyncEventCompleteLine);
}

void SyncEvent::Complete(const Result& result)
{
    orx::MutexGuard guard(mutex_.native_handle());
    if (result.code != 0) {
        result_ = result;
        orx::ThrowIfFailed(completed_.Set(), throw_site::kSyncEvent, throw_site::kSyncEventCompleteLine);
        return;
    }
    if (--count_ == 0)
        orx::ThrowIfFailed(completed_.Set(), throw_site::kSyncEvent, throw_site::kSyncEventCompleteLine);
}

SyncEvent::Result SyncEvent::StoredResult()
{
    orx::MutexGuard guard(mutex_.native_handle());
    return result_;
}

SyncEvent::Result SyncEvent::Wait()
{
    const Result stored = StoredResult();
    if (stored.code != 0)
        return stored;
    orx::ThrowIfFailed(completed_.Wait(), throw_site::kSyncEvent, throw_site::kSyncEventWaitLine);
    return StoredResult();
}

SyncEvent::Result SyncEvent::WaitUntil(const orx::DateTime& deadline)
{
    const Result stored = StoredResult();
    if (stored.code != 0)
        return stored;
    const orx::DateTime now = orx::DateTime::Current();
    if (now >= deadline)
        return TimedOut();
    const orx::result_t waited = completed_.TimedWait(WaitMilliseconds(now, deadline));
    if (waited == orx::sFalse)
        return TimedOut();
    orx::ThrowIfFailed(waited, throw_site::kSyncEvent, throw_site::kSyncEventWaitUntilLine);
    return StoredResult();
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
