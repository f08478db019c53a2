/*
 * Checks how percent escapes in code-point text are decoded, kept or rewritten, from a single
 * escape up to a list of joined segments. The larger tests hold a table of inputs with their
 * expected results and run it through one loop, with Shown naming the row that fails. Tests that
 * decode or lower call UseStaticTables before anything else. Lowering and opaque transforms run on
 * the same rows, so a row shows what lowering changes and what it leaves alone. The segment tests
 * add the layer that picks the mode from the part kind and the flags.
 */
#include "netloom/source/url_normalizer/character_transform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "code_point_text.h"
#include "shown_text.h"
#include "static_tables.h"

namespace {

using UrlNorm::CodePointBuffer;
using UrlNorm::SegmentList;
using UrlNorm::TransformMode;
using UrlNorm::UrlPartKind;
using urlnorm_test::Shown;
using urlnorm_test::TextOf;
using urlnorm_test::ViewOf;

// Walks the whole table and compares it with a plain list of the reserved characters, so a change
// to either side shows up at the exact character.
TEST(ReservedEscapeTable, ZeroForTheReservedCharactersFromSpaceToClosingBracket)
{
    // The table covers 0x20 to 0x5D inclusive: 0x5D - 0x20 + 1 = 62 entries.
    ASSERT_EQ(UrlNorm::ReservedEscapeTable.size(), 62u);
    const char* const reserved = " !$'()*+,/:;@[]";
    for (unsigned c = 0x20; c <= 0x5D; ++c) {
        // strchr would also find the terminating zero, but c starts at 0x20 and so never matches
        // it.
        const bool is_reserved = std::strchr(reserved, static_cast<int>(c)) != nullptr;
        // The index is the character less 0x20: "/" (0x2F) is entry 15 and must be 0, "A" (0x41)
        // is entry 33 and must be 1.
        EXPECT_EQ(UrlNorm::ReservedEscapeTable[c - 0x20], is_reserved ? 0 : 1) << char(c);
    }
}

// The length argument, not the end of the literal, decides how much text may be read. Digits count
// in both cases, and text after the two digits is ignored.
TEST(DecodeEscape, PercentAndTwoHexadecimalDigitsInsideTheAvailableText)
{
    urlnorm_test::UseStaticTables();
    unsigned char byte = 0;
    EXPECT_TRUE(UrlNorm::DecodeEscape(U"%4a", 3, byte));
    EXPECT_EQ(byte, 0x4A);
    EXPECT_TRUE(UrlNorm::DecodeEscape(U"%FFx", 4, byte));
    EXPECT_EQ(byte, 0xFF);
    // The second digit is there in memory but lies outside the two available characters, so the
    // escape counts as cut off.
    EXPECT_FALSE(UrlNorm::DecodeEscape(U"%4a", 2, byte));
    EXPECT_FALSE(UrlNorm::DecodeEscape(U"%4g", 3, byte));
    EXPECT_FALSE(UrlNorm::DecodeEscape(U"x41", 3, byte));
    // A code point whose low byte is a digit is no digit.
    const char32_t wide_digit[] = {U'%', 0x134, U'1'};
    // 0x134 cut down to a byte is 0x34, the digit "4"; code that narrowed before testing would
    // read this as "%41" and succeed.
    EXPECT_FALSE(UrlNorm::DecodeEscape(wide_digit, 3, byte));
}

// Covers one call at the start of a text. The consumed count matters on refusal too: it tells how
// many characters belong together and are to stay as they are.
TEST(DecodeUtf8Escapes, DecodesWhatMayStandForItselfAndConsumesWhatStaysEncoded)
{
    urlnorm_test::UseStaticTables();
    // The unit has a meaning only in rows with decoded set; the 0 in the other rows is a filler
    // that is not compared.
    struct Case {
        std::u32string text;
        bool keep_reserved;
        bool decoded;
        std::uint32_t consumed;
        std::uint16_t unit;
    };
    // Each escape is three characters, so a complete sequence of n bytes consumes 3n. For
    // "%E2%82%AC" the payload bits are 2, 2 and 0x2C, and 0x2000 + 0x80 + 0x2C gives 0x20AC with 9
    // consumed. "%C3ab" needs 6 characters but has 5, so all 5 are consumed.
    const Case cases[] = {
        {U"%41", false, true, 3, 'A'},
        {U"%7e", true, true, 3, '~'},
        // Above 0x5D nothing is reserved.
        {U"%5E", true, true, 3, '^'},
        {U"%20", false, true, 3, ' '},
        {U"%20", true, false, 3, 0},
        {U"%2F", false, true, 3, '/'},
        {U"%2F", true, false, 3, 0},
        {U"%2D", true, true, 3, '-'},
        // The characters of escapes, parameters and fragments always stay encoded.
        {U"%23", false, false, 3, 0},
        {U"%25", false, false, 3, 0},
        {U"%26", false, false, 3, 0},
        {U"%3D", false, false, 3, 0},
        {U"%3F", false, false, 3, 0},
        {U"%00", false, false, 3, 0},
        {U"%1F", false, false, 3, 0},
        {U"%7F", false, false, 3, 0},
        // No escape: one character.
        {U"%4", false, false, 1, 0},
        {U"%zz", false, false, 1, 0},
        {U"%C3%A9", false, true, 6, 0xE9},
        {U"%c3%89", true, true, 6, 0xC9},
        {U"%E2%82%AC", false, true, 9, 0x20AC},
        {U"%C2%A0", false, true, 6, 0xA0},
        {U"%E0%A0%80", false, true, 9, 0x800},
        {U"%EF%BF%BD", false, true, 9, 0xFFFD},
        // Four bytes stay encoded, whole.
        {U"%F0%9F%98%80", false, false, 12, 0},
        // Cut off by the end: the rest of the text.
        {U"%C3", false, false, 3, 0},
        {U"%C3ab", false, false, 5, 0},
        {U"%F0%9F%98", false, false, 9, 0},
        // A following escape that is no continuation byte: the whole run.
        {U"%C3%41", false, false, 6, 0},
        {U"%E2%82%41", false, false, 9, 0},
        {U"%E2%82x41", false, false, 9, 0},
        // No lead byte.
        {U"%80", false, false, 3, 0},
        {U"%BF%BF", false, false, 3, 0},
        {U"%F8%80%80%80%80", false, false, 3, 0},
        // Overlong forms and surrogates stay encoded: "/", "#" and "?" in disguise.
        {U"%C0%AF", false, false, 6, 0},
        {U"%C0%A3", false, false, 6, 0},
        {U"%C1%BF", false, false, 6, 0},
        {U"%E0%80%AF", false, false, 9, 0},
        {U"%E0%9F%BF", false, false, 9, 0},
        {U"%ED%A0%80", false, false, 9, 0},
        {U"%ED%BF%BF", false, false, 9, 0},
        // So do the characters that the module refuses, as the control bytes do: C1 controls,
        // bidirectional controls, separators and noncharacters.
        {U"%C2%80", false, false, 6, 0},
        {U"%C2%9F", false, false, 6, 0},
        {U"%D8%9C", false, false, 6, 0},
        {U"%E2%80%8F", false, false, 9, 0},
        {U"%E2%80%AE", false, false, 9, 0},
        {U"%E2%81%A6", false, false, 9, 0},
        {U"%E2%80%A8", false, false, 9, 0},
        {U"%EF%B7%90", false, false, 9, 0},
        {U"%EF%BF%BE", false, false, 9, 0},
        {U"%EF%BF%BF", false, false, 9, 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a call that forgets to set the count on some path fails here.
        std::uint32_t consumed = 99;
        std::uint16_t unit = 0;
        const bool decoded =
            UrlNorm::DecodeUtf8Escapes(c.text.data(), static_cast<std::uint32_t>(c.text.size()),
                                       c.keep_reserved, consumed, unit);
        EXPECT_EQ(decoded, c.decoded) << Shown(c.text) << " keep reserved " << c.keep_reserved;
        EXPECT_EQ(consumed, c.consumed) << Shown(c.text);
        if (c.decoded) {
            EXPECT_EQ(unit, c.unit) << Shown(c.text);
        }
    }
}

// One input with the settings for both transforms: lowered is the result expected from
// LowerCaseTransform, opaque the one from OpaqueTransform.
struct TransformCase {
    std::u32string text;
    TransformMode mode;
    bool decode;
    bool keep_reserved;
    std::u32string lowered;
    std::u32string opaque;
};

// The mode rules act on "+" and space as they stand in the input, while a space that comes out of
// an escape is written as it is.
TEST(CharacterTransform, LowersOrCopiesDecodesAndWritesPlusAndSpaceByTheMode)
{
    urlnorm_test::UseStaticTables();
    constexpr TransformMode kKeep = TransformMode::kKeep;
    constexpr TransformMode kPlus = TransformMode::kPlusAsSpace;
    constexpr TransformMode kEscape = TransformMode::kSpaceAsEscape;
    // In "?A+B%20C" with kEscape and decoding, "+" becomes "%20" and the escape becomes a space,
    // giving "?a%20b c". With reserved characters kept, the escape stays as well: "?a%20b%20c".
    // Lowering also reaches the hexadecimal digits of an escape that stays, so "%2F" turns into
    // "%2f".
    const TransformCase cases[] = {
        {U"?A+B%20C", kPlus, true, false, U"?a b c", U"?A B C"},
        // The decoded space is not escaped again.
        {U"?A+B%20C", kEscape, true, false, U"?a%20b c", U"?A%20B C"},
        {U"?A+B%20C", kKeep, true, false, U"?a+b c", U"?A+B C"},
        {U"?A+B%20C", kEscape, true, true, U"?a%20b%20c", U"?A%20B%20C"},
        {U"a b+", kEscape, false, false, U"a%20b%20", U"a%20b%20"},
        {U"a b+", kPlus, false, false, U"a b ", U"a b "},
        {U"/A%2FB", kKeep, true, true, U"/a%2fb", U"/A%2FB"},
        {U"/A%2FB", kKeep, true, false, U"/a/b", U"/A/B"},
        {U"%23%25%26%3D%3F", kKeep, true, false, U"%23%25%26%3d%3f", U"%23%25%26%3D%3F"},
        {U"%C3%A9%c3%89", kKeep, true, false, U"\u00E9\u00E9", U"\u00E9\u00C9"},
        {U"%E2%82%AC", kKeep, true, false, U"\u20AC", U"\u20AC"},
        {U"X%F0%9F%98%80", kKeep, true, false, U"x%f0%9f%98%80", U"X%F0%9F%98%80"},
        {U"A%C3", kKeep, true, false, U"a%c3", U"A%C3"},
        {U"%C3%41", kKeep, true, false, U"%c3%41", U"%C3%41"},
        {U"%C0%AF%C0%A3x", kKeep, true, false, U"%c0%af%c0%a3x", U"%C0%AF%C0%A3x"},
        // Without decoding only the letters change.
        {U"A%41%C3%A9", kKeep, false, false, U"a%41%c3%a9", U"A%41%C3%A9"},
        // Letters beyond ASCII, in the table and beyond it.
        {U"\u00C9\u0416\uFF21\U00010400", kKeep, false, false, U"\u00E9\u0436\uFF41\U00010428",
         U"\u00C9\u0416\uFF21\U00010400"},
    };
    for (const TransformCase& c : cases) {
        CodePointBuffer lowered;
        // The mark must still be in front afterwards: the transform appends to the buffer and does
        // not replace what it holds.
        lowered.push_back(U'<');
        ASSERT_TRUE(UrlNorm::LowerCaseTransform(ViewOf(c.text), lowered, c.mode, c.decode,
                                                c.keep_reserved));
        EXPECT_EQ(TextOf(lowered), U"<" + c.lowered) << Shown(c.text);
        CodePointBuffer opaque;
        ASSERT_TRUE(UrlNorm::OpaqueTransform(ViewOf(c.text), opaque, c.mode, c.decode,
                                             c.keep_reserved));
        EXPECT_EQ(TextOf(opaque), c.opaque) << Shown(c.text);
    }
    // Text without a pointer or without a length is refused, and neither refused call may leave
    // anything in the buffer.
    CodePointBuffer out;
    EXPECT_FALSE(UrlNorm::LowerCaseTransform({nullptr, 3}, out, kKeep, true, false));
    EXPECT_FALSE(UrlNorm::OpaqueTransform({U"a", 0}, out, kKeep, true, false));
    EXPECT_TRUE(out.empty());
}

// Runs TransformSegments on a buffer that already holds a mark. None of the expected texts has the
// mark, so unlike the single transforms this call replaces the old content, and on failure it must
// leave the buffer empty.
std::u32string TransformedSegments(const SegmentList& segments, UrlPartKind kind,
                                   UrlNorm::NormalizationFlags flags, bool decode)
{
    CodePointBuffer out;
    out.push_back(U'!');
    if (!UrlNorm::TransformSegments(segments, kind, flags, decode, out)) {
        EXPECT_TRUE(out.empty());
        // A text of its own for failure, so that it can't be mistaken for an empty result.
        return U"(false)";
    }
    return TextOf(out);
}

// Goes through the combinations of part kind, flags and decode switch with the same two segments,
// so that a difference in the result comes from the settings alone.
TEST(TransformSegments, JoinsTheSegmentsWithTheModeOfAPathOrQuery)
{
    urlnorm_test::UseStaticTables();
    using namespace UrlNorm;
    // "%42" is "B". With decoding and PlusAsSpace this segment becomes "/a b": "+" turns into a
    // space and the decoded letter is lowered too.
    const std::u32string first = U"/A+%42";
    const std::u32string second = U"/C d";
    // The list holds views into the two strings, so both must outlive it and stay unchanged.
    SegmentList segments;
    segments.push_back(ViewOf(first));
    segments.push_back(ViewOf(second));
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::Path, DecodeEscapes | PlusAsSpace, true),
              U"/a b/c d");
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::Query, DecodeEscapes | SpaceAsEscape,
                                  true),
              U"/a%20b/c%20d");
    // PlusAsSpace wins over SpaceAsEscape.
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::Query,
                                  DecodeEscapes | PlusAsSpace | SpaceAsEscape, true),
              U"/a b/c d");
    // Other parts keep "+" and space, and nothing is decoded without both switches.
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::User, DecodeEscapes | SpaceAsEscape,
                                  true),
              U"/a+b/c d");
    // PlusAsSpace has no effect here: without DecodeEscapes in the flags, "+" stays along with the
    // escape.
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::Path, PlusAsSpace, true),
              U"/a+%42/c d");
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::Path, DecodeEscapes | PlusAsSpace, false),
              U"/a+%42/c d");
    // Opaque keeps the capitals, yet "%42" is still decoded and "+" stays because no flag asks for
    // a space.
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::Path, DecodeEscapes | Opaque, true),
              U"/A+B/C d");
    // A slash is reserved, so KeepReservedEscapes leaves it encoded; the path is still lowered,
    // which changes the digit F.
    const std::u32string slash = U"%2F";
    SegmentList escaped;
    escaped.push_back(ViewOf(slash));
    EXPECT_EQ(TransformedSegments(escaped, UrlPartKind::Path, DecodeEscapes | KeepReservedEscapes,
                                  true),
              U"%2f");

    EXPECT_EQ(TransformedSegments(SegmentList(), UrlPartKind::Path, DecodeEscapes, true),
              U"(false)");
    // One segment lacks the pointer, the other the length; a list made up of such segments gives
    // no text and counts as a failure, like the empty list.
    SegmentList without_text;
    without_text.push_back({nullptr, 4});
    without_text.push_back({first.data(), 0});
    EXPECT_EQ(TransformedSegments(without_text, UrlPartKind::Path, DecodeEscapes, true),
              U"(false)");
    // A segment that cannot be transformed fails the whole list.
    segments.push_back({second.data(), 0});
    // The two good segments come first, so the text already made from them must be thrown away;
    // the helper checks that the buffer is empty.
    EXPECT_EQ(TransformedSegments(segments, UrlPartKind::Path, DecodeEscapes, true), U"(false)");
}

// Two segments of 10 code points make 20, and the next power of two is 32. Room that merely fitted
// the text would show as 20.
TEST(TransformSegments, ReservesThePowerOfTwoRoomOfAllSegmentsOnce)
{
    urlnorm_test::UseStaticTables();
    const std::u32string text = U"abcdefghij";
    SegmentList segments;
    segments.push_back(ViewOf(text));
    segments.push_back(ViewOf(text));
    CodePointBuffer out;
    ASSERT_TRUE(UrlNorm::TransformSegments(segments, UrlPartKind::Path, 0, true, out));
    EXPECT_EQ(out.size(), 20u);
    EXPECT_EQ(out.capacity(), 32u);
}

}  // namespace
