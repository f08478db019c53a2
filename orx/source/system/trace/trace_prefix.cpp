/*
 * Expands a prefix format into text for one trace record. The caller first has BreakDownRecordTime
 * turn the time stamp into local calendar fields and milliseconds, then passes them with the
 * record to ExpandPrefix. That walks the format once, sending "%" pairs to AppendDirective and "\"
 * pairs to EscapedChar and copying the rest. All text goes into the caller's fixed buffer, and no
 * state is kept between calls.
 */
#include "trace_prefix.h"

#include <cstring>

#include "orx/basic_string.h"
#include "orx/datetime.h"
#include "orx/text_conversion.h"

namespace orx::trace_detail {

namespace {

constexpr std::size_t kHostNameSize = 65;

// The value printed for the escape "\c", or 0 when c escapes nothing.
char EscapedChar(char c)
{
    // Since 0 means "no escape", a format cannot produce a zero byte this way: "\0" comes out as a
    // backslash and the digit 0.
    switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '?': return '?';
    case '\\': return '\\';
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return '\0';
    }
}

void AppendText(FixedTextBuffer& out, const char* text)
{
    out.AppendPiece(text, std::strlen(text));
}

void AppendCategory(FixedTextBuffer& out, const TraceRecord& record)
{
    if (record.category_begin == record.category_end || !record.category_begin)
        return;
    // The category is zero-terminated, but never read past its range.
    const auto limit = static_cast<std::size_t>(record.category_end - record.category_begin);
    // A 5-byte range holding "net" and two zeros gives length 3; without a zero the whole range
    // counts.
    const void* zero = std::memchr(record.category_begin, '\0', limit);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - record.category_begin)
             : limit;
    out.AppendPiece(record.category_begin, length);
}

// Prints directive `c`; false when `c` is no directive.
bool AppendDirective(char c, const TraceRecord& record, const PrefixTime& time,
                     HostNameFunction host_name, FixedTextBuffer& out)
{
    const std::tm& tm = time.local;
    switch (c) {
    case '%': out.AppendChar('%'); return true;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024. The long long
    // constant keeps the sum from overflowing an int.
    case 'Y': out.AppendDecimal(tm.tm_year + 1900LL, 4); return true;
    case 'm': out.AppendDecimal(tm.tm_mon + 1, 2); return true;
    case 'd': out.AppendDecimal(tm.tm_mday, 2); return true;
    case 'H': out.AppendDecimal(tm.tm_hour, 2); return true;
    case 'M': out.AppendDecimal(tm.tm_min, 2); return true;
    case 'S': out.AppendDecimal(tm.tm_sec, 2); return true;
    case 'i': out.AppendDecimal(time.milliseconds, 3); return true;
    // The same parts as %H, %M, %S and %i, as in 12:34:56.789.
    case 'X':
        out.AppendDecimal(tm.tm_hour, 2);
        out.AppendPiece(":", 1);
        out.AppendDecimal(tm.tm_min, 2);
        out.AppendPiece(":", 1);
        out.AppendDecimal(tm.tm_sec, 2);
        out.AppendPiece(".", 1);
        out.AppendDecimal(time.milliseconds, 3);
        return true;
    case 'p': AppendText(out, TraceLevelName(record.level)); return true;
    case 'I':
        out.AppendPiece("0x", 2);
        // A negative id, such as a sign-extended handle, prints as its 64-bit two's complement
        // pattern and without a minus sign.
        out.AppendUnsigned(static_cast<std::uint64_t>(record.thread_id), 16);
        return true;
    case 'P': out.AppendDecimal(record.process_id); return true;
    case 'D': out.AppendUnsigned(record.context_number); return true;
    case 'C': AppendCategory(out, record); return true;
    case 'N': AppendHostName(out, host_name); return true;
    default: return false;
    }
}

}  // namespace

PrefixTime BreakDownRecordTime(std::int64_t utc_time_stamp)
{
    const DateTime time = DateTime::FromUtcTimeStamp(utc_time_stamp);
    // Before 1970 the ticks are negative: the second is the one the instant falls in and the
    // fraction counts up from it.
    std::int64_t fraction = time.ticks() % DateTime::kTicksPerSecond;
    // The remainder takes the sign of the ticks. At 10,000,000 ticks a second, -2,500,000 leaves
    // -2,500,000, which becomes 7,500,000: the second starts at -10,000,000 and the milliseconds
    // are 750.
    if (fraction < 0)
        fraction += DateTime::kTicksPerSecond;
    PrefixTime broken_down{};
    DateTime(time.ticks() - fraction).ToLocalTime(&broken_down.local);
    broken_down.milliseconds = static_cast<int>(fraction / 10000);
    return broken_down;
}

void AppendHostName(FixedTextBuffer& out, HostNameFunction host_name)
{
    char name[kHostNameSize] = {};
    string_t wide;
    string8_t utf8;
    // The name may be cut without a terminating zero when it fills the buffer.
    if (host_name(name, sizeof name) != 0 ||
        Failed(text::LocalToUtf16(name, name + strnlen(name, sizeof name), wide, 0)) ||
        Failed(text::Utf16ToUtf8(wide.data(), wide.data() + wide.size(), utf8, 0))) {
        // The steps above run in order and stop at the first failure. Nothing has been appended by
        // then, so "unknown" never follows part of a name.
        AppendText(out, "unknown");
        return;
    }
    out.AppendPiece(utf8.data(), utf8.size());
}

void ExpandPrefix(const char* format, std::size_t length, const TraceRecord& record,
                  const PrefixTime& time, HostNameFunction host_name, FixedTextBuffer& out)
{
    for (std::size_t i = 0; i < length; ++i) {
        const char c = format[i];
        // A "%" or "\" at the very end has no partner and is copied as it is.
        const bool has_next = i + 1 < length;
        if (c == '%' && has_next) {
            // The pair is consumed together, so "%%d" prints "%d" and not a day. An unknown pair
            // such as "%q" is printed unchanged.
            const char directive = format[++i];
            if (!AppendDirective(directive, record, time, host_name, out)) {
                out.AppendChar('%');
                out.AppendChar(directive);
            }
        } else if (c == '\\' && has_next) {
            const char escaped = format[++i];
            if (const char value = EscapedChar(escaped)) {
                out.AppendChar(value);
            } else {
                out.AppendChar('\\');
                out.AppendChar(escaped);
            }
        } else {
            out.AppendChar(c);
        }
    }
}

}  // namespace orx::trace_detail
