/*
 * Follows a WriterPreferringLock through making, failing, repeating and destroying, with test
 * hooks that count the pthread calls and can make the next rwlock initialisation fail. The object
 * holds a pthread rwlock that is usable only after Create succeeds, and get() hands it to the
 * tests to lock directly. Counts are compared with a number read beforehand, so calls made earlier
 * do not matter.
 */
#include "orx/writer_preferring_lock.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "orx_test/pthread_failures.h"

namespace {

using orx::WriterPreferringLock;
using orx_test::PthreadCall;
using orx_test::PthreadCallCount;

TEST(WriterPreferringLockTest, CreateMakesAWriterPreferringLockThatCanBeTaken)
{
    WriterPreferringLock lock;
    EXPECT_FALSE(lock.created());
    const int inits = PthreadCallCount(PthreadCall::RwlockInit);
    ASSERT_EQ(lock.Create(), orx::sOk);
    EXPECT_TRUE(lock.created());
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockInit), inits + 1);
    EXPECT_EQ(orx_test::LastRwlockattrKind(), PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    ASSERT_EQ(pthread_rwlock_trywrlock(lock.get()), 0);
    // The write lock taken above is what makes even a read attempt report EBUSY.
    EXPECT_EQ(pthread_rwlock_tryrdlock(lock.get()), EBUSY);
    pthread_rwlock_unlock(lock.get());
}

// A second Create must not initialise the lock again: a held lock would be lost.
TEST(WriterPreferringLockTest, ASecondCreateKeepsTheLockAsItIs)
{
    WriterPreferringLock lock;
    ASSERT_EQ(lock.Create(), orx::sOk);
    ASSERT_EQ(pthread_rwlock_rdlock(lock.get()), 0);
    const int inits = PthreadCallCount(PthreadCall::RwlockInit);
    EXPECT_EQ(lock.Create(), orx::sOk);
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockInit), inits);
    // A freshly initialised lock would have no reader, and this attempt would succeed.
    EXPECT_EQ(pthread_rwlock_trywrlock(lock.get()), EBUSY) << "the read lock is still held";
    pthread_rwlock_unlock(lock.get());
}

TEST(WriterPreferringLockTest, AFailedCreateGivesTheErrorAsAResultAndCanBeRetried)
{
    struct Case {
        int error;
        orx::result_t result;
    };
    const Case cases[] = {
        {EAGAIN, orx::eInsufficientResources},
        {ENOMEM, orx::eOutOfMemory},
        {EPERM, orx::eAccessDenied},
    };
    for (const Case& c : cases) {
        WriterPreferringLock lock;
        orx_test::FailNextPthreadRwlockInit(c.error);
        EXPECT_EQ(lock.Create(), c.result) << c.error;
        EXPECT_FALSE(lock.created());
        // The injected failure applies to one call only, so the retry on the same object reaches a
        // working init.
        EXPECT_EQ(lock.Create(), orx::sOk) << c.error;
        EXPECT_TRUE(lock.created());
    }
}

TEST(WriterPreferringLockTest, OnlyAMadeLockIsDestroyed)
{
    const int destroys = PthreadCallCount(PthreadCall::RwlockDestroy);
    {
        WriterPreferringLock never_made;
    }
    {
        WriterPreferringLock failed;
        orx_test::FailNextPthreadRwlockInit(EAGAIN);
        EXPECT_EQ(failed.Create(), orx::eInsufficientResources);
    }
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockDestroy), destroys);
    {
        WriterPreferringLock made;
        ASSERT_EQ(made.Create(), orx::sOk);
        // Called twice on purpose: the lock must still be destroyed only once.
        ASSERT_EQ(made.Create(), orx::sOk);
    }
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockDestroy), destroys + 1);
}

}  // namespace
