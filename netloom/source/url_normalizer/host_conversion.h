// The URL normaliser's host-name conversions: into the ASCII-compatible form, each label with
// characters outside ASCII written "xn--" and its punycode, or into the Unicode form, each
// "xn--" label decoded. They write into a caller's buffer of `room` code points, end the text
// with a zero code point, set the room to the characters written plus one, and allocate nothing;
// a zero code point in the host ends it early.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/code_point_view.h"
#include "netloom/source/url_normalizer/normalization_flags.h"
#include "orx/vector_fwd.h"

namespace UrlNorm {

// With ConvertHostToAscii and a code point above 0x7F in the host: the ASCII form (when that
// fails, the Unicode form is not tried); otherwise with ConvertHostToUnicode and an "xn--" in
// the host: the Unicode form. On success `host` views the converted text in `buffer` and
// `converted` is true; otherwise the view is unchanged (the buffer may have been filled). The
// buffer's growth may throw std::length_error or std::bad_alloc.
void ConvertHost(NormalizationFlags flags, CodePointView& host, orx::vector_t<char32_t>& buffer,
                 bool& converted);

// The room given to HostToAscii, from the host's length: 1 for an empty host, else 1 for each
// full stop, 2.5 x L rounded up plus 4 for each run of L other code points, and 1 for the zero.
// Too little for short labels of code points far above 0x7F, whose conversion then fails.
std::uint32_t HostToAsciiLength(const char32_t* host, std::uint32_t count);

// False for a null host or output, a count of 0, a null room, a room below the count, a label
// of more than 256 code points, an encoding that does not fit in 256 characters, or too little
// room for the result and its zero. Full stops of the four kinds (U+002E, U+3002, U+FF0E,
// U+FF61) are written as ".".
bool HostToAscii(const char32_t* host, std::uint32_t count, char32_t* output, std::uint32_t* room);

// False for a null host or output, a count of 0, a null room or a room of 0, a label of more than
// 256 code points, an "xn--" label that is no valid punycode, or too little room. Labels end at
// "." only.
bool HostToUnicode(const char32_t* host, std::uint32_t count, char32_t* output,
                   std::uint32_t* room);

// Some code point is above 0x7F.
bool HasNonAscii(const char32_t* points, std::uint32_t count);

// The first four code points are ASCII and, lowered with tolower, "xn--".
bool HasAcePrefix(const char32_t* points);

// HasAcePrefix holds at some position (false for a null pointer or fewer than four).
bool ContainsAcePrefix(const char32_t* points, std::uint32_t count);

}  // namespace UrlNorm
