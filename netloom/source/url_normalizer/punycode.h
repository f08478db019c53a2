// The punycode codec of RFC 3492 (base 36, tmin 1, tmax 26, skew 38, damp 700, initial bias 72,
// initial n 0x80, delimiter "-"), with the optional mixed-case annotation of its appendix A. It
// works on caller buffers, allocates nothing and never writes past the room it is given.
#pragma once

#include <cstdint>

namespace Punycode {

enum Status : std::uint32_t {
    kSuccess = 0,
    kBadInput = 1,
    kBigOutput = 2,
    kOverflow = 3,
};

// Encodes `input_length` code points into at most *output_length characters (not
// zero-terminated) and sets *output_length to the number written; on failure it is left as it
// was. With `case_flags` (one byte per code point, non-zero for upper case) each basic code point
// is forced to that case and the last digit of each other one's delta carries it; without them
// basic code points are copied as they are.
Status Encode(std::uint32_t input_length, const char32_t* input, const unsigned char* case_flags,
              std::uint32_t* output_length, char* output);

// Decodes `input_length` characters into at most *output_length code points and sets
// *output_length to the number written; on failure it is left as it was. With `case_flags` (one
// byte per output code point) each flag tells whether the basic character, or the last digit of
// the delta, was an upper-case letter.
Status Decode(std::uint32_t input_length, const char* input, std::uint32_t* output_length,
              char32_t* output, unsigned char* case_flags);

}  // namespace Punycode
