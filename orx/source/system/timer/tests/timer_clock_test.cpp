/*
 * Checks the conversions between the timer's 64-bit nanosecond times and millisecond waits, and
 * that the monotonic clock moves.
 */
#include "orx/detail/timer_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(TimerClock, MillisecondsBecomeNanosecondsIn64Bits)
{
    using orx::timer_detail::MillisecondsToNanoseconds;
    EXPECT_EQ(MillisecondsToNanoseconds(0), 0u);
    EXPECT_EQ(MillisecondsToNanoseconds(1000), 1000000000u);
    EXPECT_EQ(MillisecondsToNanoseconds(0xFFFFFFFFu), 4294967295000000ull);
}

TEST(TimerClock, WaitIsRoundedUpByOneMillisecondAndCapped)
{
    using orx::timer_detail::kNoTime;
    using orx::timer_detail::WaitMilliseconds;
    struct Case {
        std::uint64_t ahead_ns;
        std::uint32_t wait_ms;
    };
    // The wait is ahead_ns / 1000000 + 1, at most 0x3FFFFFFE = 1073741822. So 999999 ns gives 1,
    // 1000000 gives 2, and 1073741822000000 would give 1073741823 but is capped. The last case
    // ends at kNoTime - 1, the latest time that is not the "no time" mark.
    const Case cases[] = {
        {0, 1},
        {1, 1},
        {999999, 1},
        {1000000, 2},
        {1500000, 2},
        {1000000000, 1001},
        {1073741821500000ull, 1073741822},
        {1073741822000000ull, 0x3FFFFFFE},
        {kNoTime - 5001, 0x3FFFFFFE},
    };
    const std::uint64_t now = 5000;
    for (const auto& c : cases)
        EXPECT_EQ(WaitMilliseconds(now + c.ahead_ns, now), c.wait_ms) << c.ahead_ns;
    EXPECT_EQ(WaitMilliseconds(kNoTime, now), std::nullopt);
}

TEST(TimerClock, MonotonicClockAdvances)
{
    const std::uint64_t first = orx::timer_detail::MonotonicNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(orx::timer_detail::MonotonicNow(), first);
    EXPECT_NE(first, 0u);
}

}  // namespace
