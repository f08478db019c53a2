// The SDK's event: a recursive mutex and a condition variable around a signalled flag. It is
// embedded in other objects (the sync event, the SDK thread's record) and is manual-reset:
// once set it stays set, so every waiter returns.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <ctime>

#include "orx/result_codes.h"

namespace qd_sdk {

// A recursive pthread mutex that is destroyed with its owner. Its static initialiser cannot
// fail.
class RecursiveMutex {
public:
    RecursiveMutex() noexcept = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;
    ~RecursiveMutex() { pthread_mutex_destroy(&mutex_); }

    pthread_mutex_t* native_handle() noexcept { return &mutex_; }

private:
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// The absolute wall-clock time `milliseconds` from now (gettimeofday), as a condition's timed
// wait takes it.
timespec DeadlineAfter(std::uint32_t milliseconds);

class Event {
public:
    Event() noexcept = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    // Destroys the condition variable when Init made it, then (as a member) the mutex.
    ~Event();

    // Makes the condition variable: 0, or the mapped error number. The other operations need a
    // successful Init (without one they return eNotInitialized).
    orx::result_t Init() noexcept;
    // Sets the flag and wakes every waiter: 0, or the mapped error of the wake-up (the flag
    // stays set).
    orx::result_t Set();
    // Blocks until the flag is set: 0, or the mapped error of a failed wait.
    orx::result_t Wait();
    // Waits for at most `milliseconds` on the wall clock: 0 when set, 1 on time-out (or an
    // interrupted wait), the mapped error of a failed wait. A wake-up without the flag waits a
    // full period again.
    orx::result_t TimedWait(std::uint32_t milliseconds);
    // The three throw CheckResultFailedException (source lock_traits) only when the mutex
    // cannot be taken.

private:
    RecursiveMutex mutex_;
    pthread_cond_t condition_;
    // Null until Init succeeded.
    pthread_cond_t* condition_ptr_ = nullptr;
    bool signalled_ = false;
};

}  // namespace qd_sdk
