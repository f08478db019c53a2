/*
 * Holds the texts, line numbers and source names of the time failures in one place, so that the
 * functions that detect a failure pass just an enumerator. ThrowTimeSystemError looks the entry up
 * with TextOf and copies it into the exception.
 */
#include "datetime_error.h"

#include <cstdint>
#include <string_view>

#include "orx/exception.h"

namespace orx::datetime::detail {

namespace {

// The source positions that the texts of these failures name.
constexpr const char* kDateTimeErrorSource = "datetime";
constexpr const char* kUtcSource = "system/datetime/posix/datetime";

struct ErrorText {
    // A fixed number and not __LINE__, so moving code does not change what is reported; the tests
    // compare it literally.
    std::int32_t line;
    std::u16string_view description;
    // Applies to the entries below that give two values.
    const char* source = kDateTimeErrorSource;
};

constexpr ErrorText TextOf(TimeError error)
{
    switch (error) {
    case TimeError::kClockUnreadable: return {92, u"Cannot get system time"};
    case TimeError::kPosixBefore1601: return {102, u"Invalid utc timestamp for posix platform"};
    case TimeError::kStampBefore1601: return {109, u"Invalid utc timestamp for posix platform"};
    case TimeError::kNotBrokenDown: return {52, u"Cannot represent time in broken down format"};
    case TimeError::kNotCalendar: return {39, u"Cannot convert time to calendar representation"};
    case TimeError::kUtcStampBefore1601:
        return {109, u"Invalid utc timestamp for posix platform", kUtcSource};
    case TimeError::kUtcNotCalendar:
        return {63, u"Cannot convert time to calendar representation", kUtcSource};
    case TimeError::kUtcNotBrokenDown:
        return {70, u"Cannot represent time in broken down format", kUtcSource};
    }
    // Every enumerator has returned by now; this keeps any other value from running off the
    // function's end.
    return {0, u""};
}

}  // namespace

void ThrowTimeSystemError(TimeError error)
{
    const ErrorText text = TextOf(error);
    TimeSystemError exception(text.source, text.line, eInvalidArg);
    exception.SetMessage(text.description);
    throw exception;
}

}  // namespace orx::datetime::detail
