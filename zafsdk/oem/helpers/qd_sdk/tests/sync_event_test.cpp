#include "oem/helpers/sync_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "orx/exception.h"
#include "orx_test/gate.h"
#include "orx_test/process_state.h"
#include "orx_test/pthread_failures.h"
#include "thrown_check.h"

namespace {

using orx::DateTime;
using orx_test::FailPthreadCall;
using orx_test::PthreadCall;
using qd_sdk::SyncEvent;

SyncEvent::Result Record(std::int32_t code, std::uint8_t first = 0, std::uint8_t second = 0)
{
    SyncEvent::Result result;
    result.code = code;
    result.flags[0] = first;
    result.flags[1] = second;
    return result;
}

void ExpectResult(const SyncEvent::Result& result, std::int32_t code, std::uint8_t first = 0,
                  std::uint8_t second = 0)
{
    EXPECT_EQ(result.code, code);
    EXPECT_EQ(result.flags[0], first);
    EXPECT_EQ(result.flags[1], second);
}

constexpr std::int64_t kTicksPerMillisecond = 10000;

DateTime Past() { return DateTime::Current() - 1000 * kTicksPerMillisecond; }

// A thread that waits on the event (with `wait`) and keeps what it got; the test can see that
// it is still waiting and then complete the event.
class Waiter {
public:
    explicit Waiter(std::function<SyncEvent::Result()> wait)
        : thread_([this, wait] {
              tid_ = orx_test::CurrentThreadId();
              result_ = wait();
              done_ = true;
          })
    {
        while (tid_ == 0)
            std::this_thread::yield();
        orx_test::WaitUntilSleeping(tid_);
    }
    ~Waiter()
    {
        if (thread_.joinable())
            thread_.join();
    }

