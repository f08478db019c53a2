// The failures of the wall-clock time functions, thrown as orx::datetime::TimeSystemError.
#pragma once

namespace orx::datetime::detail {

enum class TimeError {
    kClockUnreadable,   // "Cannot get system time", line 92
    kPosixBefore1601,   // "Invalid utc timestamp for posix platform", line 102
    kStampBefore1601,   // the same text, line 109
    kNotBrokenDown,     // "Cannot represent time in broken down format", line 52
    kNotCalendar,       // "Cannot convert time to calendar representation", line 39
    // The UTC calendar conversions name a source of their own.
    kUtcStampBefore1601,  // "Invalid utc timestamp for posix platform", line 109
    kUtcNotCalendar,      // "Cannot convert time to calendar representation", line 63
    kUtcNotBrokenDown,    // "Cannot represent time in broken down format", line 70
};

// Throws TimeSystemError with result eInvalidArg and the error's source, line and
// description.
[[noreturn]] void ThrowTimeSystemError(TimeError error);

}  // namespace orx::datetime::detail
