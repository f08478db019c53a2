/*
 * Pins down the behaviour of a reader-writer lock built on pthread_rwlock_t and of its two scope
 * guards. The first tests run real threads against it to check writer preference and shared
 * holding. The later ones inject error codes into chosen pthread calls and count calls, to see
 * which result is thrown, what is still held afterwards and how often destruction is tried. An
 * injected failure takes the place of the real call, so tests that fail an unlock or a destroy
 * have to bring the system lock back to a clean state themselves.
 */
#include "oem/helpers/rwlock.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <thread>

#include "orx/exception.h"
#include "orx_test/gate.h"
#include "orx_test/process_state.h"
#include "orx_test/pthread_failures.h"
#include "thrown_check.h"

namespace {

using orx_test::FailPthreadCall;
using orx_test::PthreadCall;
using orx_test::PthreadCallCount;
using sdk_test::Capture;
using sdk_test::ThrownCheck;

// The file name is the same for the whole lock, so a case differs in the line and result it
// expects.
void ExpectThrows(const ThrownCheck& check, std::int32_t line, orx::result_t result)
{
    sdk_test::ExpectThrown(check, "rwlock", line, result);
}

TEST(RWLockTest, IsCreatedWithTheWriterPreferringNonRecursiveKind)
{
    qd_sdk::RWLock lock;
    // On glibc this is PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP. The plain writer-preferring
    // kind still lets new readers pass a waiting writer, which the next test would catch.
    EXPECT_EQ(orx_test::LastRwlockattrKind(), 2);
}

// A reader that arrives while a writer waits behind an earlier reader gets the lock only after
// the writer is done.
TEST(RWLockTest, ReaderArrivingWhileWriterWaitsBlocksUntilWriterIsDone)
{
    qd_sdk::RWLock lock;
    orx_test::Gate first_reader_holds;
    orx_test::Gate release_first_reader;
    std::atomic<bool> writer_done{false};
    std::atomic<bool> late_reader_saw_writer_done{false};
    // Zero means the late reader has not started yet.
    std::atomic<int> late_reader_tid{0};

    std::thread first_reader([&] {
        qd_sdk::ReadLock guard(lock);
        first_reader_holds.Open();
        release_first_reader.Wait();
    });
    // The writer must not start before the shared lock is held, or it could get through without
    // queuing.
    ASSERT_TRUE(first_reader_holds.Wait());

    std::thread writer([&] {
        qd_sdk::WriteLock guard(lock);
        writer_done = true;
    });

    // With a writer queued, a writer-preferring lock refuses new readers.
    bool writer_queued = false;
    // The probe polls because nothing signals that the writer has queued. A result of 0 means it
    // has not, and the probe gives its shared lock back at once. The first holder is a reader, so
    // EBUSY can only come from the waiting writer. The bound on rounds turns a lock without writer
    // preference into a failure instead of a hang.
    for (int round = 0; round < 1000000 && !writer_queued; ++round) {
        const int error = pthread_rwlock_tryrdlock(lock.native_handle());
        if (error == 0)
            pthread_rwlock_unlock(lock.native_handle());
        writer_queued = error == EBUSY;
        sched_yield();
    }
    // FAIL returns from the test, and destroying a joinable std::thread ends the process, so both
    // threads are joined first. The gate has to open before that, or the first join would wait
    // forever.
    if (!writer_queued) {
        release_first_reader.Open();
        first_reader.join();
        writer.join();
        FAIL() << "a waiting writer did not hold off new readers";
    }

    std::thread late_reader([&] {
        // Published before the lock is requested, as the thread cannot report anything once it is
        // blocked.
        late_reader_tid = orx_test::CurrentThreadId();
        qd_sdk::ReadLock guard(lock);
        late_reader_saw_writer_done = writer_done.load();
    });
    while (late_reader_tid == 0)
        sched_yield();
    // The late reader must be asleep on the lock before the first reader lets go. Otherwise it
    // might arrive after the writer has finished, and the test would pass without checking the
    // order.
    orx_test::WaitUntilSleeping(late_reader_tid);

    release_first_reader.Open();
    first_reader.join();
    writer.join();
    late_reader.join();
    EXPECT_TRUE(late_reader_saw_writer_done);
}

TEST(RWLockTest, SharedHoldersRunSideBySide)
{
    qd_sdk::RWLock lock;
    orx_test::Progress progress;
    int holders = 0;
    std::atomic<bool> saw_both{true};
    // Each reader counts itself while holding the lock and then waits for the count to reach 2. If
    // the lock were exclusive, the second could not get in and the first would be left waiting at
    // 1.
    auto reader = [&] {
        qd_sdk::ReadLock guard(lock);
        progress.Notify([&] { ++holders; });
        saw_both = saw_both && progress.WaitUntil([&] { return holders == 2; });
    };
    std::thread a(reader);
    std::thread b(reader);
    a.join();
    b.join();
    EXPECT_TRUE(saw_both);
}

// The lock is not recursive: a second exclusive request of the holder fails instead of
// hanging.
TEST(RWLockTest, SecondExclusiveRequestOfTheHolderThrows)
{
    qd_sdk::RWLock lock;
    qd_sdk::WriteLock held(lock);
    // glibc detects that the calling thread is already the writer and returns EDEADLK, which the
    // lock reports as a platform error. The second guard is never constructed, so the first still
    // has one release to do.
    ExpectThrows(Capture([&] { qd_sdk::WriteLock again(lock); }), 106, orx::ePlatformError);
}

// One injected error and what it must turn into: `call` fails with `error` while `action` runs,
// and the exception carries `line` and `result`. The name becomes part of the test's name, so it
// has to be unique and made of letters and digits.
struct FailureCase {
    const char* name;
    PthreadCall call;
    int error;
    std::int32_t line;
    orx::result_t result;
    std::function<void(qd_sdk::RWLock&)> action;
};

// Found by the test framework when it prints the parameter, which would otherwise appear as raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RWLockFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(RWLockFailureTest, ThrowsWithItsLineAndTheMappedCode)
{
    const FailureCase& c = GetParam();
    qd_sdk::RWLock lock;
    // Armed after the lock is built, so the failure hits the action. It is used up by one call,
    // which is why the unlock below reaches the system lock.
    FailPthreadCall(c.call, c.error);
    ExpectThrows(Capture([&] { c.action(lock); }), c.line, c.result);
    // A failed release left the system lock taken: it is released before the lock goes.
    if (c.call == PthreadCall::RwlockUnlock) {
        EXPECT_EQ(pthread_rwlock_unlock(lock.native_handle()), 0);
    }
}

// The guard ends with the function, so one call covers both acquiring and releasing. A failed
// unlock therefore leaves here as an exception from the guard's destructor.
void TakeShared(qd_sdk::RWLock& lock) { qd_sdk::ReadLock guard(lock); }
void TakeExclusive(qd_sdk::RWLock& lock) { qd_sdk::WriteLock guard(lock); }

INSTANTIATE_TEST_SUITE_P(
    Calls, RWLockFailureTest,
    testing::Values(
        FailureCase{"Shared", PthreadCall::RwlockRdlock, EINVAL, 101, orx::eInvalidArg,
                    TakeShared},
        FailureCase{"Exclusive", PthreadCall::RwlockWrlock, EAGAIN, 106,
                    orx::eInsufficientResources, TakeExclusive},
        FailureCase{"UnlockShared", PthreadCall::RwlockUnlock, EPERM, 111, orx::eAccessDenied,
                    TakeShared},
        FailureCase{"UnlockExclusive", PthreadCall::RwlockUnlock, EPERM, 111,
                    orx::eAccessDenied, TakeExclusive},
        FailureCase{"ErrnoAbove75", PthreadCall::RwlockRdlock, 76, 101, orx::ePlatformError,
                    TakeShared},
        FailureCase{"LargeErrno", PthreadCall::RwlockWrlock, 1000, 106, orx::ePlatformError,
                    TakeExclusive}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(RWLockTest, FailedCreationIsReportedByEveryAcquisition)
{
    // Armed before construction, unlike the other cases, because the failing call is made by the
    // constructor.
    FailPthreadCall(PthreadCall::RwlockInit, EAGAIN);
    const int destroys = PthreadCallCount(PthreadCall::RwlockDestroy);
    {
        qd_sdk::RWLock lock;  // must not throw
        // The constructor keeps its error and the acquisitions throw it, repeatedly and from the
        // same line. Neither Destroy nor the destructor may touch a system lock that was never
        // created, so the destroy count stays as it was.
        ExpectThrows(Capture([&] { TakeShared(lock); }), 90, orx::eInsufficientResources);
        ExpectThrows(Capture([&] { TakeExclusive(lock); }), 90, orx::eInsufficientResources);
        EXPECT_EQ(lock.Destroy(), orx::sFalse);
    }
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockDestroy), destroys);
}

TEST(RWLockTest, FailedAcquisitionHoldsNothingAndReleasesNothing)
{
    qd_sdk::RWLock lock;
    // The counters run on across tests, so a difference is compared and not an absolute value.
    const int unlocks = PthreadCallCount(PthreadCall::RwlockUnlock);
    FailPthreadCall(PthreadCall::RwlockWrlock, EDEADLK);
    EXPECT_TRUE(Capture([&] { TakeExclusive(lock); }).thrown);
    // A guard whose constructor throws gets no destructor call, so no unlock follows the failed
    // acquisition.
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockUnlock), unlocks);
    // Nobody holds it: a writer gets it at once.
    EXPECT_EQ(pthread_rwlock_trywrlock(lock.native_handle()), 0);
    pthread_rwlock_unlock(lock.native_handle());
}