    bool done() const { return done_; }
    SyncEvent::Result Join()
    {
        thread_.join();
        return result_;
    }

private:
    std::atomic<int> tid_{0};
    std::atomic<bool> done_{false};
    SyncEvent::Result result_;
    std::thread thread_;
};

TEST(SyncEventTest, CompletesWhenTheLastPartReportsNoResult)
{
    SyncEvent event(2);
    event.Complete(Record(0, 9, 9));
    EXPECT_EQ(event.WaitUntil(Past()).code, SyncEvent::kTimedOut);
    Waiter waiter([&] { return event.Wait(); });
    EXPECT_FALSE(waiter.done());
    event.Complete(Record(0, 9, 9));
    ExpectResult(waiter.Join(), 0);
    ExpectResult(event.Wait(), 0);
}

TEST(SyncEventTest, NonZeroCodeCompletesAtOnceWithItsFlags)
{
    SyncEvent event(2);
    event.Complete(Record(5, 0x12, 0x34));
    ExpectResult(event.Wait(), 5, 0x12, 0x34);
    event.Complete(Record(0));
    ExpectResult(event.Wait(), 5, 0x12, 0x34);
    ExpectResult(event.WaitUntil(Past()), 5, 0x12, 0x34);
}

TEST(SyncEventTest, LaterNonZeroCodeReplacesTheEarlierOne)
{
    SyncEvent event(3);
    event.Complete(Record(5, 1, 2));
    event.Complete(Record(7, 3, 4));
    ExpectResult(event.Wait(), 7, 3, 4);
}

TEST(SyncEventTest, WaiterWokenByANonZeroCodeGetsIt)
{
    SyncEvent event(2);
    Waiter waiter([&] { return event.Wait(); });
    event.Complete(Record(4, 1, 0));
    ExpectResult(waiter.Join(), 4, 1, 0);
}

// An event with no parts to wait for is complete from the start; code-0 completions leave it
// complete with no result.
TEST(SyncEventTest, EventWithoutPartsIsCompleteAtOnce)
{
    for (const std::int32_t count : {0, -1}) {
        SyncEvent event(count);
        ExpectResult(event.Wait(), 0);
        ExpectResult(event.WaitUntil(DateTime::Current() + 60000 * kTicksPerMillisecond), 0);
        event.Complete(Record(0));
        ExpectResult(event.Wait(), 0);
        event.Complete(Record(6, 1, 1));
        ExpectResult(event.Wait(), 6, 1, 1);
    }
}

TEST(SyncEventTest, CompletedTellsWithoutWaiting)
{
    SyncEvent counted(2);
    EXPECT_FALSE(counted.Completed());
    counted.Complete(Record(0));
    EXPECT_FALSE(counted.Completed());
    counted.Complete(Record(0));
    EXPECT_TRUE(counted.Completed());

    SyncEvent early(2);
    early.Complete(Record(5, 1));
    EXPECT_TRUE(early.Completed());
    ExpectResult(early.Wait(), 5, 1);
    EXPECT_TRUE(SyncEvent(0).Completed());
}

// A waiter that was asleep is woken by the last part, and a waiter that comes after it does not
// sleep at all.
TEST(SyncEventTest, ASleepingWaiterIsWokenAndALateOneReturnsAtOnce)
{
    SyncEvent event(1);
    Waiter asleep([&] { return event.WaitUntil(DateTime::Current() + 600000 * kTicksPerMillisecond); });
    EXPECT_FALSE(asleep.done());
    event.Complete(Record(2, 0, 1));
    ExpectResult(asleep.Join(), 2, 0, 1);
    const int timed = orx_test::PthreadCallCount(PthreadCall::CondTimedwait);
    const int untimed = orx_test::PthreadCallCount(PthreadCall::CondWait);
    ExpectResult(event.WaitUntil(DateTime::Current() + 600000 * kTicksPerMillisecond), 2, 0, 1);
    ExpectResult(event.Wait(), 2, 0, 1);
    EXPECT_EQ(orx_test::PthreadCallCount(PthreadCall::CondTimedwait), timed);
    EXPECT_EQ(orx_test::PthreadCallCount(PthreadCall::CondWait), untimed);
}

// The completing thread, held in its wake-up, looks whether the waiter has returned meanwhile.
std::atomic<int> completer_tid{0};
std::atomic<int> waiter_tid{0};
std::atomic<bool> waiter_returned{false};
std::atomic<bool> returned_before_wake_up{false};
void LookForAReturnedWaiter()
{
    if (orx_test::CurrentThreadId() != completer_tid.load())
        return;
    orx_test::WaitUntilSleeping(waiter_tid.load());
    returned_before_wake_up = waiter_returned.load();
}

// A waiter that sees the flag may destroy the event as soon as its wait returns (an event on its
// stack): it must not return before the wake-up that Complete makes has used the event.
TEST(SyncEventTest, AWaiterThatSeesTheFlagReturnsOnlyAfterTheWakeUp)
{
    SyncEvent event(1);
    orx_test::Gate finished;
    waiter_tid = 0;
    waiter_returned = false;
    returned_before_wake_up = false;
    std::thread waiter([&] {
        waiter_tid = orx_test::CurrentThreadId();
        while (!event.Completed())
            std::this_thread::yield();
        ExpectResult(event.Wait(), 0);
        waiter_returned = true;
        EXPECT_TRUE(finished.Wait());
    });
    while (waiter_tid.load() == 0)
        std::this_thread::yield();
    completer_tid = orx_test::CurrentThreadId();
    orx_test::SetPthreadCallHook(PthreadCall::CondBroadcast, LookForAReturnedWaiter);
    event.Complete(Record(0));
    orx_test::SetPthreadCallHook(PthreadCall::CondBroadcast, nullptr);
    finished.Open();
    waiter.join();
    completer_tid = 0;
    EXPECT_FALSE(returned_before_wake_up.load());
    EXPECT_TRUE(waiter_returned.load());
}

TEST(SyncEventTest, PastDeadlineTimesOutAtOnceWithoutWaiting)
{
    SyncEvent event(1);
    const int waits = orx_test::PthreadCallCount(PthreadCall::CondTimedwait);
    ExpectResult(event.WaitUntil(Past()), SyncEvent::kTimedOut);
    ExpectResult(event.WaitUntil(DateTime::Current()), SyncEvent::kTimedOut);
    EXPECT_EQ(orx_test::PthreadCallCount(PthreadCall::CondTimedwait), waits);
}

// The time-out is not stored: a later wait still waits for the part.
TEST(SyncEventTest, DeadlineAheadTimesOutAndALaterWaitStillWaits)
{
    SyncEvent event(1);
    const DateTime before = DateTime::Current();
    ExpectResult(event.WaitUntil(before + 50 * kTicksPerMillisecond), SyncEvent::kTimedOut);
    // It waited: the wait is cut to whole milliseconds, so it may end up to 1 ms before the
    // deadline, never more.
    EXPECT_GE(DateTime::Current() - before, 48 * kTicksPerMillisecond);

    Waiter waiter([&] { return event.Wait(); });
    EXPECT_FALSE(waiter.done());
    event.Complete(Record(0));
    ExpectResult(waiter.Join(), 0);
}

TEST(SyncEventTest, CompletionBeforeTheDeadlineEndsTheTimedWait)
{
    SyncEvent event(1);
    Waiter waiter([&] {
        return event.WaitUntil(DateTime::Current() + 600000 * kTicksPerMillisecond);
    });
    event.Complete(Record(0, 2, 3));
    ExpectResult(waiter.Join(), 0);
}

TEST(SyncEventTest, WaitMillisecondsTruncatesAndNeverWrapsToAShortWait)
{
    const DateTime now(1000000000);
    struct Case {
        std::int64_t ticks_ahead;
        std::uint32_t milliseconds;
    };
    const Case cases[] = {
        {0, 0},
        {9999, 0},
        {10000, 1},
        {505000, 50},
        {std::int64_t{0xFFFFFFFF} * 10000, 0xFFFFFFFFu},
        // 2^32 ms and a little: as an unsigned 32-bit number this would be almost no wait.
        {(std::int64_t{1} << 32) * 10000 + 20000, 0xFFFFFFFFu},
        {std::int64_t{1} << 62, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SyncEvent::WaitMilliseconds(now, now + c.ticks_ahead), c.milliseconds)
            << c.ticks_ahead;
}

using sdk_test::Capture;

void ExpectThrown(const sdk_test::ThrownCheck& check, std::int32_t line, orx::result_t result)
{
    sdk_test::ExpectThrown(check, "sync_event", line, result);
}

TEST(SyncEventFailureTest, ConditionVariableThatCannotBeMadeThrowsLine42)
{
    FailPthreadCall(PthreadCall::CondInit, EAGAIN);
    ExpectThrown(Capture([] { SyncEvent event(1); }), 42, orx::eInsufficientResources);
}

TEST(SyncEventFailureTest, FailedWakeUpThrowsLine52AndKeepsTheChange)
{
    SyncEvent event(1);
    FailPthreadCall(PthreadCall::CondBroadcast, EINVAL);
    ExpectThrown(Capture([&] { event.Complete(Record(0)); }), 52, orx::eInvalidArg);
    // The count reached 0 and the event is complete.
    ExpectResult(event.Wait(), 0);

    SyncEvent other(2);
    FailPthreadCall(PthreadCall::CondBroadcast, EINVAL);
    ExpectThrown(Capture([&] { other.Complete(Record(8, 1, 2)); }), 52, orx::eInvalidArg);
    ExpectResult(other.Wait(), 8, 1, 2);
}

TEST(SyncEventFailureTest, FailedWaitThrowsLine57)
{
    SyncEvent event(1);
    FailPthreadCall(PthreadCall::CondWait, EPERM);
    ExpectThrown(Capture([&] { event.Wait(); }), 57, orx::eAccessDenied);
}

TEST(SyncEventFailureTest, FailedTimedWaitThrowsLine67)
{
    SyncEvent event(1);
    FailPthreadCall(PthreadCall::CondTimedwait, EINVAL);
    ExpectThrown(
        Capture([&] { event.WaitUntil(DateTime::Current() + 600000 * kTicksPerMillisecond); }),
        67, orx::eInvalidArg);
    // Both mutexes were left unlocked: a part can still complete and a waiter still wait.
    event.Complete(Record(0));
    ExpectResult(event.Wait(), 0);
}

}  // namespace
