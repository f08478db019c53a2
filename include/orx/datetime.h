// Wall-clock time of the framework: 100-ns ticks since 1970-01-01 00:00:00 UTC, and the UTC
// time stamp (the same instant counted from 1601-01-01) that trace records and stored
// schedules carry.
#pragma once

#include <cstdint>
#include <ctime>

namespace orx {

class DateTime {
public:
    static constexpr std::int64_t kTicksPerSecond = 10000000;
    // Ticks from 1601-01-01 to 1970-01-01: a UTC time stamp is a DateTime plus this.
    static constexpr std::int64_t kUtcTimeStampOffset = 116444736000000000;
    // 1601-01-01 00:00:00 UTC, the earliest time the framework accepts.
    static constexpr std::int64_t kEarliestTicks = -kUtcTimeStampOffset;
    // One tick earlier: what a UTC time stamp of -1 converts to; it means "no time set".
    static constexpr std::int64_t kNoTimeTicks = kEarliestTicks - 1;

    constexpr DateTime() = default;
    constexpr explicit DateTime(std::int64_t ticks) : ticks_(ticks) {}

    constexpr std::int64_t ticks() const { return ticks_; }

    // The real-time clock. Throws orx::datetime::TimeSystemError when it cannot be read.
    static DateTime Current();
    // A POSIX time value in ticks (seconds x 10,000,000); throws TimeSystemError below 1601.
    static DateTime FromPosixTime(std::int64_t ticks);
    // Throws TimeSystemError for a stamp below -1.
    static DateTime FromUtcTimeStamp(std::int64_t stamp);
    constexpr std::int64_t ToUtcTimeStamp() const
    {
        // Wraps instead of overflowing for instants beyond year 27000.
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks_) +
                                         static_cast<std::uint64_t>(kUtcTimeStampOffset));
    }

    // Broken-down local time of the whole second (truncated toward zero). Throws
    // TimeSystemError when local time cannot represent it.
    void ToLocalTime(std::tm* out) const;
    // The C library's mktime of `local` (which it normalises). Throws TimeSystemError when
    // mktime gives -1 or the seconds do not fit the tick count.
    static DateTime FromLocalTime(std::tm* local);

    // Broken-down UTC time (proleptic Gregorian) and ticks since 1970, in whole seconds: only
    // seconds to year are read, and fields out of their range carry over (month 12 is January
    // of the next year). Throws TimeSystemError for a year field below -299 (before 1601).
    static std::int64_t FromTm(const std::tm* time);
    // The whole second of `ticks`, truncated toward zero, with day of week and day of year; the
    // daylight-saving flag is 0. Throws TimeSystemError for an instant before 1601.
    static void ToTm(std::int64_t ticks, std::tm* time);

    friend constexpr bool operator==(DateTime a, DateTime b) { return a.ticks_ == b.ticks_; }
    friend constexpr bool operator!=(DateTime a, DateTime b) { return a.ticks_ != b.ticks_; }
    friend constexpr bool operator<(DateTime a, DateTime b) { return a.ticks_ < b.ticks_; }
    friend constexpr bool operator<=(DateTime a, DateTime b) { return a.ticks_ <= b.ticks_; }
    friend constexpr bool operator>(DateTime a, DateTime b) { return a.ticks_ > b.ticks_; }
    friend constexpr bool operator>=(DateTime a, DateTime b) { return a.ticks_ >= b.ticks_; }
    // The distance in ticks.
    friend constexpr std::int64_t operator-(DateTime a, DateTime b) { return a.ticks_ - b.ticks_; }
    friend constexpr DateTime operator+(DateTime a, std::int64_t ticks)
    {
        return DateTime(a.ticks_ + ticks);
    }
    friend constexpr DateTime operator-(DateTime a, std::int64_t ticks)
    {
        return DateTime(a.ticks_ - ticks);
    }

private:
    std::int64_t ticks_ = 0;
};

namespace datetime::detail {

// The C library calls behind DateTime, as parameters so that their failures can be reached.
using ClockFunction = int (*)(clockid_t clock, timespec* reading);
using LocalTimeFunction = std::tm* (*)(const std::time_t* seconds, std::tm* out);
using MakeTimeFunction = std::time_t (*)(std::tm* local);

DateTime CurrentFrom(ClockFunction read_clock);
void ToLocalTimeWith(DateTime time, std::tm* out, LocalTimeFunction break_down);
DateTime FromLocalTimeWith(std::tm* local, MakeTimeFunction make_time);

// Throws TimeSystemError (source "system/datetime/posix/datetime") for a UTC time stamp below
// -1, as the storages' calendar text of a stamp requires.
void CheckCalendarTimeStamp(std::int64_t stamp);

}  // namespace datetime::detail
}  // namespace orx
