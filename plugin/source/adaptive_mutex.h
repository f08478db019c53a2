// A mutex for locks that many threads take for a few instructions at a time: a thread that finds
// it held spins a while before it sleeps (the C library's adaptive kind), so that a short wait
// costs neither a sleep nor its holder a wake-up. Lockable, for the standard lock holders.
#pragma once

#include <pthread.h>

namespace mdxzaf {

class AdaptiveMutex {
public:
    // Constant-initialised and never destroyed, as a mutex in static storage that threads may
    // still hold while the process ends.
    constexpr AdaptiveMutex() = default;
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    // For a condition variable's wait.
    pthread_mutex_t* native_handle() { return &mutex_; }

private:
    pthread_mutex_t mutex_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};

}  // namespace mdxzaf
