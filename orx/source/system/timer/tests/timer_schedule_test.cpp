/*
 * Tests the timer's bookkeeping without clock or threads: times are plain nanosecond numbers
 * passed in by the test. MakeScheduleTimes turns the arguments of a call into interval, first due
 * time and deadline, and Schedule stores them for a task. TakeDue then hands out a task whose time
 * has come, and either re-arms it or drops it and marks the firing as last. The fixture's
 * allocator and tasks count blocks and references, so leaks and half-made entries show.
 */
#include "orx/detail/timer_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "orx_test/counting_allocator.h"
#include "orx_test/test_runnable.h"

namespace {

using orx::timer_detail::kNoTime;
using orx::timer_detail::MakeScheduleTimes;
using orx::timer_detail::ScheduleTimes;
using orx::timer_detail::TimerSchedule;

// Nanoseconds in a millisecond. The 64-bit type also widens the products with 32-bit periods
// below.
constexpr std::uint64_t kMs = 1000000;

TEST(ScheduleTimes, FromTheArgumentsOfTheThreeOperations)
{
    // Not zero, so a result that left out the start time would differ.
    const std::uint64_t now = 5 * kMs;
    struct Case {
        const char* call;
        std::uint32_t period;
        bool repeating;
        std::uint32_t end;
        std::uint64_t deadline;
    };
    // With an end no shorter than the period, the deadline is now + (end - period + 1) ms: 3500 -
    // 1000 + 1 = 2501, and 1000 - 1000 + 1 = 1. A deadline equal to now means a single run, and
    // kNoTime means repeating without end.
    const Case cases[] = {
        {"Set(1000)", 1000, false, 0, now},
        {"Set(0)", 0, false, 0, now},
        {"SetRepeating(1000)", 1000, true, 0, kNoTime},
        {"SetRepeatingUntil(1000, 0)", 1000, false, 0, now},
        {"SetRepeatingUntil(1000, 3500)", 1000, false, 3500, now + 2501 * kMs},
        {"SetRepeatingUntil(1000, 1000)", 1000, false, 1000, now + 1 * kMs},
        // An end shorter than the period runs once instead of repeating for 49.7 days.
        {"SetRepeatingUntil(1000, 500)", 1000, false, 500, now},
        {"SetRepeatingUntil(1000, 999)", 1000, false, 999, now},
        {"SetRepeatingUntil(1, 0xFFFFFFFF)", 1, false, 0xFFFFFFFFu, now + 0xFFFFFFFFull * kMs},
    };
    for (const auto& c : cases) {
        const ScheduleTimes times = MakeScheduleTimes(now, c.period, c.repeating, c.end);
        EXPECT_EQ(times.interval, c.period * kMs) << c.call;
        EXPECT_EQ(times.due, now + c.period * kMs) << c.call;
        EXPECT_EQ(times.deadline, c.deadline) << c.call;
    }
}

class TimerScheduleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // a_ and b_ are declared after schedule_ and so are destroyed before it; the schedule must
        // give up its references here. It must also be empty before the blocks are counted.
        schedule_.Clear();
        EXPECT_EQ(allocator_.live_blocks(), 0u);
    }

    // Takes now in nanoseconds but period and end in milliseconds, like the timer's own calls.
    void Schedule(orx::IRunnable* task, std::uint64_t now, std::uint32_t period, bool repeating,
                  std::uint32_t end = 0)
    {
        const ScheduleTimes t = MakeScheduleTimes(now, period, repeating, end);
        schedule_.Schedule(task, t.interval, t.deadline, t.due);
    }

    orx_test::CountingAllocator allocator_;
    TimerSchedule schedule_{&allocator_};
    orx_test::TestRunnable a_;
    orx_test::TestRunnable b_;
};

TEST_F(TimerScheduleTest, OneShotFiresOnceAndLeaves)
{
    Schedule(&a_, 0, 0, false);
    EXPECT_EQ(a_.refs(), 1u);
    // 0 is an ordinary due time; an empty schedule reports kNoTime instead.
    EXPECT_EQ(schedule_.NextDue(), 0u);
    auto firing = schedule_.TakeDue(0);
    ASSERT_TRUE(firing);
    EXPECT_EQ(firing->task.get(), &a_);
    EXPECT_TRUE(firing->last);
    EXPECT_TRUE(schedule_.empty());
    EXPECT_EQ(schedule_.NextDue(), kNoTime);
    EXPECT_FALSE(schedule_.TakeDue(kNoTime - 1));
}

TEST_F(TimerScheduleTest, NothingIsTakenBeforeItsDueTime)
{
    Schedule(&a_, 0, 1000, false);
    // One nanosecond early yields nothing, while the exact due time counts as due.
    EXPECT_FALSE(schedule_.TakeDue(1000 * kMs - 1));
    EXPECT_TRUE(schedule_.TakeDue(1000 * kMs));
}

// The worked example: period 1000, end 3500 runs at +1000, +2000 and +3000 and no more.
TEST_F(TimerScheduleTest, RepeatingUntilAnEnd)
{
    Schedule(&a_, 0, 1000, false, 3500);
    std::vector<std::uint64_t> fired;
    // Steps 1 ms at a time up to 10 s, so a run at +4000 would be recorded if the one at +3000
    // were not marked last.
    for (std::uint64_t now = 0; now <= 10000 * kMs; now += kMs) {
        if (auto firing = schedule_.TakeDue(now)) {
            fired.push_back(now / kMs);
            if (firing->last)
                break;
        }
    }
    EXPECT_EQ(fired, (std::vector<std::uint64_t>{1000, 2000, 3000}));
    EXPECT_TRUE(schedule_.empty());
}

