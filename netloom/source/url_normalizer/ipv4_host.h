// Hosts written as an IPv4 address in numbers-and-dots notation ("127.1", "0x7f000001",
// "010.0.0.1") and their dotted-decimal form.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/inline_buffer.h"
#include "orx/string_fwd.h"

namespace UrlNorm {

// One to four parts separated by "."; after the third "." the rest is the last part. A part is
// "0", "0x" or "0X" and hexadecimal digits (none: 0), "0" and octal digits, or decimal digits;
// every part but the last is at most 255 and the last fills the bits the others leave. False
// (and `address` not written) for any other text.
bool ParseIpv4Host(const char32_t* begin, const char32_t* end, std::uint32_t& address);
bool ParseIpv4Host(const char* begin, const char* end, std::uint32_t& address);

// The four bytes of the address, most significant first, in decimal and joined by ".".
void AppendIpv4Dotted(orx::string8_t& out, std::uint32_t address);
void AppendIpv4Dotted(UrlByteBuffer& out, std::uint32_t address);
void AppendIpv4Dotted16(orx::string_t& out, std::uint32_t address);

}  // namespace UrlNorm
