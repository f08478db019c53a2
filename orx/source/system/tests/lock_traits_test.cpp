/*
 * Checks the throwing wrappers over pthread read-write locks and mutexes, and the guards that hold
 * them for a scope. Whether a lock is held is found out by trying to take it from a second thread.
 * Unlock failures are injected for the next unlock call and leave the lock held, so those tests
 * unlock once more before the fixture destroys it.
 */
#include "orx/lock_traits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx_test/pthread_failures.h"

namespace {

struct LockFailure {
    orx::result_t result;
    std::string file;
    std::int32_t line;
};

// Runs the call and copies out what its exception carried. If nothing is thrown, the test is
// marked failed and an empty record comes back; an exception of another type passes through.
template <class Call>
LockFailure FailureOf(Call call)
{
    try {
        call();
    } catch (const orx::CheckResultFailedException& e) {
        return {e.GetResult(), e.GetFile(), e.GetLine()};
    }
    ADD_FAILURE() << "no CheckResultFailedException";
    return {};
}

class RWLockHelpers : public ::testing::Test {
protected:
    void TearDown() override { pthread_rwlock_destroy(&lock); }

    // Whether another thread could take the lock for writing right now.
    bool FreeForWriters()
    {
        bool free = false;
        // A writer is kept out by readers and writers alike, so one probe serves both kinds of
        // lock. The thread that took the lock also releases it, and the join comes before the
        // result is read.
        std::thread([&] {
            free = pthread_rwlock_trywrlock(&lock) == 0;
            if (free)
                pthread_rwlock_unlock(&lock);
        }).join();
        return free;
    }

    pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
};

TEST_F(RWLockHelpers, TakeAndReleaseBothWays)
{
    orx::RWLock::LockRead(&lock);
    EXPECT_FALSE(FreeForWriters());
    orx::RWLock::UnlockRead(&lock);
    EXPECT_TRUE(FreeForWriters());
    orx::RWLock::LockWrite(&lock);
    EXPECT_FALSE(FreeForWriters());
    orx::RWLock::UnlockWrite(&lock);
    EXPECT_TRUE(FreeForWriters());
}

TEST_F(RWLockHelpers, FailedLockThrowsFromLine58)
{
    // A second write lock by the owner is refused with EDEADLK, which has no code of its own.
    orx::RWLock::LockWrite(&lock);
    for (auto take : {&orx::RWLock::LockWrite, &orx::RWLock::LockRead}) {
        const LockFailure failure = FailureOf([&] { take(&lock); });
        EXPECT_EQ(failure.result, orx::ePlatformError);
        EXPECT_EQ(failure.file, "lock_traits");
        EXPECT_EQ(failure.line, 58);
    }
    orx::RWLock::UnlockWrite(&lock);
}

TEST_F(RWLockHelpers, FailedUnlockThrowsFromLine63)
{
    // The lock is taken for reading in both rounds; UnlockWrite can be tried on it because the
    // injected error stands in for the real unlock.
    for (auto release : {&orx::RWLock::UnlockRead, &orx::RWLock::UnlockWrite}) {
        orx::RWLock::LockRead(&lock);
        orx_test::FailNextPthreadRwlockUnlock(EPERM);
        const LockFailure failure = FailureOf([&] { release(&lock); });
        EXPECT_EQ(failure.result, orx::eAccessDenied);
        EXPECT_EQ(failure.file, "lock_traits");
        EXPECT_EQ(failure.line, 63);
        orx::RWLock::UnlockRead(&lock);
    }
}

// EBUSY maps to sFalse, a success code, yet the unlock still throws; code that turns the exception
// into a result gets that success code.
TEST_F(RWLockHelpers, BusyUnlockCarriesTheSuccessCodeOne)
{
    orx::RWLock::LockRead(&lock);
    orx_test::FailNextPthreadRwlockUnlock(EBUSY);
    try {
        orx::RWLock::UnlockRead(&lock);
        ADD_FAILURE() << "no exception";
    } catch (...) {
        EXPECT_EQ(orx::CurrentExceptionToResult(), orx::sFalse);
    }
    orx::RWLock::UnlockRead(&lock);
}

TEST_F(RWLockHelpers, GuardsHoldTheLockForTheirScope)
{
    {
        orx::ReadLockGuard reading(&lock);
        EXPECT_FALSE(FreeForWriters());
    }
    EXPECT_TRUE(FreeForWriters());
    {
        orx::WriteLockGuard writing(&lock);
        EXPECT_FALSE(FreeForWriters());
    }
    EXPECT_TRUE(FreeForWriters());
}

TEST_F(RWLockHelpers, GuardReportsAFailedUnlock)
{
    // The guard's destructor throws at the end of the lambda, when no other exception is in
    // flight.
    const LockFailure failure = FailureOf([&] {
        orx::WriteLockGuard writing(&lock);
        orx_test::FailNextPthreadRwlockUnlock(EPERM);
    });
    EXPECT_EQ(failure.line, 63);
    orx::RWLock::UnlockWrite(&lock);
}

TEST_F(RWLockHelpers, GuardUnwoundByAnotherExceptionKeepsThatException)
{
    try {
        orx::ReadLockGuard reading(&lock);
        orx_test::FailNextPthreadRwlockUnlock(EPERM);
        // The guard now meets the failed unlock during unwinding. A second exception leaving its
        // destructor would end the program through std::terminate, so the unlock error has to be
        // dropped.
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    orx::RWLock::UnlockRead(&lock);
    EXPECT_TRUE(FreeForWriters());
}

TEST(MutexHelpers, GuardLocksAndUnlocks)
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    {
        orx::MutexGuard guard(&mutex);
        bool free = true;
        std::thread([&] {
            free = pthread_mutex_trylock(&mutex) == 0;
            if (free)
                pthread_mutex_unlock(&mutex);
        }).join();
        EXPECT_FALSE(free);
    }
    // The guard is gone, so the mutex can be taken here; it is unlocked again because destroying a
    // locked mutex is undefined.
    EXPECT_EQ(pthread_mutex_trylock(&mutex), 0);
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);
}

}  // namespace
