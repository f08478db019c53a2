/*
 * Checks the conversions between UCS-4 and UTF-8 in both directions with boundary values,
 * malformed input and tight buffers. EncodeAll and DecodeAll supply a buffer that is large enough
 * and cut it to the returned count, so a result of 0 shows up as an empty string. Tests about room
 * or null pointers call the converters directly, because there the capacity or the pointer is the
 * subject. A return of 0 stands for a failure as well as for an empty result, and a null output
 * asks for a count.
 */
#include "um/utf_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string EncodeAll(const std::u32string& input, unsigned flags)
{
    // No code point takes more than six bytes, so lack of room is never why a result is empty; the
    // extra byte keeps the capacity above zero for an empty input.
    std::string out(6 * input.size() + 1, '\0');
    out.resize(um::UCS4ToUTF8(input.data(), input.size(), out.data(), out.size(), flags));
    return out;
}

std::u32string DecodeAll(const std::string& input, unsigned flags)
{
    // Each decoded value uses up at least one byte, so the byte count bounds the number of code
    // points.
    std::u32string out(input.size() + 1, U'\0');
    out.resize(um::UTF8ToUCS4(input.data(), input.size(), out.data(), out.size(), flags));
    return out;
}

TEST(UmUtfConversionTest, EncodesSequencesOfOneToSixBytes)
{
    struct Case {
        char32_t value;
        std::string bytes;
    };
    // The values sit on both sides of each length limit. 0x7FF fills the 11 payload bits of two
    // bytes, 0xC0 | 0x1F = 0xDF and 0x80 | 0x3F = 0xBF, so 0x800 is the first to need three. The
    // zero needs an explicit length, because a string built from the literal would end before it.
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFEFF, "\xEF\xBB\xBF"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xF4\x90\x80\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        const std::u32string input(1, c.value);
        EXPECT_EQ(EncodeAll(input, 0), c.bytes) << std::hex << c.value;
        char out[8];
        EXPECT_EQ(um::UCS4ToUTF8Strict(&c.value, 1, out, sizeof out), c.bytes.size()) << std::hex << c.value;
        EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes);
        // Counting without an output, and back.
        EXPECT_EQ(um::UCS4ToUTF8Strict(&c.value, 1, nullptr, 0), c.bytes.size());
        EXPECT_EQ(DecodeAll(c.bytes, 0), input) << std::hex << c.value;
    }
}

TEST(UmUtfConversionTest, SurrogatesAndNegativeValuesFailOrAreSkippedWhenLenient)
{
    // The first and last surrogate, then two values with the top bit set, which are negative as
    // signed 32-bit numbers.
    for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x80000000u},
                               char32_t{0xFFFFFFFFu}}) {
        // The good neighbours show that a strict call returns 0 even after 'a' was acceptable, and
        // that a lenient one drops just the middle value.
        const std::u32string input{U'a', bad, U'b'};
        char out[32];
        EXPECT_EQ(um::UCS4ToUTF8Strict(input.data(), input.size(), out, sizeof out), 0u);
        EXPECT_EQ(um::UCS4ToUTF8Strict(input.data(), input.size(), nullptr, 0), 0u);
        EXPECT_EQ(EncodeAll(input, 0), "");
        EXPECT_EQ(EncodeAll(input, um::UTFLenient), "ab") << std::hex << bad;
        EXPECT_EQ(um::ToUTF8(input), "");
    }
}

TEST(UmUtfConversionTest, TheEncoderDropsTheByteOrderMarkOnlyWhenAsked)
{
    const std::u32string input{0xFEFF, U'x'};
    EXPECT_EQ(EncodeAll(input, 0), "\xEF\xBB\xBFx");
    EXPECT_EQ(EncodeAll(input, um::UTFDropByteOrderMark), "x");
    EXPECT_EQ(um::ToUTF8(input), "\xEF\xBB\xBFx");
}

TEST(UmUtfConversionTest, EncodingFailsWithoutRoomOrInput)
{
    // One byte for 'a' and two for U+00E9 make three: a capacity of 2 gives 0 rather than a
    // partial count of 1, and 3 is an exact fit.
    const std::u32string input = U"a\u00e9";
    char out[3];
    EXPECT_EQ(um::UCS4ToUTF8(input.data(), input.size(), out, 2, 0), 0u);
    EXPECT_EQ(um::UCS4ToUTF8(input.data(), input.size(), out, 3, 0), 3u);
    // A capacity of 0 with a real buffer is a failure, not a request to count.
    EXPECT_EQ(um::UCS4ToUTF8(input.data(), input.size(), out, 0, 0), 0u);
    EXPECT_EQ(um::UCS4ToUTF8(input.data(), 0, out, 3, 0), 0u);
    EXPECT_EQ(um::UCS4ToUTF8(nullptr, 2, out, 3, 0), 0u);
    EXPECT_EQ(um::UCS4ToUTF8Strict(input.data(), input.size(), out, 2), 0u);
    EXPECT_EQ(um::UCS4ToUTF8Strict(nullptr, 2, nullptr, 0), 0u);
    EXPECT_EQ(um::ToUTF8(U""), "");
}

