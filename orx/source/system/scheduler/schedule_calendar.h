// Calendar arithmetic of the schedules: breaking a DateTime down into local or UTC calendar
// fields and composing it again, midnights, and a cursor that walks the calendar day by day.
#pragma once

#include <cstdint>
#include <ctime>

#include "orx/datetime.h"

namespace orx::scheduler {

// Ticks of one second and one day.
constexpr std::int64_t kSecond = DateTime::kTicksPerSecond;
constexpr std::int64_t kDay = 86400 * kSecond;

// Calendar fields of the whole second (truncated toward zero) of `time`, in local time or in
// UTC. Throws TimeSystemError when the time cannot be broken down (before 1601 in UTC).
std::tm BreakDown(DateTime time, bool local);

// Year (tm_year), month (tm_mon), day (tm_mday) and `seconds` after that day's midnight,
// composed in local time (the C library's mktime, daylight saving looked up) or in UTC. Seconds
// past the day's end carry into later days. Throws TimeSystemError when it cannot be composed.
DateTime ComposeDay(const std::tm& day, std::int64_t seconds, bool local);

DateTime Midnight(DateTime time, bool local);

// Seconds after midnight of the fields' time of day.
std::uint32_t SecondsOfDay(const std::tm& fields);

// Monday 1, Tuesday 2, ... Sunday 64.
std::uint8_t WeekdayBit(const std::tm& fields);

// `year` in full (2024), `month` 0 to 11.
int DaysInMonth(int year, int month);

// Day of the month d is bit d - 1 of `month_days`; the weekday's bit must be in `week_days`.
bool DayAllowed(const std::tm& fields, std::uint8_t week_days, std::uint32_t month_days);

// Walks the calendar one day at a time from a given day.
class DayCursor {
public:
    explicit DayCursor(const std::tm& day);

    void Advance();
    bool Allowed(std::uint8_t week_days, std::uint32_t month_days) const;
    // Moves to the next day allowed by both masks within `days` days; false when there is none.
    bool AdvanceToAllowed(std::uint8_t week_days, std::uint32_t month_days, int days);
    // The day as calendar fields for ComposeDay.
    std::tm Day() const;

private:
    int year_;   // in full
    int month_;  // 0 to 11
    int days_in_month_;
    int day_;  // 1-based
    std::uint8_t weekday_bit_;
};

}  // namespace orx::scheduler
