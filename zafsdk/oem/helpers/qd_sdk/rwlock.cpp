/*
 * Wraps a pthread read-write lock that prefers waiting writers, with guards that hold it for a
 * scope. The constructor stores a creation failure instead of throwing it, and the lock calls
 * throw it through CheckUsable. ReadLock and WriteLock take the lock when made and give it back
 * when destroyed, where an unlock error is thrown unless an exception is already unwinding the
 * scope.
 */
#include "oem/helpers/rwlock.h"

#include <cerrno>
#include <exception>

#include "orx/exception.h"

namespace qd_sdk {
namespace {

static_assert(PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP == 2,
              "the writer-preferring, non-recursive kind is the system's kind 2");

// The blocking calls do not return EBUSY or ETIMEDOUT; should they, the lock counts as taken.
void ThrowUnlessGranted(int error_number, std::int32_t line)
{
    if (error_number == 0 || error_number == EBUSY || error_number == ETIMEDOUT)
        return;
    const orx::result_t result = orx::ErrnoToResult(error_number);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException(throw_site::kRWLock, line, result);
}

// The attributes matter only while the lock is initialised, so they are destroyed whether or not
// that worked. With this kind a thread that holds a read lock must not ask for another: it can
// block behind a writer that is waiting for it.
int CreateWriterPreferringLock(pthread_rwlock_t* lock) noexcept
{
    pthread_rwlockattr_t attributes;
    int error = pthread_rwlockattr_init(&attributes);
    if (error != 0)
        return error;
    error = pthread_rwlockattr_setkind_np(&attributes,
                                          PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    if (error == 0)
        error = pthread_rwlock_init(lock, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    return error;
}

template <class Unlock>
void UnlockFromDestructor(Unlock unlock, int exceptions_at_entry)
{
    // A higher count than at entry means that unwinding destroys the guard, where a second
    // exception would end the process: 0 at entry and 1 now swallows the error, 1 and 1 lets it
    // out.
    if (std::uncaught_exceptions() <= exceptions_at_entry) {
        unlock();
        return;
    }
    try {
        unlock();
    } catch (...) {
    }
}

}  // namespace

RWLock::RWLock() noexcept : initialised_(false), unusable_result_(orx::sOk)
{
    const int error = CreateWriterPreferringLock(&lock_);
    if (error == 0)
        initialised_ = true;
    else
        unusable_result_ = orx::ErrnoToResult(error);
}

RWLock::~RWLock()
{
    if (!initialised_)
        return;
    if (pthread_rwlock_destroy(&lock_) == 0 || pthread_rwlock_destroy(&lock_) == 0)
        initialised_ = false;
}

void RWLock::CheckUsable() const
{
    if (!initialised_)
        throw orx::CheckResultFailedException(throw_site::kRWLock, throw_site::kRWLockCreateLine,
                                              unusable_result_);
}

void RWLock::LockShared()
{
    CheckUsable();
    ThrowUnlessGranted(pthread_rwlock_rdlock(&lock_), throw_site::kRWLockSharedLine);
}

void RWLock::LockExclusive()
{
    CheckUsable();
    ThrowUnlessGranted(pthread_rwlock_wrlock(&lock_), throw_site::kRWLockExclusiveLine);
}

void RWLock::Unlock()
{
    // There is no CheckUsable here: the caller must already hold the lock.
    ThrowUnlessGranted(pthread_rwlock_unlock(&lock_), throw_site::kRWLockUnlockLine);
}

orx::result_t RWLock::Destroy() noexcept
{
    if (!initialised_)
        return orx::sFalse;
    const int error = pthread_rwlock_destroy(&lock_);
    if (error != 0)
        return orx::ErrnoToResult(error);
    initialised_ = false;
    // Later lock calls throw this code from CheckUsable.
    unusable_result_ = orx::eNotInitialized;
    return orx::sOk;
}

ReadLock::ReadLock(RWLock& lock) : lock_(&lock), exceptions_at_entry_(std::uncaught_exceptions())
{
    // If this throws, the guard's destructor does not run, so no unlock follows a lock that was
    // not granted.
    lock.LockShared();
}

ReadLock::~ReadLock() noexcept(false)
{
    UnlockFromDestructor([this] { lock_->Unlock(); }, exceptions_at_entry_);
}

WriteLock::WriteLock(RWLock& lock)
    : lock_(&lock), exceptions_at_entry_(std::uncaught_exceptions())
{
    lock.LockExclusive();
}

WriteLock::~WriteLock() noexcept(false)
{
    UnlockFromDestructor([this] { lock_->Unlock(); }, exceptions_at_entry_);
}

}  // namespace qd_sdk
