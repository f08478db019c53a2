// A plain (non-recursive) mutex record with time-outs, allocated through a `ZafAllocator`.
#pragma once

#include <cstdint>
#include <ctime>
#include <pthread.h>

#include "ZUtils/zaf_allocator.h"

struct zaf_mutex {
    pthread_mutex_t mutex;
    const ZafAllocator* allocator;  // null when the record came from malloc
};

// Results of the lock operations.
enum : int {
    ZAF_MUTEX_ACQUIRED = 0,
    ZAF_MUTEX_BUSY = 1,  // held elsewhere, or the time ran out
    ZAF_MUTEX_ERROR = 2,
};

// Waits without limit.
constexpr std::uint32_t kZafMutexInfinite = 0xFFFFFFFFu;

zaf_mutex* zaf_mutex_create(const ZafAllocator* allocator);
void zaf_mutex_destroy(zaf_mutex* mutex);
// 0 tries once; kZafMutexInfinite waits without limit; anything else waits that many ms.
int zaf_mutex_lock(zaf_mutex* mutex, std::uint32_t milliseconds);
int zaf_mutex_trylock(zaf_mutex* mutex);
int zaf_mutex_lock_forever(zaf_mutex* mutex);
// Polls every 2 ms until the absolute (wall-clock) deadline has passed.
int zaf_mutex_lock_until(zaf_mutex* mutex, const timespec* deadline);
int zaf_mutex_unlock(zaf_mutex* mutex);
