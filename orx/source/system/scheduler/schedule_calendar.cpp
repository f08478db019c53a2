#include "schedule_calendar.h"

#include "datetime_error.h"

namespace orx::scheduler {

namespace {

using datetime::detail::ThrowTimeSystemError;
using datetime::detail::TimeError;

constexpr int kEarliestYear = 1601;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const std::int64_t era = FloorDiv(year, 400);
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day)
{
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned mp = (5 * day_of_year + 2) / 153;
    *day = day_of_year - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<std::int64_t>(year_of_era) + era * 400 + (*month <= 2);
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::tm BreakDownUtc(DateTime time)
{
    if (time.ticks() < DateTime::kEarliestTicks)
        ThrowTimeSystemError(TimeError::kNotBrokenDown);
    const std::int64_t seconds = time.ticks() / kSecond;
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t of_day = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, &year, &month, &day);
    std::tm fields{};
    fields.tm_year = static_cast<int>(year - 1900);
    fields.tm_mon = static_cast<int>(month) - 1;
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(of_day / 3600);
    fields.tm_min = static_cast<int>(of_day / 60 % 60);
    fields.tm_sec = static_cast<int>(of_day % 60);
    // 1970-01-01 was a Thursday.
    fields.tm_wday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);
    fields.tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
    return fields;
}

DateTime ComposeUtc(const std::tm& day, std::int64_t seconds)
{
    const std::int64_t year = static_cast<std::int64_t>(day.tm_year) + 1900 +
                              FloorDiv(day.tm_mon, 12);
    const int month = static_cast<int>(day.tm_mon - FloorDiv(day.tm_mon, 12) * 12);
    if (year < kEarliestYear)
        ThrowTimeSystemError(TimeError::kNotCalendar);
    const std::int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month + 1), 1) + day.tm_mday - 1;
    return DateTime((days * 86400 + seconds) * kSecond);
}

}  // namespace

std::tm BreakDown(DateTime time, bool local)
{
    if (!local)
        return BreakDownUtc(time);
    std::tm fields{};
    time.ToLocalTime(&fields);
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
    for (int i = 0; i < days; ++i) {
        Advance();
        if (Allowed(week_days, month_days))
            return true;
    }
    return false;
}

std::tm DayCursor::Day() const
{
    std::tm fields{};
    fields.tm_year = year_ - 1900;
    fields.tm_mon = month_;
    fields.tm_mday = day_;
    return fields;
}

}  // namespace orx::scheduler
