// Conversions of the URL-mask library between UTF-8 and 32-bit code points (UCS-4). UTF-8 here
// is the older form with sequences of up to six bytes, so every value below 0x80000000 has an
// encoding. None of them throws: a failure is a result of 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace um {

// Bits of the flags argument.
enum UTFConversionFlags : unsigned {
    // Skip what is invalid instead of failing.
    UTFLenient = 1,
    // Drop the byte-order mark U+FEFF.
    UTFDropByteOrderMark = 2,
};

// Decodes `count` bytes into at most `capacity` code points; without an output (null) it
// counts every complete sequence instead. Returns the code points written or counted, 0 on
// failure (also when a non-null output has no room left for a value).
std::size_t UTF8ToUCS4(const char* input, std::size_t count, char32_t* output,
                       std::size_t capacity, unsigned flags);

// Encodes `count` code points into at most `size` bytes; without an output (null) it counts
// the bytes instead. Returns the bytes written or counted, 0 on failure. Surrogates and values
// from 0x80000000 on fail, or are skipped when lenient.
std::size_t UCS4ToUTF8(const char32_t* input, std::size_t count, char* output, std::size_t size,
                       unsigned flags);

// UCS4ToUTF8 without flags: every surrogate and value from 0x80000000 on fails.
std::size_t UCS4ToUTF8Strict(const char32_t* input, std::size_t count, char* output,
                             std::size_t size);

// The UTF-8 form of `text`; empty when it cannot be encoded.
std::string ToUTF8(const std::u32string& text);

}  // namespace um
