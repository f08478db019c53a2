/*
 * Checks the conversions between ticks, clock readings, time stamps and calendar fields, and the
 * line, text and source name carried by the error when a value is refused. Clock and local-time
 * failures are provoked by handing stub functions to the helpers in datetime::detail, while most
 * other checks call DateTime itself. Tests of local time set a ScopedTimeZone first, since
 * localtime_r and mktime follow the zone of the process. The UTC calendar is compared with timegm.
 */
#include "orx/datetime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "orx/exception.h"
#include "orx_test/scoped_time_zone.h"

namespace {

using orx::DateTime;
using orx::datetime::TimeSystemError;

// The ticks from the start of 1601 to the start of 1970: 11,644,473,600 seconds of 10,000,000
// ticks.
constexpr std::int64_t kOffset = 116444736000000000;

// Converts character by character, which is enough for the ASCII texts compared here.
std::string Narrow(const orx::string_t& text) { return std::string(text.begin(), text.end()); }

// Runs `action`, which must throw TimeSystemError, and checks what it carries.
template <class Action>
void ExpectTimeSystemError(Action action, std::int32_t line, const std::string& description,
                           const char* file = "datetime")
{
    try {
        action();
        // Without this an action that throws nothing would pass. An exception of another type is
        // not caught here and fails the test through GoogleTest.
        ADD_FAILURE() << "no TimeSystemError for line " << line;
    } catch (const TimeSystemError& error) {
        EXPECT_STREQ(error.what(), "TimeSystemError");
        EXPECT_EQ(error.GetResult(), orx::eInvalidArg);
        EXPECT_STREQ(error.GetFile(), file);
        EXPECT_EQ(error.GetLine(), line);
        EXPECT_EQ(Narrow(error.GetMessage()), description);
    }
}

int ClockAt1s150ns(clockid_t clock, timespec* reading)
{
    EXPECT_EQ(clock, CLOCK_REALTIME);
    reading->tv_sec = 1;
    reading->tv_nsec = 150;
    return 0;
}

int ClockFails(clockid_t, timespec*)
{
    errno = EINVAL;
    return -1;
}

std::tm* BreakDownFails(const std::time_t*, std::tm*) { return nullptr; }

std::time_t MakeTimeFails(std::tm*) { return -1; }

TEST(DateTime, ClockReadingTruncatesToTicks)
{
    // 1 s is 10,000,000 ticks and 150 ns is one and a half, of which the half is dropped.
    EXPECT_EQ(orx::datetime::detail::CurrentFrom(&ClockAt1s150ns).ticks(), 10000001);
}

TEST(DateTime, UnreadableClockThrows)
{
    ExpectTimeSystemError([] { orx::datetime::detail::CurrentFrom(&ClockFails); }, 92,
                          "Cannot get system time");
}

TEST(DateTime, CurrentReadsTheRealTimeClock)
{
    // The two outer readings bracket the one under test. They have whole seconds, so the ticks are
    // cut to seconds before comparing.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const DateTime now = DateTime::Current();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GE(now.ticks() / DateTime::kTicksPerSecond, before);
    EXPECT_LE(now.ticks() / DateTime::kTicksPerSecond, after);
}

TEST(DateTime, PosixTimeFrom1601On)
{
    // The earliest time accepted; one tick less is refused below.
    EXPECT_EQ(DateTime::FromPosixTime(-kOffset).ticks(), -kOffset);
    EXPECT_EQ(DateTime::FromPosixTime(0).ticks(), 0);
    ExpectTimeSystemError([] { DateTime::FromPosixTime(-kOffset - 1); }, 102,
                          "Invalid utc timestamp for posix platform");
}

TEST(DateTime, UtcTimeStampConversions)
{
    // Stamp -1 is let through although it lies one tick before 1601, and gives the value of
    // kNoTimeTicks; -2 is the first one refused.
    EXPECT_EQ(DateTime::FromUtcTimeStamp(-1).ticks(), -116444736000000001);
    EXPECT_EQ(DateTime::FromUtcTimeStamp(-1).ticks(), DateTime::kNoTimeTicks);
    EXPECT_EQ(DateTime::FromUtcTimeStamp(kOffset).ticks(), 0);
    EXPECT_EQ(DateTime(0).ToUtcTimeStamp(), kOffset);
    EXPECT_EQ(DateTime(-kOffset).ToUtcTimeStamp(), 0);
    ExpectTimeSystemError([] { DateTime::FromUtcTimeStamp(-2); }, 109,
                          "Invalid utc timestamp for posix platform");
}

TEST(DateTime, LocalTimeOfTheWholeSecondTowardZero)
{
    orx_test::ScopedTimeZone utc("UTC0");
    std::tm local{};
    // 100 ns before 1970 is cut to second 0, so the fields show 1 January 1970 and not the last
    // second of 1969.
    DateTime(-1).ToLocalTime(&local);
    EXPECT_EQ(local.tm_year, 70);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_sec, 0);

