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
    const std::time_t seconds = time.ticks() / DateTime::kTicksPerSecond;
    if (!break_down(&seconds, out))
        ThrowTimeSystemError(TimeError::kNotBrokenDown);
}

DateTime FromLocalTimeWith(std::tm* local, MakeTimeFunction make_time)
{
    constexpr std::int64_t kLimit =
        std::numeric_limits<std::int64_t>::max() / DateTime::kTicksPerSecond;
    const std::time_t seconds = make_time(local);
    if (seconds == -1 || seconds > kLimit || seconds < -kLimit)
        ThrowTimeSystemError(TimeError::kNotCalendar);
    return DateTime(static_cast<std::int64_t>(seconds) * DateTime::kTicksPerSecond);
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

}  // namespace orx
