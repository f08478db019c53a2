// Hosts that are an IPv6 address, read from their text and written in one canonical text, so
// that equal addresses written differently give the same URL. The reader and the writer are the
// framework's IPv6 text forms (orx/ip_text.h); these give them the URL parser's terms.
#pragma once

#include <cstdint>

#include "orx/ip_types.h"
#include "orx/result_codes.h"

namespace UrlNorm {

// The eight 16-bit groups, first to last in the text, are the high and low halves of words[3],
// words[2], words[1] and words[0].
using Ipv6Address = orx::ipv6_t;

// The writer's buffer; the text is at most 45 characters and its zero.
constexpr std::uint32_t kIpv6TextBufferSize = 65;

// Reads [begin, end), which ends at its end or its first zero byte: an optional "[", groups of
// one to four hexadecimal digits with one "::", a dotted IPv4 tail whose bytes may be decimal,
// octal ("0" first) or hexadecimal ("0x"), an optional "%" and decimal zone index, and after a
// "[" the "]" and an optional ":" and decimal port. 0 with the address (and the zone index and
// port when asked for) when the whole text is such an address, eUnspecifiedError otherwise; it
// never reads outside the range.
orx::result_t ParseIpv6Literal(const char* begin, const char* end, Ipv6Address& address,
                               std::uint32_t* zone, std::uint16_t* port);

// Lower-case groups without leading zeros, the first run of two or more zero groups as "::", and
// the last 32 bits as a dotted quad for the IPv4-mapped, -translated, -compatible and ISATAP
// forms; the text and a zero byte. Returns the text's length.
std::uint32_t FormatIpv6(const Ipv6Address& address, char (&buffer)[kIpv6TextBufferSize]);

}  // namespace UrlNorm
