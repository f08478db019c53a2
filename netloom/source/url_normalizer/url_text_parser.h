// The 8-bit URL text parser: splits a URL text with the 8-bit URL splitter and writes one
// normalised text for it: the scheme in lower case ("http://" when there is none); the host
// decoded, lowered, in its ASCII form, without a leading "www." and superfluous dots, an IP
// address in its canonical form, and what could be read as structure escaped again; the port
// as written; the path without dot segments and each segment escaped again; the query escaped
// again parameter by parameter. User information and fragment are left out. It reads the tables
// of the module's static data (url_static_tables.h) and keeps no state.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/inline_buffer.h"
#include "netloom/source/url_normalizer/normalization_flags.h"
#include "orx/result_codes.h"
#include "orx/string_fwd.h"

namespace UrlNorm {

// Writes the normalised text of [begin, end) into `result`, which changes only on success. The
// flags word is not read. 0; eUnexpected (0x80000040) for a null or empty input or a text the
// splitter refuses; eInvalidArg (0x80000046) for a host that is not well-formed UTF-8 or holds a
// zero byte once decoded; eOutOfMemory (0x80000041) when its code-point buffers cannot grow;
// eUnspecifiedError (0x8000004B) when the host has no ASCII form. Other working buffers and the
// result string raise std::bad_alloc and std::length_error when they cannot grow.
orx::result_t ParseUrl(const char* begin, const char* end, orx::string8_t& result,
                       NormalizationFlags flags);

// Appends the bytes with each "%" and two hexadecimal digits inside the range decoded; any other
// byte, a "%" that starts no escape included, as it is.
void PercentDecode(const char* begin, const char* end, UrlByteBuffer& out);

// Appends the bytes lowered (ASCII), "+" as a space, each letter, digit and one of
// "-._~:/?#[]@!$&'()*+,;=" that is not in `extra` as it is, and every other byte as "%" and two
// lower-case hexadecimal digits.
void PercentEncode(const char* begin, const char* end, const char* extra, UrlByteBuffer& out);

// 1 when the text starts with ".", 3 when it starts with "%2E" or "%2e", else 0.
std::uint32_t DotLength(const char* text, std::uint32_t length);

}  // namespace UrlNorm
