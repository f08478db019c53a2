/*
 * Converts text between UTF-8 bytes and 32-bit code points in both directions, keeping no state
 * between calls. Decoding takes a sequence's length from its lead byte, checks that the sequence
 * is whole and only then assembles its value; encoding takes the length from the value's range and
 * then writes that many bytes. Since 0 is also the result for empty input or when everything was
 * skipped, a caller cannot tell these from a failure by the result alone.
 */
#include "um/utf_conversion.h"

#include <cstdint>
#include <vector>

namespace um {
namespace {

constexpr bool IsSurrogate(char32_t value)
{
    return value >= 0xD800 && value <= 0xDFFF;
}

constexpr char32_t kByteOrderMark = 0xFEFF;

std::size_t EncodedLength(char32_t value)
{
    if (value < 0x80)
        return 1;
    if (value < 0x800)
        return 2;
    if (value < 0x10000)
        return 3;
    if (value < 0x200000)
        return 4;
    if (value < 0x4000000)
        return 5;
    return 6;
}

// Fills the sequence from its last byte back, six bits at a time, so that what remains of the
// value fits beside the lead bits. 0x20AC with length 3 gives 0xAC, then 0x82, then 0xE0 | 0x2 =
// 0xE2. `length` must come from EncodedLength for the same value.
void Encode(char32_t value, std::size_t length, char* out)
{
    static constexpr std::uint8_t kLeadBits[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (length == 1) {
        out[0] = static_cast<char>(value);
        return;
    }
    for (std::size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    out[0] = static_cast<char>(kLeadBits[length] | value);
}

// The length of the sequence that `lead` starts; 0 for a byte that starts none.
std::size_t SequenceLength(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    if ((lead & 0xFC) == 0xF8)
        return 5;
    if ((lead & 0xFE) == 0xFC)
        return 6;
    return 0;
}

// Lead bytes that a strict decoder refuses outright: the overlong two-byte leads and leads of
// values far beyond U+10FFFF.
constexpr bool IsRefusedLead(std::uint8_t lead)
{
    return lead == 0xC0 || lead == 0xC1 || lead == 0xF5 || lead == 0xFF;
}

bool IsCompleteSequence(const std::uint8_t* at, std::size_t length, std::size_t left)
{
    // Comes before the loop, which would otherwise read past the end of a sequence cut short by
    // the input.
    if (length == 0 || length > left)
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return false;
    }
    return true;
}

// Reverses Encode: E2 82 AC gives 0x2, then 0x82, then 0x20AC. Checks nothing itself, so
// IsCompleteSequence must have accepted the sequence first.
char32_t Decode(const std::uint8_t* at, std::size_t length)
{
    static constexpr std::uint8_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    char32_t value = at[0] & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (at[i] & 0x3F);
    return value;
}

}  // namespace

// Values stored before a failure stay in `output`, although the result is 0.
std::size_t UTF8ToUCS4(const char* input, std::size_t count, char32_t* output,
                       std::size_t capacity, unsigned flags)
{
    if (count == 0 || input == nullptr || (output != nullptr && capacity == 0))
        return 0;
    const bool lenient = (flags & UTFLenient) != 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input);
    std::size_t decoded = 0;
    std::size_t i = 0;
    while (i < count) {
        if (!lenient && IsRefusedLead(bytes[i]))
            return 0;
        const std::size_t length = SequenceLength(bytes[i]);
        if (!IsCompleteSequence(bytes + i, length, count - i)) {
            if (!lenient)
                return 0;
            // Steps over one byte only, so that a good sequence right after a broken one is kept:
            // in E2 41 the E2 is skipped and 41 is decoded.
            ++i;
            continue;
        }
        // Counting does not look at values, so surrogates and byte-order marks count too and the
        // count can exceed what a decoding call writes.
        if (output == nullptr) {
            ++decoded;
        } else {
            if (decoded == capacity)
                return 0;
            const char32_t value = Decode(bytes + i, length);
            if (IsSurrogate(value)) {
                if (!lenient)
                    return 0;
            } else if (!(value == kByteOrderMark && (flags & UTFDropByteOrderMark) != 0)) {
                output[decoded++] = value;
            }
        }
        i += length;
    }
    return decoded;
}

std::size_t UCS4ToUTF8(const char32_t* input, std::size_t count, char* output, std::size_t size,
                       unsigned flags)
{
    if (count == 0 || input == nullptr || (output != nullptr && size == 0))
        return 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t value = input[i];
        if (IsSurrogate(value) || (value & 0x80000000u) != 0) {
            if ((flags & UTFLenient) == 0)
                return 0;
            continue;
        }
        if (value == kByteOrderMark && (flags & UTFDropByteOrderMark) != 0)
            continue;
        const std::size_t length = EncodedLength(value);
        if (output != nullptr) {
            // `written` never exceeds `size` here, so the subtraction cannot wrap around.
            if (length > size - written)
                return 0;
            Encode(value, length, output + written);
        }
        written += length;
    }
    return written;
}

std::size_t UCS4ToUTF8Strict(const char32_t* input, std::size_t count, char* output,
                             std::size_t size)
{
    return UCS4ToUTF8(input, count, output, size, 0);
}

std::string ToUTF8(const std::u32string& text)
{
    // Six bytes is the longest encoding, so room never runs out.
    std::vector<char> buffer(6 * text.size() + 1);
    const std::size_t length =
        UCS4ToUTF8Strict(text.data(), text.size(), buffer.data(), buffer.size());
    return std::string(buffer.data(), length);
}

}  // namespace um