    DateTime(0).ToLocalTime(&local);
    EXPECT_EQ(local.tm_wday, 4);
    EXPECT_EQ(local.tm_yday, 0);

    // -10,000,001 ticks are cut to second -1, which is 23:59:59 on 31 December 1969.
    DateTime(-DateTime::kTicksPerSecond - 1).ToLocalTime(&local);
    EXPECT_EQ(local.tm_year, 69);
    EXPECT_EQ(local.tm_sec, 59);
}

TEST(DateTime, LocalTimeFollowsTheTimeZone)
{
    // In a POSIX zone string the offset is what must be added to reach UTC, so "CET-1" is one hour
    // ahead and second 9 reads 01:00:09. The string names no summer time, hence tm_isdst 0.
    orx_test::ScopedTimeZone cet("CET-1");
    std::tm local{};
    DateTime(9 * DateTime::kTicksPerSecond).ToLocalTime(&local);
    EXPECT_EQ(local.tm_hour, 1);
    EXPECT_EQ(local.tm_sec, 9);
    EXPECT_EQ(local.tm_isdst, 0);
}

TEST(DateTime, FailedLocalConversionThrows)
{
    std::tm local{};
    ExpectTimeSystemError(
        [&] { orx::datetime::detail::ToLocalTimeWith(DateTime(0), &local, &BreakDownFails); }, 52,
        "Cannot represent time in broken down format");
}

TEST(DateTime, CalendarTimeToTicks)
{
    orx_test::ScopedTimeZone cet("CET-1");
    std::tm local{};
    local.tm_year = 2015 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    // Leaves it to mktime to find out whether summer time applies.
    local.tm_isdst = -1;
    // 14:05:09 in this zone is 13:05:09 UTC.
    EXPECT_EQ(DateTime::FromLocalTime(&local).ticks(), 1425733509LL * DateTime::kTicksPerSecond);
}

// mktime's -1 is taken as a failure, also for the one second before 1970 that it really names.
TEST(DateTime, MktimeMinusOneThrows)
{
    orx_test::ScopedTimeZone utc("UTC0");
    std::tm local{};
    local.tm_year = 69;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    ExpectTimeSystemError([&] { DateTime::FromLocalTime(&local); }, 39,
                          "Cannot convert time to calendar representation");
    // The stub returns -1 whatever the fields hold, so this refusal does not depend on the zone.
    ExpectTimeSystemError(
        [&] { orx::datetime::detail::FromLocalTimeWith(&local, &MakeTimeFails); }, 39,
        "Cannot convert time to calendar representation");
}

TEST(DateTime, ArithmeticIsPlainTicks)
{
    const DateTime a(100);
    const DateTime b(40);
    // Subtracting two times gives a plain number of ticks, whereas adding or subtracting a number
    // gives a time again.
    EXPECT_EQ(a - b, 60);
    EXPECT_EQ((b + 60).ticks(), 100);
    EXPECT_EQ((a - 60).ticks(), 40);
    EXPECT_LT(b, a);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, DateTime(100));
}

