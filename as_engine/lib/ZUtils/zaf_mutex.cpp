/*
 * Wraps a pthread mutex in a heap record and reduces the pthread results of the lock calls to
 * acquired, busy or error. zaf_mutex_lock chooses between waiting, trying once and a timed wait,
 * while zaf_mutex_lock_until polls against a deadline the caller supplies. Both time-outs follow
 * the wall clock, so setting the system time shifts them.
 */
#include "ZUtils/zaf_mutex.h"

#include <cerrno>
#include <cstdlib>
#include <sys/time.h>

namespace {

constexpr long kNanosPerSecond = 1000000000L;
constexpr long kPollNanos = 2000000L;  // zaf_mutex_lock_until polls every 2 ms

// Uses the realtime clock because pthread_mutex_timedlock measures its absolute deadline against
// it.
timespec DeadlineAfter(std::uint32_t milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + milliseconds / 1000;
    deadline.tv_nsec = static_cast<long>(now.tv_usec) * 1000L + static_cast<long>(milliseconds % 1000) * 1000000L;
    // 1500 ms from a time ending in .7 s gives 1,200,000,000 ns, carried to one more second and
    // 200,000,000 ns. Both parts are under a second, so one carry is enough; an uncarried value
    // would be invalid to pthread.
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    return deadline;
}

bool Passed(const timespec& deadline)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return deadline.tv_sec < now.tv_sec ||
           (deadline.tv_sec == now.tv_sec && deadline.tv_nsec < now.tv_usec * 1000L);
}

}  // namespace

zaf_mutex* zaf_mutex_create(const ZafAllocator* allocator)
{
    auto* record = static_cast<zaf_mutex*>(allocator ? zaf_allocator_calloc(allocator, sizeof(zaf_mutex))
                                                     : std::calloc(1, sizeof(zaf_mutex)));
    if (!record)
        return nullptr;
    // Remembered so that zaf_mutex_destroy gives the record back to where it came from.
    record->allocator = allocator;
    if (pthread_mutex_init(&record->mutex, nullptr) != 0) {
        if (allocator)
            zaf_allocator_free(allocator, record);
        else
            std::free(record);
        return nullptr;
    }
    return record;
}

void zaf_mutex_destroy(zaf_mutex* mutex)
{
    if (!mutex)
        return;
    // The mutex must be unlocked and without waiters here; POSIX leaves destroying a locked one
    // undefined.
    pthread_mutex_destroy(&mutex->mutex);
    if (mutex->allocator)
        zaf_allocator_free(mutex->allocator, mutex);
    else
        std::free(mutex);
}

int zaf_mutex_lock(zaf_mutex* mutex, std::uint32_t milliseconds)
{
    if (!mutex)
        return ZAF_MUTEX_ERROR;
    int result = 0;
    if (milliseconds == kZafMutexInfinite) {
        result = pthread_mutex_lock(&mutex->mutex);
    } else if (milliseconds == 0) {
        result = pthread_mutex_trylock(&mutex->mutex);
        if (result == EBUSY)
            return ZAF_MUTEX_BUSY;
    } else {
        const timespec deadline = DeadlineAfter(milliseconds);
        result = pthread_mutex_timedlock(&mutex->mutex, &deadline);
        if (result == ETIMEDOUT)
            return ZAF_MUTEX_BUSY;
    }
    return result == 0 ? ZAF_MUTEX_ACQUIRED : ZAF_MUTEX_ERROR;
}

int zaf_mutex_trylock(zaf_mutex* mutex)
{
    return zaf_mutex_lock(mutex, 0);
}

int zaf_mutex_lock_forever(zaf_mutex* mutex)
{
    return zaf_mutex_lock(mutex, kZafMutexInfinite);
}

int zaf_mutex_lock_until(zaf_mutex* mutex, const timespec* deadline)
{
    if (!mutex || !deadline)
        return ZAF_MUTEX_ERROR;
    for (;;) {
        // Tried before the deadline is looked at, so a free mutex is acquired even when the
        // deadline is already past.
        const int result = pthread_mutex_trylock(&mutex->mutex);
        if (result == 0)
            return ZAF_MUTEX_ACQUIRED;
        if (result != EBUSY)
            return ZAF_MUTEX_ERROR;
        timespec pause{0, kPollNanos};
        // A signal cuts the sleep short; nanosleep then writes the remainder into pause and the
        // loop sleeps just that.
        while (nanosleep(&pause, &pause) != 0) {
            if (errno != EINTR)
                return ZAF_MUTEX_ERROR;
        }
        if (Passed(*deadline))
            return ZAF_MUTEX_BUSY;
    }
}

int zaf_mutex_unlock(zaf_mutex* mutex)
{
    // Returns the raw pthread code, not a ZAF_MUTEX_ value; null counts as success here, though
    // locking null is an error.
    return mutex ? pthread_mutex_unlock(&mutex->mutex) : 0;
}
