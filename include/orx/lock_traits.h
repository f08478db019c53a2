// Lock helpers over POSIX reader/writer locks and mutexes. A reader/writer lock call that fails
// throws CheckResultFailedException with a fixed source position and the code of
// LockErrnoToResult, so EBUSY and ETIMEDOUT carry sFalse. The blocking calls used here do not
// return those two, and a failed call always throws: no path goes on as if it held the lock.
#pragma once

#include <pthread.h>

namespace orx {

struct RWLock {
    static void LockRead(pthread_rwlock_t* lock);
    static void LockWrite(pthread_rwlock_t* lock);
    static void UnlockRead(pthread_rwlock_t* lock);
    static void UnlockWrite(pthread_rwlock_t* lock);
};

namespace detail {

// The result of pthread_mutex_unlock is ignored: an unlock of a held mutex does not fail.
void UnlockMutex(pthread_mutex_t* mutex) noexcept;

// Takes a mutex; a failure throws as a reader/writer lock that cannot be taken does.
void LockMutex(pthread_mutex_t* mutex);

// Initialises a recursive mutex; the error number of the first pthread call that failed, or 0.
int InitRecursiveMutex(pthread_mutex_t* mutex) noexcept;

}  // namespace detail

// The guards unlock in their destructor. A failed unlock throws from there, except while another
// exception unwinds the guard's scope: a second exception would end the process.
class ReadLockGuard {
public:
    explicit ReadLockGuard(pthread_rwlock_t* lock);
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;
    ~ReadLockGuard() noexcept(false);

private:
    pthread_rwlock_t* lock_;
    int exceptions_at_entry_;
};

class WriteLockGuard {
public:
    explicit WriteLockGuard(pthread_rwlock_t* lock);
    WriteLockGuard(const WriteLockGuard&) = delete;
    WriteLockGuard& operator=(const WriteLockGuard&) = delete;
    ~WriteLockGuard() noexcept(false);

private:
    pthread_rwlock_t* lock_;
    int exceptions_at_entry_;
};

class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t* mutex) : mutex_(mutex) { detail::LockMutex(mutex); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    ~MutexGuard() { detail::UnlockMutex(mutex_); }

private:
    pthread_mutex_t* mutex_;
};

}  // namespace orx