// Takes calendar numbers, with January as month 1, and shifts them to the tm convention. Values
// out of range go through unchanged, which FromTmCarriesFieldsOutOfRange relies on.
std::tm Broken(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

constexpr const char* kUtcSource = "system/datetime/posix/datetime";

// The C library's own UTC calendar is the independent check of both directions.
TEST(DateTime, UtcCalendarAgreesWithTheCLibrary)
{
    // Among them are the first day accepted, both sides of the 1970 epoch, the leap day of 2000,
    // the last second that fits a signed 32-bit count, and 1 March 2100, which follows 28 February
    // because 2100 is no leap year.
    const std::tm samples[] = {Broken(1601, 1, 1),         Broken(1969, 12, 31, 23, 59, 59),
                               Broken(1970, 1, 1),         Broken(1999, 12, 31, 12, 0, 1),
                               Broken(2000, 2, 29, 6, 7),  Broken(2010, 1, 2, 3, 4, 5),
                               Broken(2038, 1, 19, 3, 14, 7), Broken(2100, 3, 1),
                               Broken(9999, 12, 31, 23, 59, 59)};
    for (std::tm sample : samples) {
        // timegm writes to its argument, so it gets a copy. It also fills in tm_wday and tm_yday,
        // which Broken leaves at 0 and the checks of `back` need.
        std::tm reference = sample;
        const std::int64_t seconds = timegm(&reference);
        const std::int64_t ticks = DateTime::FromTm(&sample);
        EXPECT_EQ(ticks, seconds * DateTime::kTicksPerSecond) << sample.tm_year;

        std::tm back{};
        DateTime::ToTm(ticks, &back);
        EXPECT_EQ(back.tm_year, reference.tm_year);
        EXPECT_EQ(back.tm_mon, reference.tm_mon);
        EXPECT_EQ(back.tm_mday, reference.tm_mday);
        EXPECT_EQ(back.tm_hour, reference.tm_hour);
        EXPECT_EQ(back.tm_min, reference.tm_min);
        EXPECT_EQ(back.tm_sec, reference.tm_sec);
        EXPECT_EQ(back.tm_wday, reference.tm_wday) << reference.tm_year;
        EXPECT_EQ(back.tm_yday, reference.tm_yday) << reference.tm_year;
        EXPECT_EQ(back.tm_isdst, 0);
    }
}

TEST(DateTime, ToTmOfTheEpochAndJustBeforeIt)
{
    std::tm time{};
    DateTime::ToTm(0, &time);
    EXPECT_EQ(time.tm_year, 70);
    EXPECT_EQ(time.tm_mon, 0);
    EXPECT_EQ(time.tm_mday, 1);
    EXPECT_EQ(time.tm_wday, 4);
    EXPECT_EQ(time.tm_yday, 0);

    // 1.0000005 s before 1970: the whole second toward zero.
    DateTime::ToTm(-10000005, &time);
    // The time is cut to second -1; its day is rounded down to -1, and 86399 seconds remain for
    // the clock fields.
    EXPECT_EQ(time.tm_year, 69);
    EXPECT_EQ(time.tm_mon, 11);
    EXPECT_EQ(time.tm_mday, 31);
    EXPECT_EQ(time.tm_hour, 23);
    EXPECT_EQ(time.tm_min, 59);
    EXPECT_EQ(time.tm_sec, 59);
}

TEST(DateTime, FromTmCarriesFieldsOutOfRange)
{
    // tm_mon 12 gives FromTm the same inner values as January 2011: y = 6810 and m = 10 in both
    // cases.
    std::tm thirteenth_month = Broken(2010, 13, 1);
    std::tm next_january = Broken(2011, 1, 1);
    EXPECT_EQ(DateTime::FromTm(&thirteenth_month), DateTime::FromTm(&next_january));
    // Days and hours are simply added into the sum, so any excess carries into the next month or
    // day by itself.
    std::tm day_32 = Broken(2010, 1, 32);
    std::tm february_first = Broken(2010, 2, 1);
    EXPECT_EQ(DateTime::FromTm(&day_32), DateTime::FromTm(&february_first));
    std::tm hour_24 = Broken(2010, 1, 1, 24);
    std::tm next_day = Broken(2010, 1, 2);
    EXPECT_EQ(DateTime::FromTm(&hour_24), DateTime::FromTm(&next_day));
}

TEST(DateTime, UtcCalendarRefusesTimesBefore1601)
{
    // tm_year is -300 here, just below the -299 that FromTm still accepts.
    std::tm year_1600 = Broken(1600, 12, 31);
    ExpectTimeSystemError([&] { DateTime::FromTm(&year_1600); }, 63,
                          "Cannot convert time to calendar representation", kUtcSource);
    std::tm time{};
    // A whole second is needed: ToTm drops a smaller part toward zero and would still arrive at
    // 1601.
    const std::int64_t one_second_before = -kOffset - DateTime::kTicksPerSecond;
    ExpectTimeSystemError([&] { DateTime::ToTm(one_second_before, &time); }, 70,
                          "Cannot represent time in broken down format", kUtcSource);
    DateTime::ToTm(-kOffset, &time);
    EXPECT_EQ(time.tm_year, 1601 - 1900);
    ExpectTimeSystemError([] { orx::datetime::detail::CheckCalendarTimeStamp(-2); }, 109,
                          "Invalid utc timestamp for posix platform", kUtcSource);
    // Must return normally, since -1 is the lowest stamp allowed; a throw would fail the test.
    orx::datetime::detail::CheckCalendarTimeStamp(-1);
}

}  // namespace
