// Expansion of the formatter's prefix format for one trace record.
#pragma once

#include <cstddef>
#include <ctime>

#include "fixed_text_buffer.h"
#include "orx/itrace_sink.h"

namespace orx::trace_detail {

// The record's time as the prefix prints it: local calendar time and milliseconds.
struct PrefixTime {
    std::tm local;
    int milliseconds;
};

// Breaks the record's UTC time stamp down in local time. Throws orx::datetime::TimeSystemError
// for a stamp below -1 or a time that local time cannot represent.
PrefixTime BreakDownRecordTime(std::int64_t utc_time_stamp);

// gethostname's shape; the host name source of "%N".
using HostNameFunction = int (*)(char* name, std::size_t size);

// Appends the host name converted from the C locale's encoding to UTF-8, or "unknown" when it
// cannot be read or converted.
void AppendHostName(FixedTextBuffer& out, HostNameFunction host_name);

// Appends the expansion of `format` (directives "%..." and C escapes "\...") for `record`.
// Throws std::out_of_range "Not enough space" for a directive that does not fit.
void ExpandPrefix(const char* format, std::size_t length, const TraceRecord& record,
                  const PrefixTime& time, HostNameFunction host_name, FixedTextBuffer& out);

}  // namespace orx::trace_detail
