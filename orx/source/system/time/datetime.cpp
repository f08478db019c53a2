/*
 * Converts between ticks of 100 ns counted from 1970, clock readings, time stamps counted from
 * 1601 and calendar fields, and throws TimeSystemError for values it refuses. The clock and
 * local-time members pass the C library's function to a helper in datetime::detail, which takes it
 * as a parameter, so a test can pass a failing one. FromTm and ToTm do their own day arithmetic in
 * UTC and depend on neither the C library's calendar nor the time zone.
 */
#include "orx/datetime.h"

#include <limits>

#include "datetime_error.h"

namespace orx {

namespace {

using datetime::detail::ThrowTimeSystemError;
using datetime::detail::TimeError;

}  // namespace

namespace datetime::detail {

DateTime CurrentFrom(ClockFunction read_clock)
{
    timespec reading{};
    if (read_clock(CLOCK_REALTIME, &reading) != 0)
        ThrowTimeSystemError(TimeError::kClockUnreadable);
    return DateTime(static_cast<std::int64_t>(reading.tv_sec) * DateTime::kTicksPerSecond +
                    static_cast<std::int64_t>(reading.tv_nsec) / 100);
}

void ToLocalTimeWith(DateTime time, std::tm* out, LocalTimeFunction break_down)
{
    // Division drops the fraction toward zero, so one tick before 1970 still gives second 0.
    const std::time_t seconds = time.ticks() / DateTime::kTicksPerSecond;
    if (!break_down(&seconds, out))
        ThrowTimeSystemError(TimeError::kNotBrokenDown);
}

DateTime FromLocalTimeWith(std::tm* local, MakeTimeFunction make_time)
{
    constexpr std::int64_t kLimit =
        std::numeric_limits<std::int64_t>::max() / DateTime::kTicksPerSecond;
    const std::time_t seconds = make_time(local);
    // mktime reports failure as -1, so that value is refused even where it is a real time. The
    // limit keeps the multiplication below from overflowing.
    if (seconds == -1 || seconds > kLimit || seconds < -kLimit)
        ThrowTimeSystemError(TimeError::kNotCalendar);
    return DateTime(static_cast<std::int64_t>(seconds) * DateTime::kTicksPerSecond);
}

void CheckCalendarTimeStamp(std::int64_t stamp)
{
    if (stamp < -1)
        ThrowTimeSystemError(TimeError::kUtcStampBefore1601);
}

}  // namespace datetime::detail

DateTime DateTime::Current() { return datetime::detail::CurrentFrom(&clock_gettime); }

DateTime DateTime::FromPosixTime(std::int64_t ticks)
{
    if (ticks < kEarliestTicks)
        ThrowTimeSystemError(TimeError::kPosixBefore1601);
    return DateTime(ticks);
}

DateTime DateTime::FromUtcTimeStamp(std::int64_t stamp)
{
    // -1 passes and becomes kNoTimeTicks, one tick earlier than FromPosixTime accepts.
    if (stamp < -1)
        ThrowTimeSystemError(TimeError::kStampBefore1601);
    return DateTime(stamp - kUtcTimeStampOffset);
}

void DateTime::ToLocalTime(std::tm* out) const
{
    datetime::detail::ToLocalTimeWith(*this, out, &localtime_r);
}

DateTime DateTime::FromLocalTime(std::tm* local)
{
    return datetime::detail::FromLocalTimeWith(local, &mktime);
}

std::int64_t DateTime::FromTm(const std::tm* time)
{
    // 1900 - 299 is 1601. The year field is tested as given, before any other field carries into
    // it.
    if (time->tm_year < -299)
        ThrowTimeSystemError(TimeError::kUtcNotCalendar);
    const std::int64_t month = time->tm_mon;
    // Years are counted from March, which puts the leap day last: `a` is 1 for January and
    // February, moving them to the year before, and `m` runs from 0 for March to 11 for February.
    // For 1 January 1970, y = 6769 and m = 10, the sum before the subtraction is 2472633, and
    // `days` is 0.
    const std::int64_t a = (13 - month) / 12;
    const std::int64_t y = std::int64_t{time->tm_year} - a + 6700;
    const std::int64_t m = month + 12 * a - 2;
    const std::int64_t days =
        (153 * m + 2) / 5 + time->tm_mday + 365 * y + y / 4 - y / 100 + y / 400 - 2472633;
    // Unsigned arithmetic: fields far out of range wrap instead of overflowing.
    std::uint64_t ticks = static_cast<std::uint64_t>(days) * 24 +
                          static_cast<std::uint64_t>(std::int64_t{time->tm_hour});
    ticks = ticks * 60 + static_cast<std::uint64_t>(std::int64_t{time->tm_min});
    ticks = ticks * 60 + static_cast<std::uint64_t>(std::int64_t{time->tm_sec});
    return static_cast<std::int64_t>(ticks * static_cast<std::uint64_t>(kTicksPerSecond));
}

void DateTime::ToTm(std::int64_t ticks, std::tm* time)
{
    const std::int64_t s = ticks / kTicksPerSecond;
    // Rounds down for negative times too: s = -1 gives day -1, which leaves 86399 seconds, or
    // 23:59:59, in `r`.
    const std::int64_t days = s > 0 ? s / 86400 : (s - 86399) / 86400;
    const std::int64_t a = days + 2472632;
    // Undoes FromTm's day count: 146097 days are 400 years, 1461 are 4 years, and 153 are five
    // months counted from March.
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t d = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * d / 4;
    const std::int64_t m = (5 * e + 2) / 153;
    const std::int64_t day = e - (153 * m + 2) / 5 + 1;
    const std::int64_t month = m + 3 - 12 * (m / 10);
    const std::int64_t year = 100 * b + d - 4800 + m / 10;
    // Thrown before `*time` is written, so the caller's fields stay as they were.
    if (year <= 1600)
        ThrowTimeSystemError(TimeError::kUtcNotBrokenDown);

    const std::int64_t r = s - 86400 * days;
    const std::int64_t shift = (14 - month) / 12;
    const std::int64_t week_year = year - shift;
    const std::int64_t week_month = month + 12 * shift - 2;
    const std::int64_t f = year + 4799;
    *time = std::tm{};
    time->tm_sec = static_cast<int>(r % 60);
    time->tm_min = static_cast<int>(r / 60 % 60);
    time->tm_hour = static_cast<int>(r / 3600);
    time->tm_mday = static_cast<int>(day);
    time->tm_mon = static_cast<int>(month - 1);
    time->tm_year = static_cast<int>(year - 1900);
    time->tm_wday = static_cast<int>((day + week_year + week_year / 4 - week_year / 100 +
                                      week_year / 400 + 31 * week_month / 12) %
                                     7);
    // Subtracts the day number of 1 January of the same year, which therefore gets 0.
    time->tm_yday =
        static_cast<int>(days - (365 * f + f / 4 - f / 100 + f / 400) + 2472326);
    time->tm_isdst = 0;
}

}  // namespace orx
