// The match codes that a mask text turns into: a byte, as a signed 8-bit value widened to 32
// bits (bytes 0x80 to 0xFF give -128 to -1), or a wildcard. As signed numbers every byte code
// comes before AnySequence, which comes before AnyChar.
#pragma once

#include <cstdint>
#include <vector>

namespace um {

enum MatchCode : std::int32_t {
    // '*': any run of bytes, the empty run included.
    AnySequence = 0x100000,
    // '?': exactly one byte.
    AnyChar = 0x100001,
};

constexpr bool IsByteCode(std::int32_t code)
{
    return code >= -128 && code <= 127;
}

// The codes of a mask text into `codes` (which it replaces): '*' and '?' are the wildcards, a
// '\' takes the byte after it literally (a '\' that ends the text is itself literal), and
// every other byte stands for itself.
void ToMatchCodes(const char* begin, const char* end, std::vector<std::int32_t>& codes);

}  // namespace um