TEST_F(TimerScheduleTest, EndZeroIsTheOneShotOfThePeriod)
{
    Schedule(&a_, 0, 1000, false, 0);
    EXPECT_FALSE(schedule_.TakeDue(999 * kMs));
    auto firing = schedule_.TakeDue(1000 * kMs);
    ASSERT_TRUE(firing);
    EXPECT_TRUE(firing->last);
}

TEST_F(TimerScheduleTest, EndShorterThanThePeriodRunsOnce)
{
    Schedule(&a_, 0, 1000, false, 500);
    auto firing = schedule_.TakeDue(1000 * kMs);
    ASSERT_TRUE(firing);
    EXPECT_TRUE(firing->last);
    EXPECT_TRUE(schedule_.empty());
}

// A late firing is not made up: the next due time counts from the firing.
TEST_F(TimerScheduleTest, RepeatingReArmsFromTheFiring)
{
    Schedule(&a_, 0, 100, true);
    auto firing = schedule_.TakeDue(350 * kMs);
    ASSERT_TRUE(firing);
    EXPECT_FALSE(firing->last);
    // Due at 100 ms but taken at 350 ms, so the next run is at 350 + 100 = 450 ms; the runs at 200
    // and 300 ms are dropped.
    EXPECT_EQ(schedule_.NextDue(), 450 * kMs);
    EXPECT_EQ(schedule_.task_count(), 1u);
    EXPECT_EQ(schedule_.queue_count(), 1u);
}

TEST_F(TimerScheduleTest, SchedulingAgainMovesTheOneEntry)
{
    Schedule(&a_, 0, 100000, false);
    Schedule(&a_, 0, 10, false);
    EXPECT_EQ(schedule_.task_count(), 1u);
    EXPECT_EQ(schedule_.queue_count(), 1u);
    // The second call reuses the entry and its reference instead of taking another.
    EXPECT_EQ(a_.refs(), 1u);
    EXPECT_EQ(schedule_.NextDue(), 10 * kMs);
    ASSERT_TRUE(schedule_.TakeDue(10 * kMs));
    // The old due time does not fire.
    EXPECT_FALSE(schedule_.TakeDue(100000 * kMs));
}

TEST_F(TimerScheduleTest, EqualDueTimesGoInAddressOrder)
{
    orx::IRunnable* a = &a_;
    orx::IRunnable* b = &b_;
    // std::less orders pointers to unrelated objects consistently, which the plain < operator does
    // not promise.
    orx::IRunnable* low = std::min(a, b, std::less<orx::IRunnable*>());
    orx::IRunnable* high = low == a ? b : a;
    // The higher address goes in first, so insertion order would give the opposite result. Both
    // are due at 20 ms + 7 ns, which has passed at the time used below.
    Schedule(high, 7, 20, false);
    Schedule(low, 7, 20, false);
    auto first = schedule_.TakeDue(27 * kMs + 7);
    auto second = schedule_.TakeDue(27 * kMs + 7);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->task.get(), low);
    EXPECT_EQ(second->task.get(), high);
}

TEST_F(TimerScheduleTest, RemoveGivesBackTheReference)
{
    Schedule(&a_, 0, 10, true);
    Schedule(&b_, 0, 20, true);
    // Remove hands the schedule's reference to the caller instead of dropping it, so the count
    // reaches 0 at reset(). A second Remove finds nothing and returns a null pointer.
    orx::objptr_t<orx::IRunnable> removed = schedule_.Remove(&a_);
    EXPECT_EQ(removed.get(), &a_);
    removed.reset();
    EXPECT_EQ(a_.refs(), 0u);
    EXPECT_FALSE(schedule_.Remove(&a_));
    EXPECT_EQ(schedule_.task_count(), 1u);
    EXPECT_EQ(schedule_.NextDue(), 20 * kMs);
}

TEST_F(TimerScheduleTest, FailedInsertionChangesNothing)
{
    Schedule(&a_, 0, 10, true);
    allocator_.FailAllAllocs();
    EXPECT_THROW(Schedule(&b_, 0, 5, true), std::bad_alloc);
    // A reference kept after the failed insertion would never be given back, as no entry exists to
    // release it.
    EXPECT_EQ(b_.refs(), 0u);
    EXPECT_EQ(schedule_.task_count(), 1u);
    // Replacing an existing schedule needs no memory.
    EXPECT_NO_THROW(Schedule(&a_, 0, 30, true));
    EXPECT_EQ(schedule_.NextDue(), 30 * kMs);
    allocator_.FailAllocAt(0);
    // The queue node failing alone leaves no half entry.
    allocator_.FailAllocAt(2);
    // Here the first allocation succeeds and the second fails, so Schedule has to undo the
    // finished half. Both counts stay at 1, for a_ alone.
    EXPECT_THROW(Schedule(&b_, 0, 5, true), std::bad_alloc);
    EXPECT_EQ(schedule_.task_count(), 1u);
    EXPECT_EQ(schedule_.queue_count(), 1u);
    EXPECT_EQ(b_.refs(), 0u);
}

}  // namespace