TEST(RWLockTest, BusyAndTimedOutCountAsSuccess)
{
    for (const int error : {EBUSY, ETIMEDOUT}) {
        qd_sdk::RWLock lock;
        FailPthreadCall(PthreadCall::RwlockRdlock, error);
        // The injected lock call did not really take the lock, so the guard's unlock is replaced
        // too. A real unlock here would act on a lock that nobody holds.
        FailPthreadCall(PthreadCall::RwlockUnlock, error);
        EXPECT_FALSE(Capture([&] { TakeShared(lock); }).thrown) << error;
        FailPthreadCall(PthreadCall::RwlockWrlock, error);
        FailPthreadCall(PthreadCall::RwlockUnlock, error);
        EXPECT_FALSE(Capture([&] { TakeExclusive(lock); }).thrown) << error;
    }
}

// Leaving a guarded region by an exception: the failed release is swallowed, the first
// exception goes on.
TEST(RWLockTest, FailedReleaseWhileUnwindingKeepsTheFirstException)
{
    qd_sdk::RWLock lock;
    try {
        qd_sdk::WriteLock guard(lock);
        // Armed inside the guarded region, so it hits the unlock made while the exception unwinds.
        // A second exception leaving the guard's destructor at that point would end the process.
        FailPthreadCall(PthreadCall::RwlockUnlock, EPERM);
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    // The injected failure left the system lock taken; release it for the destructor.
    pthread_rwlock_unlock(lock.native_handle());
}

TEST(RWLockTest, SuccessfulDestroyIsNotRepeatedByTheDestructor)
{
    const int before = PthreadCallCount(PthreadCall::RwlockDestroy);
    {
        qd_sdk::RWLock lock;
        EXPECT_EQ(lock.Destroy(), orx::sOk);
        EXPECT_EQ(lock.Destroy(), orx::sFalse);
        // Fails at the same line as a lock that was never created, but with eNotInitialized, as
        // there is no creation error to report.
        ExpectThrows(Capture([&] { TakeShared(lock); }), 90, orx::eNotInitialized);
    }
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockDestroy), before + 1);
}

