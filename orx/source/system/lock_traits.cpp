/*
 * Turns failed pthread lock and unlock calls into exceptions that carry a mapped result code, and
 * builds scoped read and write guards on them. A guard locks in its constructor and unlocks in its
 * destructor, which may throw when no new exception is unwinding. The mutex helpers differ:
 * unlocking drops the error number, and initialising returns it.
 */
#include "orx/lock_traits.h"

#include <exception>

#include "orx/exception.h"
#include "orx/result_codes.h"

namespace orx {
namespace {

void CheckLockCall(int error_number, std::int32_t line)
{
    if (error_number != 0)
        throw CheckResultFailedException(throw_site::kLockTraits, line,
                                         LockErrnoToResult(error_number));
}

// Compares counts instead of asking whether an exception is in flight. A guard made in a
// destructor during unwinding starts at 1; leaving normally gives 1 <= 1, so an unlock error is
// still thrown. If a new exception leaves its scope the count is 2, and a second throw would end
// the program, so the error is dropped.
void UnlockFromDestructor(void (*unlock)(pthread_rwlock_t*), pthread_rwlock_t* lock,
                          int exceptions_at_entry)
{
    if (std::uncaught_exceptions() <= exceptions_at_entry) {
        unlock(lock);
        return;
    }
    try {
        unlock(lock);
    } catch (...) {
    }
}

}  // namespace

void RWLock::LockRead(pthread_rwlock_t* lock)
{
    CheckLockCall(pthread_rwlock_rdlock(lock), throw_site::kLockTraitsLockLine);
}

void RWLock::LockWrite(pthread_rwlock_t* lock)
{
    CheckLockCall(pthread_rwlock_wrlock(lock), throw_site::kLockTraitsLockLine);
}

void RWLock::UnlockRead(pthread_rwlock_t* lock)
{
    CheckLockCall(pthread_rwlock_unlock(lock), throw_site::kLockTraitsUnlockLine);
}

void RWLock::UnlockWrite(pthread_rwlock_t* lock)
{
    CheckLockCall(pthread_rwlock_unlock(lock), throw_site::kLockTraitsUnlockLine);
}

namespace detail {

void UnlockMutex(pthread_mutex_t* mutex) noexcept { pthread_mutex_unlock(mutex); }

void LockMutex(pthread_mutex_t* mutex)
{
    CheckLockCall(pthread_mutex_lock(mutex), throw_site::kLockTraitsLockLine);
}

int InitRecursiveMutex(pthread_mutex_t* mutex) noexcept
{
    pthread_mutexattr_t attributes;
    int error = pthread_mutexattr_init(&attributes);
    if (error != 0)
        return error;
    error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (error == 0)
        error = pthread_mutex_init(mutex, &attributes);
    // Runs whether or not the mutex was made; the caller gets the first error of the steps before
    // it.
    pthread_mutexattr_destroy(&attributes);
    return error;
}

}  // namespace detail

ReadLockGuard::ReadLockGuard(pthread_rwlock_t* lock)
    : lock_(lock), exceptions_at_entry_(std::uncaught_exceptions())
{
    RWLock::LockRead(lock);
}

ReadLockGuard::~ReadLockGuard() noexcept(false)
{
    UnlockFromDestructor(&RWLock::UnlockRead, lock_, exceptions_at_entry_);
}

WriteLockGuard::WriteLockGuard(pthread_rwlock_t* lock)
    : lock_(lock), exceptions_at_entry_(std::uncaught_exceptions())
{
    RWLock::LockWrite(lock);
}

WriteLockGuard::~WriteLockGuard() noexcept(false)
{
    UnlockFromDestructor(&RWLock::UnlockWrite, lock_, exceptions_at_entry_);
}

}  // namespace orx
