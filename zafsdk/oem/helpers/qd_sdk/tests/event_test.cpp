/*
 * Exercises an event that stays set once it is set: untimed and timed waits, the wake-up of two
 * waiters, and the result codes for failing pthread calls. The fixture initialises the event
 * before each test, because one whose Init failed refuses to be set or waited on. Failures are
 * injected just before the call that should meet them.
 */
#include "oem/helpers/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "orx_test/gate.h"
#include "orx_test/process_state.h"
#include "orx_test/pthread_failures.h"

namespace {

using orx_test::FailPthreadCall;
using orx_test::PthreadCall;

class EventTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(event.Init(), orx::sOk); }

    qd_sdk::Event event;
};

TEST_F(EventTest, TimedWaitOnAnUnsetEventTimesOutWithOne)
{
    EXPECT_EQ(event.TimedWait(0), orx::sFalse);
    EXPECT_EQ(event.TimedWait(1), orx::sFalse);
}

TEST_F(EventTest, OnceSetItStaysSetForEveryWait)
{
    ASSERT_EQ(event.Set(), orx::sOk);
    EXPECT_EQ(event.Wait(), orx::sOk);
    EXPECT_EQ(event.Wait(), orx::sOk);
    EXPECT_EQ(event.TimedWait(0), orx::sOk);
    // The event is already set, so even the largest 32-bit timeout returns without waiting.
    EXPECT_EQ(event.TimedWait(0xFFFFFFFFu), orx::sOk);
}

TEST_F(EventTest, SetWakesEveryWaiter)
{
    std::atomic<int> tid_a{0};
    std::atomic<orx::result_t> untimed{-1};
    std::atomic<orx::result_t> timed{-1};
    std::thread a([&] {
        tid_a = orx_test::CurrentThreadId();
        untimed = event.Wait();
    });
    std::thread b([&] { timed = event.TimedWait(0xFFFFFFFFu); });
    // Zero means that the thread has not yet stored its id, which it does just before it waits.
    while (tid_a == 0)
        std::this_thread::yield();
    // Only the untimed waiter is known to sleep here. The timed one may arrive before or after
    // Set, and both orders must give sOk.
    orx_test::WaitUntilSleeping(tid_a);
    ASSERT_EQ(event.Set(), orx::sOk);
    a.join();
    b.join();
    EXPECT_EQ(untimed, orx::sOk);
    EXPECT_EQ(timed, orx::sOk);
}

TEST_F(EventTest, InterruptedTimedWaitCountsAsTimeOut)
{
    FailPthreadCall(PthreadCall::CondTimedwait, EINTR);
    EXPECT_EQ(event.TimedWait(0xFFFFFFFFu), orx::sFalse);
}

TEST_F(EventTest, FailedWaitsGiveTheMappedCode)
{
    FailPthreadCall(PthreadCall::CondTimedwait, EINVAL);
    EXPECT_EQ(event.TimedWait(0xFFFFFFFFu), orx::eInvalidArg);
    FailPthreadCall(PthreadCall::CondWait, EPERM);
    EXPECT_EQ(event.Wait(), orx::eAccessDenied);
    // Linux has no error number 200, so this reaches the fallback for codes without a mapping of
    // their own.
    FailPthreadCall(PthreadCall::CondTimedwait, 200);
    EXPECT_EQ(event.TimedWait(0xFFFFFFFFu), orx::ePlatformError);
}

TEST_F(EventTest, FailedWakeUpStillLeavesTheEventSet)
{
    FailPthreadCall(PthreadCall::CondBroadcast, EINVAL);
    EXPECT_EQ(event.Set(), orx::eInvalidArg);
    EXPECT_EQ(event.TimedWait(0), orx::sOk);
}

TEST(EventInitTest, WithoutAConditionVariableNothingWaits)
{
    qd_sdk::Event event;
    FailPthreadCall(PthreadCall::CondInit, EAGAIN);
    EXPECT_EQ(event.Init(), orx::eInsufficientResources);
    EXPECT_EQ(event.Set(), orx::eNotInitialized);
    EXPECT_EQ(event.Wait(), orx::eNotInitialized);
    EXPECT_EQ(event.TimedWait(0), orx::eNotInitialized);
}

}  // namespace