TEST(RWLockTest, FailedDestroyReportsTheCodeAndLeavesTheLockForTheDestructor)
{
    const int before = PthreadCallCount(PthreadCall::RwlockDestroy);
    {
        qd_sdk::RWLock lock;
        FailPthreadCall(PthreadCall::RwlockDestroy, EBUSY);
        // Compared as unsigned because the code has its top bit set and would be negative as a
        // signed result.
        EXPECT_EQ(static_cast<std::uint32_t>(lock.Destroy()), 0x80010100u);
        EXPECT_FALSE(Capture([&] { TakeShared(lock); }).thrown);
    }
    // One call is the failed Destroy and the other is the destructor's, which succeeds.
    EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockDestroy), before + 2);
}

TEST(RWLockTest, DestructorTriesOnceMoreAndThenGivesUpSilently)
{
    struct Case {
        int failures;
        int calls;
    };
    // With one failure the first call fails and the second succeeds, which makes 2 calls. With two
    // failures both fail and the count is still 2, so there is no third attempt.
    for (const Case c : {Case{1, 2}, Case{2, 2}}) {
        const int before = PthreadCallCount(PthreadCall::RwlockDestroy);
        // The lock is built in a local buffer so that its destructor can be called by hand and the
        // memory is still there afterwards.
        alignas(qd_sdk::RWLock) unsigned char storage[sizeof(qd_sdk::RWLock)];
        auto* lock = new (storage) qd_sdk::RWLock;
        FailPthreadCall(PthreadCall::RwlockDestroy, EBUSY, c.failures);
        lock->~RWLock();
        EXPECT_EQ(PthreadCallCount(PthreadCall::RwlockDestroy), before + c.calls) << c.failures;
        // After two failures the system lock was never destroyed, so the test does it here. The
        // cast relies on the pthread lock being at the very start of RWLock.
        if (c.failures == 2)
            pthread_rwlock_destroy(reinterpret_cast<pthread_rwlock_t*>(storage));
    }
}

}  // namespace
