// The host-name conversions of the resolvers: a name to its ASCII-compatible form, in which every
// label with characters outside ASCII is written "xn--" and its punycode, and back. Only the
// punycode step is done: no case folding, mapping or normalisation before encoding, no check of
// a decoded label. A string that cannot grow throws std::bad_alloc or std::length_error.
#pragma once

#include <string>

#include "orx/result_codes.h"

namespace Idn {

// Both may be given one string as input and output.

// Labels end at U+002E, U+3002, U+FF0E and U+FF61, each written as "."; `output` is cleared first.
// 0, eOutOfSpace for a label of more than 256 code points, eUnspecifiedError when its encoded
// form does not fit in 256 characters; on failure `output` keeps the labels converted before.
orx::result_t HostToAscii(const std::wstring& input, std::wstring& output);

// Labels end at U+002E; those of more than four characters that start with "xn--" in any case
// are decoded, all others stay as they are; `output` is cleared first. 0, eOutOfSpace for a
// label of more than 256 code points, eUnspecifiedError for one that is no valid punycode; on
// failure `output` keeps the labels converted before.
orx::result_t HostToUnicode(const std::wstring& input, std::wstring& output);

}  // namespace Idn
