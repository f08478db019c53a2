/*
 * Converts between DateTime values and calendar fields, in local time or UTC, and tests days
 * against week-day and month-day masks. DayCursor steps through dates with plain integers, so a
 * search over hundreds of days converts no times on the way; ComposeDay then turns the day it
 * reached into a DateTime.
 */
#include "schedule_calendar.h"

namespace orx::scheduler {

namespace {

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Seconds past the day's end carry into later days.
DateTime ComposeUtc(const std::tm& day, std::int64_t seconds)
{
    // Only the date is copied, so a time of day left in `day` has no effect.
    std::tm midnight{};
    midnight.tm_year = day.tm_year;
    midnight.tm_mon = day.tm_mon;
    midnight.tm_mday = day.tm_mday;
    return DateTime(DateTime::FromTm(&midnight) + seconds * kSecond);
}

}  // namespace

std::tm BreakDown(DateTime time, bool local)
{
    std::tm fields{};
    if (local)
        time.ToLocalTime(&fields);
    else
        DateTime::ToTm(time.ticks(), &fields);
    return fields;
}

DateTime ComposeDay(const std::tm& day, std::int64_t seconds, bool local)
{
    if (!local)
        return ComposeUtc(day, seconds);
    std::tm fields{};
    fields.tm_year = day.tm_year;
    fields.tm_mon = day.tm_mon;
    fields.tm_mday = day.tm_mday;
    // The hour may pass 23: 90000 seconds gives 25:00:00, which mktime carries to 01:00 of the
    // next day.
    fields.tm_hour = static_cast<int>(seconds / 3600);
    fields.tm_min = static_cast<int>(seconds / 60 % 60);
    fields.tm_sec = static_cast<int>(seconds % 60);
    fields.tm_isdst = -1;
    return DateTime::FromLocalTime(&fields);
}

DateTime Midnight(DateTime time, bool local) { return ComposeDay(BreakDown(time, local), 0, local); }

std::uint32_t SecondsOfDay(const std::tm& fields)
{
    return static_cast<std::uint32_t>(fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec);
}

std::uint8_t WeekdayBit(const std::tm& fields)
{
    // tm_wday counts from Sunday as 0: Sunday gives (0 + 6) % 7 = 6, so 64, and Monday gives 0, so
    // 1.
    return static_cast<std::uint8_t>(1u << ((fields.tm_wday + 6) % 7));
}

int DaysInMonth(int year, int month)
{
    switch (month) {
    case 3:
    case 5:
    case 8:
    case 10: return 30;
    case 1: return IsLeapYear(year) ? 29 : 28;
    default: return 31;
    }
}

bool DayAllowed(const std::tm& fields, std::uint8_t week_days, std::uint32_t month_days)
{
    // tm_mday must be at least 1, since a shift by -1 is undefined.
    return ((month_days >> (fields.tm_mday - 1)) & 1u) != 0 && (week_days & WeekdayBit(fields)) != 0;
}

DayCursor::DayCursor(const std::tm& day)
    : year_(day.tm_year + 1900),
      month_(day.tm_mon),
      days_in_month_(DaysInMonth(year_, month_)),
      day_(day.tm_mday),
      weekday_bit_(WeekdayBit(day))
{
}

void DayCursor::Advance()
{
    if (++day_ > days_in_month_) {
        day_ = 1;
        if (++month_ > 11) {
            month_ = 0;
            ++year_;
        }
        days_in_month_ = DaysInMonth(year_, month_);
    }
    weekday_bit_ = weekday_bit_ == 64 ? 1 : static_cast<std::uint8_t>(weekday_bit_ << 1);
}

bool DayCursor::Allowed(std::uint8_t week_days, std::uint32_t month_days) const
{
    return ((month_days >> (day_ - 1)) & 1u) != 0 && (week_days & weekday_bit_) != 0;
}

bool DayCursor::AdvanceToAllowed(std::uint8_t week_days, std::uint32_t month_days, int days)
{
    // The cursor moves before it tests, so the day it stands on is not considered.
    for (int i = 0; i < days; ++i) {
        Advance();
        if (Allowed(week_days, month_days))
            return true;
    }
    return false;
}

std::tm DayCursor::Day() const
{
    // tm_wday stays 0, so this result must not go to WeekdayBit or DayAllowed.
    std::tm fields{};
    fields.tm_year = year_ - 1900;
    fields.tm_mon = month_;
    fields.tm_mday = day_;
    return fields;
}

}  // namespace orx::scheduler