TEST(UmUtfConversionTest, DecodesStrictlyOrLeniently)
{
    struct Case {
        std::string bytes;
        unsigned flags;
        std::u32string decoded;  // empty: the result is 0
    };
    // Lenient decoding keeps the payload bits of an overlong or large lead: C1 81 gives 1 << 6 | 1
    // = 0x41, and F5 80 80 80 gives 5 << 18 = 0x140000. The letter A is written as \x41 because a
    // plain A after a hex escape would be read as another digit of it.
    const Case cases[] = {
        {"abc", 0, U"abc"},
        {"\xEF\xBB\xBF", 0, std::u32string(1, 0xFEFF)},
        {"\xEF\xBB\xBF", um::UTFDropByteOrderMark, U""},
        {"\xEF\xBB\xBFz", um::UTFDropByteOrderMark, U"z"},
        // Overlong leads are refused outright, and taken as they are when lenient.
        {"\xC0\x80", 0, U""},
        {"\xC0\x80", um::UTFLenient, std::u32string(1, U'\0')},
        {"\xC1\x81", um::UTFLenient, U"A"},
        {"\xF5\x80\x80\x80", 0, U""},
        {"\xF5\x80\x80\x80", um::UTFLenient, std::u32string(1, 0x140000)},
        // Bytes that start no sequence.
        {"\xFF\x41", 0, U""},
        {"\xFF\x41", um::UTFLenient, U"A"},
        {"\xFE\x41", 0, U""},
        {"\xFE\x41", um::UTFLenient, U"A"},
        {"\x80\x41", 0, U""},
        {"\x80\x41", um::UTFLenient, U"A"},
        // A cut-off sequence, and one whose next byte is no continuation: only the lead byte
        // is skipped.
        {"a\xC3", 0, U""},
        {"a\xC3", um::UTFLenient, U"a"},
        {"\xE2\x82", um::UTFLenient, U""},
        {"\xC3\x41", 0, U""},
        {"\xC3\x41", um::UTFLenient, U"A"},
        {"\xE2\xC3\xA9", um::UTFLenient, std::u32string(1, 0xE9)},
        // Encoded surrogates fail, or are dropped when lenient.
        {"\xED\xA0\x80", 0, U""},
        {"\xED\xA0\x80x", um::UTFLenient, U"x"},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0, std::u32string(1, 0x7FFFFFFF)},
    };
    for (const Case& c : cases) {
        // Eight places exceed the byte count of the longest case, so a 0 here never comes from
        // missing room.
        std::u32string out(8, U'\0');
        const std::size_t count = um::UTF8ToUCS4(c.bytes.data(), c.bytes.size(), out.data(), out.size(), c.flags);
        out.resize(count);
        EXPECT_EQ(out, c.decoded) << testing::PrintToString(c.bytes) << " flags " << c.flags;
    }
}

TEST(UmUtfConversionTest, DecodingWithoutAnOutputCountsTheCompleteSequences)
{
    // Sequences of 1, 2 and 4 bytes fill the 7 bytes, hence 3.
    EXPECT_EQ(um::UTF8ToUCS4("a\xC3\xA9\xF4\x8F\xBF\xBF", 7, nullptr, 0, 0), 3u);
    // Also the values that a buffer would not take.
    EXPECT_EQ(um::UTF8ToUCS4("\xEF\xBB\xBF\xED\xA0\x80", 6, nullptr, 0, um::UTFDropByteOrderMark), 2u);
    // Counting obeys the lenient flag too: the FF is skipped and only the 0x41 counts, while the
    // strict call gives up with 0.
    EXPECT_EQ(um::UTF8ToUCS4("\xFF\x41", 2, nullptr, 0, um::UTFLenient), 1u);
    EXPECT_EQ(um::UTF8ToUCS4("\xFF\x41", 2, nullptr, 0, 0), 0u);
}

TEST(UmUtfConversionTest, DecodingFailsWithoutRoomOrInput)
{
    char32_t out[2];
    // Three values for two places give 0, not the two that would fit.
    EXPECT_EQ(um::UTF8ToUCS4("abc", 3, out, 2, 0), 0u);
    EXPECT_EQ(um::UTF8ToUCS4("ab", 2, out, 2, 0), 2u);
    EXPECT_EQ(um::UTF8ToUCS4("ab", 2, out, 0, 0), 0u);
    EXPECT_EQ(um::UTF8ToUCS4("ab", 0, out, 2, 0), 0u);
    EXPECT_EQ(um::UTF8ToUCS4(nullptr, 2, out, 2, 0), 0u);
    // A dropped mark needs no room, but the check for room comes first.
    EXPECT_EQ(um::UTF8ToUCS4("ab\xEF\xBB\xBF", 5, out, 2, um::UTFDropByteOrderMark), 0u);
}

}  // namespace
