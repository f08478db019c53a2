/*
 * Checks the text conversions and number formatting of orx::text, mainly with tables of input,
 * expected result code and expected output. Small adapters turn standard strings into the pointer
 * ranges the converters take, and the Hex overloads turn both sides of a comparison into digits,
 * so a mismatch prints readable values. Many outputs start with known text such as "kept", which
 * shows both where writing begins and that a failed call changes nothing. The decoders differ in
 * what they do with malformed input, so the same bytes can have different expected results from
 * one table to the next. The locale tests switch LC_CTYPE through ScopedCtype, which restores it
 * for the tests that run later.
 */
#include "orx/text_conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <iterator>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "orx/vector.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/text.h"

namespace {

using orx::string8_t;
using orx::string_t;
using orx::text::Alignment;
using orx::text::FieldSpec;

using orx_test::Text;

// The loop variable is unsigned char because a signed char holding 0xC3 would be widened to a
// negative int and print as FFFFFFC3. The buffer fits two digits, the space and the terminating
// zero exactly, so the bytes C3 A9 become "C3 A9 ".
std::string Hex(const std::string& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

// Four digits, a space and the terminating zero fill the six-byte buffer exactly. A pair is shown
// as its two units, "D83D DE00 ", and a zero unit as "0000 ", so embedded zeros show up in a
// failure message.
std::string Hex(const std::u16string& units)
{
    std::string text;
    char digits[6];
    for (char16_t u : units) {
        std::snprintf(digits, sizeof digits, "%04X ", static_cast<unsigned>(u));
        text += digits;
    }
    return text;
}

// The end pointer comes from size(), not from a search for a zero, so a row may hold zero bytes
// and still be converted whole.
orx::result_t FromUtf8(const std::string& bytes, string_t& out, std::uint32_t index = 0)
{
    return orx::text::Utf8ToUtf16(bytes.data(), bytes.data() + bytes.size(), out, index);
}

// The counterpart of FromUtf8. Here index counts bytes of the output string, not UTF-16 units of
// the input.
orx::result_t ToUtf8(const std::u16string& units, string8_t& out, std::uint32_t index = 0)
{
    return orx::text::Utf16ToUtf8(units.data(), units.data() + units.size(), out, index);
}

// Sets LC_CTYPE for one test and puts the previous one back.
class ScopedCtype {
public:
    // With a null name setlocale only reports the current locale. The name is copied into a
    // std::string before the body switches, because the next setlocale call may overwrite the
    // storage the returned pointer refers to.
    explicit ScopedCtype(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr))
    {
        // A failed setlocale leaves the locale as it was. ADD_FAILURE marks the test as failed but
        // does not stop it, so on a machine without the locale further mismatches can follow this
        // message.
        if (!std::setlocale(LC_CTYPE, name))
            ADD_FAILURE() << "locale " << name << " is not installed";
    }
    // A copy would restore the locale a second time, at a moment that depends on its own lifetime.
    ScopedCtype(const ScopedCtype&) = delete;
    ScopedCtype& operator=(const ScopedCtype&) = delete;
    ~ScopedCtype() { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

// This decoder refuses a cut sequence, a stray continuation byte, a lead byte of F8 or more and a
// value above 0x10FFFF, yet it doesn't check the form of continuation bytes. The code-point
// decoder tested further down refuses the three lenient rows.
TEST(Utf8ToUtf16, Strict)
{
    constexpr orx::result_t kOk = orx::sOk;
    constexpr orx::result_t kBad = orx::eInvalidArg;
    struct Case {
        std::string bytes;
        orx::result_t result;
        std::u16string units;
    };
    // F0 9F 98 80 decodes to 0x1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D give
    // D83D and whose lower ten bits 0x200 give DE00. In the lenient row C3 41, the lead byte gives
    // 3 and the 'A' gives 0x41 & 0x3F = 1, so the result is 3 * 64 + 1 = 0xC1. F4 90 80 80 comes
    // to 0x110000, one past the last code point.
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", kOk, u"\xD83D\xDE00"},
        {"\xC3", kBad, u""},
        {"A\xC3\xA9", kOk, u"A\u00E9"},
        {"\xE2\x82\xAC", kOk, u"\u20AC"},
        {"\xF4\x8F\xBF\xBF", kOk, u"\xDBFF\xDFFF"},
        {std::string("\0", 1), kOk, std::u16string(1, u'\0')},
        {"", kOk, u""},
        // Accepted as they decode: an encoded surrogate, an overlong form, and a continuation
        // byte taken by its low bits only (the 'A' is swallowed).
        {"\xED\xA0\x80", kOk, u"\xD800"},
        {"\xC0\x80", kOk, std::u16string(1, u'\0')},
        {"\xC3\x41", kOk, u"\u00C1"},
        {"\x80", kBad, u""},
        {"A\xBF", kBad, u""},
        {"\xF8\x88\x80\x80\x80", kBad, u""},
        {"\xFF", kBad, u""},
        {"\xF4\x90\x80\x80", kBad, u""},  // above 0x10FFFF
        {"\xF0\x9F\x98", kBad, u""},
        {"\xE2\x82", kBad, u""},
    };
    for (const auto& c : cases) {
        // A fresh string for every row, so that a row which fails can be compared with "kept"
        // whatever the row before it wrote.
        string_t out(u"kept");
        EXPECT_EQ(FromUtf8(c.bytes, out), c.result) << Hex(c.bytes);
        EXPECT_EQ(Hex(Text(out)), Hex(c.result == kOk ? c.units : u"kept")) << Hex(c.bytes);
    }
}

// The index is where the converted text starts, and the new length is the index plus what was
// written. Old content behind that point is dropped, not merged.
TEST(TextConversion, TheResultIsWrittenFromTheIndexAndEndsTheString)
{
    string_t ten(u"0123456789");
    // Three units written from 2 give length 5, so the old digits from '5' on are gone although
    // the string was longer.
    ASSERT_EQ(FromUtf8("abc", ten, 2), orx::sOk);
    EXPECT_EQ(Text(ten), u"01abc");

    string_t short_text(u"ab");
    // The index lies two past the end of "ab", and the gap is filled with zero units. The expected
    // string needs its explicit length 5, since a plain literal would end at the first of those
    // zeros.
    ASSERT_EQ(FromUtf8("x", short_text, 4), orx::sOk);
    EXPECT_EQ(Text(short_text), std::u16string(u"ab\0\0x", 5));

    string_t replaced(u"old text");
    ASSERT_EQ(FromUtf8("new", replaced, 0), orx::sOk);
    EXPECT_EQ(Text(replaced), u"new");

    string8_t bytes("0123456789");
    // One UTF-16 unit becomes two bytes here, so the length is 2 + 2 = 4.
    ASSERT_EQ(ToUtf8(u"\u00E9", bytes, 2), orx::sOk);
    EXPECT_EQ(Text(bytes), "01\xC3\xA9");
}

// Running out of memory must be noticed before the old content is touched. Otherwise the units
// from index 2 on would already be overwritten when the call fails.
TEST(TextConversion, AStringThatCannotGrowKeepsItsContent)
{
    orx_test::CountingAllocator allocator;
    {
        string_t out(u"keep", &allocator);
        allocator.FailAllAllocs();
        EXPECT_EQ(FromUtf8("a text longer than the inline buffer", out, 2), orx::eOutOfMemory);
        EXPECT_EQ(Text(out), u"keep");

        // This string is built while allocations already fail, so its four characters have to fit
        // the inline buffer.
        string8_t bytes("keep", &allocator);
        EXPECT_EQ(ToUtf8(u"a text longer than the inline buffer", bytes, 0), orx::eOutOfMemory);
        EXPECT_EQ(Text(bytes), "keep");
    }
    // An index that would take the string past its longest length.
    string_t out(u"keep");
    // The length limit is reported with the same code as a failed allocation, not as an invalid
    // argument. Two units written from kMaxLength would end at kMaxLength + 2.
    EXPECT_EQ(FromUtf8("ab", out, string_t::kMaxLength), orx::eOutOfMemory);
    EXPECT_EQ(Text(out), u"keep");
}

using CodePoints = orx::vector_t<char32_t>;

// Copies into a standard string, which can be compared with U"" literals and passed to Hex.
std::u32string Points(const CodePoints& points)
{
    return std::u32string(points.begin(), points.end());
}

// No allocator is given, so tests that need allocations to fail build their vector themselves.
CodePoints PointsOf(const std::u32string& text)
{
    CodePoints points;
    points.append(text.begin(), text.end());
    return points;
}

// Code points are printed without leading zeros. The longest value has eight digits, which with
// the space and the zero takes ten of the twelve bytes.
std::string Hex(const std::u32string& points)
{
    std::string text;
    char digits[12];
    for (char32_t c : points) {
        std::snprintf(digits, sizeof digits, "%X ", static_cast<unsigned>(c));
        text += digits;
    }
    return text;
}

// Has no default for index, unlike FromUtf8, because it is passed to ExpectDecoded as a function
// pointer and must match the decode parameter exactly.
orx::result_t Utf8ToPoints(const std::string& bytes, CodePoints& out, std::uint32_t index)
{
    return orx::text::Utf8ToUtf32(bytes.data(), bytes.data() + bytes.size(), out, index);
}

// Same shape as Utf8ToPoints with UTF-16 input, so ExpectDecoded can run either one.
orx::result_t Utf16ToPoints(const std::u16string& units, CodePoints& out, std::uint32_t index)
{
    return orx::text::Utf16ToUtf32(units.data(), units.data() + units.size(), out, index);
}

// One row for ExpectDecoded. The template parameter hides the helper function Text inside both
// templates. Rows that expect an error leave points empty, and the range test below relies on that
// when it sizes its output.
template <class Text>
struct DecodeCase {
    Text text;
    orx::result_t result;
    std::u32string points;
};

// Each text decodes to its code points, or fails and leaves the vector as it was.
template <class Text, std::size_t N>
void ExpectDecoded(const DecodeCase<Text> (&cases)[N],
                   orx::result_t (*decode)(const Text&, CodePoints&, std::uint32_t))
{
    for (const auto& c : cases) {
        // Four code points are in place before decoding from index 0, so success has to replace
        // them all and failure has to leave all four.
        CodePoints out = PointsOf(U"kept");
        EXPECT_EQ(decode(c.text, out, 0), c.result) << Hex(c.text);
        EXPECT_EQ(Hex(Points(out)), Hex(c.result == orx::sOk ? c.points : U"kept"))
            << Hex(c.text);
    }
}

// Well-formed UTF-8 and what both decoders into code points make of it.
const DecodeCase<std::string> kWellFormedUtf8Cases[] = {
    {"A\xC3\xA9", orx::sOk, U"A\u00E9"},
    {"\xE2\x82\xAC", orx::sOk, U"\u20AC"},
    {"\xF0\x9F\x98\x80", orx::sOk, U"\U0001F600"},
    {"\xF4\x8F\xBF\xBF", orx::sOk, U"\U0010FFFF"},
    {"\xED\x9F\xBF\xEE\x80\x80", orx::sOk, U"\uD7FF\uE000"},
    {std::string("\0", 1), orx::sOk, std::u32string(1, U'\0')},
    {"", orx::sOk, U""},
    {"\xC3", orx::eInvalidArg, U""},
    {"abc\xC3", orx::eInvalidArg, U""},
    {"\x80", orx::eInvalidArg, U""},
    {"a\xBF" "b", orx::eInvalidArg, U""},
    {"\xC3\x41", orx::eInvalidArg, U""},
    {"\xE2\x82", orx::eInvalidArg, U""},
    {"\xE2\x82\xC0", orx::eInvalidArg, U""},
    {"\xF0\x9F\x98", orx::eInvalidArg, U""},
    {"\xF8\x88\x80\x80\x80", orx::eInvalidArg, U""},
    {"\xFF", orx::eInvalidArg, U""},
    // Above 0x10FFFF.
    {"\xF4\x90\x80\x80", orx::eInvalidArg, U""},
    {"\xF7\xBF\xBF\xBF", orx::eInvalidArg, U""},
    // Overlong forms: "/" and "#" written in two, three and four bytes, and a zero.
    {"\xC0\xAF", orx::eInvalidArg, U""},
    {"\xC0\xA3", orx::eInvalidArg, U""},
    {"\xC1\xBF", orx::eInvalidArg, U""},
    {"\xC0\x80", orx::eInvalidArg, U""},
    {"\xE0\x80\xAF", orx::eInvalidArg, U""},
    {"\xE0\x9F\xBF", orx::eInvalidArg, U""},
    {"\xF0\x80\x80\xAF", orx::eInvalidArg, U""},
    {"\xF0\x8F\xBF\xBF", orx::eInvalidArg, U""},
    // Encoded surrogates.
    {"\xED\xA0\x80", orx::eInvalidArg, U""},
    {"\xED\xBF\xBF", orx::eInvalidArg, U""},
};

// Stricter than Utf8ToUtf16: C3 41, C0 80 and ED A0 80 are accepted there and refused here,
// because continuation bytes, overlong forms and encoded surrogates are all checked. ED 9F BF and
// EE 80 80 are the code points on either side of the surrogate range and must still pass.
TEST(Utf8ToUtf32, OnlyWellFormedText) { ExpectDecoded(kWellFormedUtf8Cases, Utf8ToPoints); }

// Runs the same table through the form that writes into a caller's array. It takes the room as a
// count of code points and reports how many it wrote.
TEST(Utf8ToUtf32Range, DecodesAsTheVectorFormIntoTheRoomGiven)
{
    constexpr char32_t kGuard = U'#';
    for (const auto& c : kWellFormedUtf8Cases) {
        const char* begin = c.text.data();
        const char* end = begin + c.text.size();
        // For a row that expects an error this is 0. "abc" followed by C3 must then give
        // eInvalidArg although there is no room even for the 'a', so malformed input is reported
        // ahead of missing space.
        const auto count = static_cast<std::uint32_t>(c.points.size());
        // One element more than the room passed to the call. If the guard in it changes, the
        // decoder wrote past its room or added a terminating zero.
        std::u32string out(count + 1, kGuard);
        // A count that no row expects, so a call that succeeds without setting written can't pass.
        std::uint32_t written = 99;
        EXPECT_EQ(orx::text::Utf8ToUtf32Range(begin, end, out.data(), count, written), c.result)
            << Hex(c.text);
        // After malformed input neither written nor the array content is checked, so callers can't
        // count on either from this test.
        if (c.result != orx::sOk)
            continue;
        EXPECT_EQ(written, count) << Hex(c.text);
        EXPECT_EQ(Hex(out), Hex(c.points + kGuard)) << Hex(c.text);
        // With no code points, count - 1 below would wrap around to a huge room.
        if (count == 0)
            continue;
        // One code point too many: what fits is written, nothing past the room.
        std::u32string short_out(count, kGuard);
        // For A C3 A9 the room is 1: the 'A' is written, written becomes 1 and the second element
        // keeps its guard. Unlike the vector form, this one leaves partial output behind when it
        // fails.
        EXPECT_EQ(orx::text::Utf8ToUtf32Range(begin, end, short_out.data(), count - 1, written),
                  orx::eOutOfSpace)
            << Hex(c.text);
        EXPECT_EQ(written, count - 1) << Hex(c.text);
        EXPECT_EQ(Hex(short_out), Hex(c.points.substr(0, count - 1) + kGuard)) << Hex(c.text);
    }
}

// A high surrogate must be followed directly by a low one, while a low surrogate on its own passes
// through as its value. Utf16ToUtf8 is more lenient and also writes a lone high surrogate.
TEST(Utf16ToUtf32, PairsJoinAndLoneLowSurrogatesStay)
{
    constexpr orx::result_t kOk = orx::sOk;
    constexpr orx::result_t kBad = orx::eInvalidArg;
    // D83D DE00 joins as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. In D800 D800 DC00 the last two
    // units form a proper pair, but the first has no partner, so the whole text is refused. Lone
    // surrogates on the expected side are given as numbers because a universal character name
    // can't denote one.
    const DecodeCase<std::u16string> cases[] = {
        {u"a\u00E9", kOk, U"a\u00E9"},
        {u"\xD83D\xDE00", kOk, U"\U0001F600"},
        {u"\xD800\xDC00", kOk, U"\U00010000"},
        {u"\xDBFF\xDFFF", kOk, U"\U0010FFFF"},
        {u"\xDC00", kOk, std::u32string(1, 0xDC00)},
        {u"\xDFFF\xD800\xDC00", kOk, std::u32string{0xDFFF, 0x10000}},
        {u"", kOk, U""},
        {u"\xD800", kBad, U""},
        {u"a\xDBFF", kBad, U""},
        {u"\xD800" u"a", kBad, U""},
        {u"\xD800\xD800\xDC00", kBad, U""},
    };
    ExpectDecoded(cases, Utf16ToPoints);
}

// The vector forms follow the same index rule as the string forms: the final size is the index
// plus the number of code points decoded.
TEST(Utf8ToUtf32, WritesFromTheIndexAndSizesTheVectorExactly)
{
    for (bool utf16 : {false, true}) {
        // Both sources decode to the same two code points, so one set of expectations serves both
        // decoders.
        auto decode = [utf16](CodePoints& out, std::uint32_t index) {
            return utf16 ? Utf16ToPoints(u"x\u00E9", out, index)
                         : Utf8ToPoints("x\xC3\xA9", out, index);
        };
        CodePoints longer = PointsOf(U"012345");
        // Two code points from index 2 give size 4, and the old '4' and '5' are cut off.
        ASSERT_EQ(decode(longer, 2), orx::sOk);
        EXPECT_EQ(Points(longer), U"01x\u00E9");

        CodePoints shorter = PointsOf(U"ab");
        // Elements 2 and 3 lie between the old end and the index and must read as zero, not as
        // whatever the block held.
        ASSERT_EQ(decode(shorter, 4), orx::sOk);
        EXPECT_EQ(Points(shorter), std::u32string(U"ab\0\0x\u00E9", 6));

        CodePoints at_end = PointsOf(U"ab");
        // An index equal to the size is a plain append with no gap.
        ASSERT_EQ(decode(at_end, 2), orx::sOk);
        EXPECT_EQ(Points(at_end), U"abx\u00E9");

        // Nothing decoded: the vector is cut at the index.
        CodePoints emptied = PointsOf(U"abc");
        ASSERT_EQ(Utf8ToPoints("", emptied, 1), orx::sOk);
        EXPECT_EQ(Points(emptied), U"a");
    }
}

// As with the strings, a failed allocation must leave every element in place, including those from
// the index on that would have been overwritten.
TEST(Utf8ToUtf32, AVectorThatCannotGrowKeepsItsContent)
{
    orx_test::CountingAllocator allocator;
    {
        CodePoints out(&allocator);
        // Gives the vector a block for its three elements before allocations start to fail. The
        // later success with "ab" from index 1 ends at size 3 again and reuses that block.
        out.append(3, U'k');
        allocator.FailAllAllocs();
        EXPECT_EQ(Utf8ToPoints("more than three", out, 1), orx::eOutOfMemory);
        EXPECT_EQ(Points(out), U"kkk");
        EXPECT_EQ(Utf16ToPoints(u"more than three", out, 1), orx::eOutOfMemory);
        EXPECT_EQ(Points(out), U"kkk");
        // What fits in the block needs no allocation.
        EXPECT_EQ(Utf8ToPoints("ab", out, 1), orx::sOk);
        EXPECT_EQ(Points(out), U"kab");
        allocator.FailAllocAt(0);
    }
    // The vector was destroyed at the end of the inner scope, so its block must be back even after
    // the two failed calls.
    EXPECT_EQ(allocator.live_blocks(), 0u);
    // An index that would take the vector past its largest size.
    CodePoints out = PointsOf(U"keep");
    EXPECT_EQ(Utf8ToPoints("ab", out, CodePoints::kMaxSize), orx::eOutOfMemory);
    EXPECT_EQ(Points(out), U"keep");
}

// This decoder has no result code and no end pointer for its output, so the caller must provide
// enough room. The count returned is the number of units written.
TEST(Utf8ToUtf16Replacing, BadInputBecomesQuestionMarks)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    // A four-byte sequence becomes a single '?', not a pair, and a run of three stray continuation
    // bytes also gives only one. In E2 82 41 the 'A' is taken as the third byte: 2 * 4096 + 2 * 64
    // + 1 = 0x2081, and reading goes on at 'B'.
    const Case cases[] = {
        {"\xF0\x9F\x98\x80" "A", u"?A"},
        {"\x80" "A", u"?A"},
        {"\x80\x80\x80" "A", u"?A"},
        {"\xFF" "A", u"?A"},
        {"\xFF", u"?"},
        {"A\xC3\xA9", u"A\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xC3\x41", u"\u00C1"},  // following bytes are not checked
        {"\xC3", u"?"},
        {"A\xE2\x82", u"A?"},
        {"\xE2\x82" "ABC", u"\u2081BC"},
        {"", u""},
    };
    for (const auto& c : cases) {
        // One unit per input byte is enough for every row here, and the extra element holds the
        // guard.
        std::vector<char16_t> out(c.bytes.size() + 1, u'#');
        const std::uint32_t written = orx::text::Utf8ToUtf16Replacing(
            c.bytes.data(), c.bytes.data() + c.bytes.size(), out.data());
        EXPECT_EQ(Hex(std::u16string(out.data(), written)), Hex(c.units)) << Hex(c.bytes);
        // The unit right after the text is untouched, so no terminating zero is written. A caller
        // that needs one has to add it at out[written].
        EXPECT_EQ(out[written], u'#') << Hex(c.bytes);
    }
}

// Only well-formed sequences decode; each byte that starts none is one U+FFFD, and the next
// byte is read afresh.
TEST(AppendUtf8WithReplacement, WellFormedSequencesOnlyEachBadByteOneReplacement)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    // The replacement count follows the bytes, not the sequences: E2 82 before "x" gives two
    // U+FFFD, and F4 90 80 80 gives four, since none of its bytes starts a valid sequence. After
    // C3 the 'A' is kept, whereas Utf8ToUtf16 would swallow it.
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"A\xC3\xA9", u"A\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"a\xFF" "b", u"a\xFFFD" "b"},
        {"cut \xC3", u"cut \xFFFD"},
        {"\xC3\x41", u"\xFFFD" "A"},
        {"\xE2\x82" "x", u"\xFFFD\xFFFD" "x"},
        {"\xC0\xAF", u"\xFFFD\xFFFD"},
        {"\xE0\x9F\xBF", u"\xFFFD\xFFFD\xFFFD"},
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        // The text already in the string must stay in front, as this function appends and takes no
        // index.
        string_t out(u"kept:");
        orx::text::AppendUtf8WithReplacement(c.bytes.data(), c.bytes.data() + c.bytes.size(), out);
        EXPECT_EQ(Hex(Text(out)), Hex(u"kept:" + c.units)) << Hex(c.bytes);
    }
}

// No input in this table is refused. A surrogate without its partner is encoded by its own value
// in three bytes, which strict UTF-8 decoders reject.
TEST(Utf16ToUtf8, JoinsPairsAndWritesLoneSurrogatesAsThemselves)
{
    struct Case {
        std::u16string units;
        std::string bytes;
    };
    // DE00 D83D is a pair in the wrong order, so each unit is written alone. The row from U+007F
    // to U+FFFF walks the borders between one, two and three bytes: 7F is the last single byte,
    // 0x7FF the last of two bytes and 0x800 the first of three.
    const Case cases[] = {
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xD800", "\xED\xA0\x80"},
        {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
        {u"\xD83D" "A", "\xED\xA0\xBD" "A"},
        {u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
        {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        string8_t out;
        ASSERT_EQ(ToUtf8(c.units, out), orx::sOk) << Hex(c.units);
        EXPECT_EQ(Hex(Text(out)), Hex(c.bytes)) << Hex(c.units);
    }
}

// The text mixes units that take one, two and three bytes with two surrogate pairs, the second
// being the last code point, 0x10FFFF.
TEST(Utf16ToUtf8, RoundTripsThroughTheStrictDecoder)
{
    const std::u16string text = u"Gr\u00FC\u00DFe \u20AC \xD83D\xDE00 \xDBFF\xDFFF end";
    string8_t bytes;
    ASSERT_EQ(ToUtf8(text, bytes), orx::sOk);
    string_t back;
    ASSERT_EQ(orx::text::Utf8ToUtf16(bytes.data(), bytes.data() + bytes.size(), back, 0),
              orx::sOk);
    EXPECT_EQ(Text(back), text);
}

// The range form always needs one unit more than the text, for the zero it appends. The rows rely
// on a 32-bit wchar_t, where U+1F600 is one wide character and 0x110000 can be stored.
TEST(WideToUtf16Range, NeedsRoomForTheTextAndItsZero)
{
    constexpr orx::result_t kOk = orx::sOk;
    struct Case {
        std::wstring wide;
        std::size_t units;
        std::uint32_t index;
        orx::result_t result;
        std::u16string written;  // what the array holds from the index on afterwards
    };
    // "abc" in three units stops after "ab", because the last place is kept for the zero, and that
    // place keeps its '#'. A pair is written whole or not at all, so two units stay "##". After an
    // error the units already written remain and no zero follows them, as "x###" shows.
    const Case cases[] = {
        {L"abc", 4, 0, kOk, std::u16string(u"abc\0", 4)},
        {L"abc", 3, 0, orx::eOutOfMemory, u"ab#"},
        {L"\U0001F600", 3, 0, kOk, std::u16string(u"\xD83D\xDE00\0", 3)},
        {L"\U0001F600", 2, 0, orx::eOutOfMemory, u"##"},
        {L"ab", 4, 1, kOk, std::u16string(u"ab\0", 3)},
        {L"", 1, 0, kOk, std::u16string(1, u'\0')},
        {L"a", 2, 2, orx::eOutOfMemory, u""},
        {L"a", 2, 5, orx::eOutOfMemory, u""},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), 4, 0, orx::eInvalidArg, u"####"},
        {std::wstring(1, static_cast<wchar_t>(-1)), 4, 0, orx::eInvalidArg, u"####"},
        {std::wstring(L"x") + static_cast<wchar_t>(0x110000), 4, 0, orx::eInvalidArg, u"x###"},
    };
    for (const auto& c : cases) {
        std::vector<char16_t> out(c.units, u'#');
        const auto result = orx::text::WideToUtf16Range(
            c.wide.data(), c.wide.data() + c.wide.size(), out.data(), out.data() + out.size(),
            c.index);
        EXPECT_EQ(result, c.result) << c.units << " units from " << c.index;
        // Clamped because the rows with index 5 in an array of 2 would otherwise form an iterator
        // past the end. Both out-of-range rows then compare an empty string.
        const std::size_t from = std::min<std::size_t>(c.index, out.size());
        EXPECT_EQ(Hex(std::u16string(out.begin() + from, out.end())), Hex(c.written))
            << c.units << " units from " << c.index;
    }
}

// The array form takes its size from the argument's type, so the caller passes no end pointer.
TEST(WideToUtf16Array, ConvertsIntoAFixedArray)
{
    static const wchar_t kText[] = L"Unknown result code";
    char16_t out[sizeof kText / sizeof kText[0]];
    // The literal's own zero is left out of the input since the function adds one. The 19
    // characters plus that zero fill the 20 units of out exactly, and passing the zero too would
    // be one unit too many.
    ASSERT_EQ(orx::text::WideToUtf16Array(std::begin(kText), std::end(kText) - 1, out),
              orx::sOk);
    EXPECT_EQ(std::u16string(out), u"Unknown result code");
    char16_t small[4];
    EXPECT_EQ(orx::text::WideToUtf16Array(std::begin(kText), std::end(kText) - 1, small),
              orx::eOutOfMemory);
}

// The string form follows the index rule of the UTF-8 converters, but counts units: one wide
// character above 0xFFFF adds two to the length.
TEST(WideToUtf16, WritesFromTheIndexAndSizesTheStringExactly)
{
    struct Case {
        std::u16string before;
        std::wstring wide;
        std::uint32_t index;
        std::u16string after;
    };
    const Case cases[] = {
        {u"", L"\U0001F600", 0, u"\xD83D\xDE00"},
        {u"0123456789", L"abc", 4, u"0123abc"},
        {u"ab", L"x", 4, std::u16string(u"ab\0\0x", 5)},
        {u"old text", L"", 0, u""},
        // Code points in the surrogate range are written as the units of their value.
        {u"", std::wstring{static_cast<wchar_t>(0xD800), L'a', static_cast<wchar_t>(0xDFFF)}, 0,
         u"\xD800" "a" u"\xDFFF"},
        {u"", L"\U0010FFFF\uFFFF", 0, u"\xDBFF\xDFFF\xFFFF"},
    };
    for (const auto& c : cases) {
        // The length is passed along so that the string is built from size() rather than from a
        // search for a zero.
        string_t out(c.before.data(), static_cast<std::uint32_t>(c.before.size()));
        ASSERT_EQ(orx::text::WideToUtf16(c.wide.data(), c.wide.data() + c.wide.size(), out,
                                         c.index),
                  orx::sOk);
        EXPECT_EQ(Hex(Text(out)), Hex(c.after)) << Hex(c.before) << " from " << c.index;
        EXPECT_EQ(out.data()[out.size()], u'\0') << "the terminating zero follows";
    }
}

// The bad value comes after two good ones, and still nothing is written from index 4 on. This
// differs from WideToUtf16Range, which leaves the units written before the error.
TEST(WideToUtf16, ACodePointAboveTheLastLeavesTheOutputUntouched)
{
    // Where wchar_t is signed, -1 is below 0x110000 in a signed comparison, so this value checks
    // that negative ones are refused as well.
    for (wchar_t bad : {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)}) {
        const std::wstring wide = std::wstring(L"ab") + bad;
        string_t out(u"0123456789");
        EXPECT_EQ(orx::text::WideToUtf16(wide.data(), wide.data() + wide.size(), out, 4),
                  orx::eInvalidArg);
        EXPECT_EQ(Text(out), u"0123456789");
    }
}

// This form returns the string itself and so has no result code: what WideToUtf16 reports as
// eInvalidArg arrives as std::bad_cast.
TEST(Utf16FromWString, ConvertsOrThrowsBadCast)
{
    EXPECT_EQ(Text(orx::text::Utf16FromWString(L"clsid = 27c14243")), u"clsid = 27c14243");
    EXPECT_EQ(Text(orx::text::Utf16FromWString(L"")), u"");
    const std::wstring bad(1, static_cast<wchar_t>(0x110000));
    EXPECT_THROW(orx::text::Utf16FromWString(bad), std::bad_cast);
}

// The expected bytes come from Utf16ToUtf8 rather than from literals, so the two encoders are held
// to the same output even for lone and reversed surrogates.
TEST(Utf16ToUtf8StdString, EncodesAsUtf16ToUtf8Does)
{
    const std::u16string samples[] = {
        u"", u"plain", u"Gr\u00FC\u00DFe \u20AC", u"\xD83D\xDE00", u"\xD800 lone", u"\xDE00\xD83D",
        std::u16string(u"zero\0inside", 11),
    };
    for (const auto& units : samples) {
        string8_t expected;
        ASSERT_EQ(ToUtf8(units, expected), orx::sOk);
        // There is no index parameter here. The old content must be replaced entirely, also by the
        // empty first sample.
        std::string out = "replaced";
        ASSERT_EQ(orx::text::Utf16ToUtf8StdString(units.data(), units.data() + units.size(), out),
                  orx::sOk);
        EXPECT_EQ(Hex(out), Hex(Text(expected))) << Hex(units);
    }
}

// The locale's own decoder is stricter than Utf8ToUtf16: the encoded surrogate ED A0 80 is refused
// here and accepted there. A zero byte inside the text is converted and doesn't end it.
TEST(LocalText, Utf8LocaleToUtf16)
{
    // Has to be a named object. A temporary would be destroyed at the end of the statement and the
    // table would run under the previous locale.
    ScopedCtype locale("C.UTF-8");
    struct Case {
        std::string bytes;
        orx::result_t result;
        std::u16string units;
    };
    const Case cases[] = {
        {"h\xC3\xA9", orx::sOk, u"h\u00E9"},
        {"\xF0\x9F\x98\x80", orx::sOk, u"\xD83D\xDE00"},
        {std::string("a\0b", 3), orx::sOk, std::u16string(u"a\0b", 3)},
        {"", orx::sOk, u""},
        {"ok\xFF", orx::eInvalidArg, u""},
        {"\xC3", orx::eInvalidArg, u""},
        {"\xED\xA0\x80", orx::eInvalidArg, u""},
    };
    for (const auto& c : cases) {
        string_t out(u"kept");
        EXPECT_EQ(orx::text::LocalToUtf16(c.bytes.data(), c.bytes.data() + c.bytes.size(), out, 0),
                  c.result)
            << Hex(c.bytes);
        EXPECT_EQ(Hex(Text(out)), Hex(c.result == orx::sOk ? c.units : u"kept")) << Hex(c.bytes);
    }
}

// A lone surrogate is an error here, while Utf16ToUtf8 would write it as three bytes. The "ok"
// before it must not reach the output.
TEST(LocalText, Utf16ToUtf8Locale)
{
    ScopedCtype locale("C.UTF-8");
    struct Case {
        std::u16string units;
        orx::result_t result;
        std::string bytes;
    };
    const Case cases[] = {
        {u"h\u00E9", orx::sOk, "h\xC3\xA9"},
        {u"\xD83D\xDE00", orx::sOk, "\xF0\x9F\x98\x80"},
        {std::u16string(u"a\0b", 3), orx::sOk, std::string("a\0b", 3)},
        {u"ok\xD800", orx::eInvalidArg, ""},
    };
    for (const auto& c : cases) {
        string8_t out("kept");
        EXPECT_EQ(orx::text::Utf16ToLocal(c.units.data(), c.units.data() + c.units.size(), out, 0),
                  c.result)
            << Hex(c.units);
        EXPECT_EQ(Hex(Text(out)), Hex(c.result == orx::sOk ? c.bytes : "kept")) << Hex(c.units);
    }
    string8_t appended("file: ");
    const std::u16string name = u"r\u00E9sum\u00E9";
    // Index 6 is the length of "file: ", so the name is appended behind it.
    ASSERT_EQ(orx::text::Utf16ToLocal(name.data(), name.data() + name.size(), appended, 6),
              orx::sOk);
    EXPECT_EQ(Text(appended), "file: r\xC3\xA9sum\xC3\xA9");
}

// Outside ASCII, the "C" locale refuses input in both directions instead of replacing it.
TEST(LocalText, TheCLocaleTakesOnlyAscii)
{
    ScopedCtype locale("C");
    string_t wide(u"kept");
    const std::string bytes = "caf\xE9";
    EXPECT_EQ(orx::text::LocalToUtf16(bytes.data(), bytes.data() + bytes.size(), wide, 0),
              orx::eInvalidArg);
    EXPECT_EQ(Text(wide), u"kept");
    // The end pointer stops before the byte E9, so the same buffer now converts, and "caf"
    // replaces the "kept" that survived the failure.
    EXPECT_EQ(orx::text::LocalToUtf16(bytes.data(), bytes.data() + 3, wide, 0), orx::sOk);
    EXPECT_EQ(Text(wide), u"caf");

    string8_t narrow("kept");
    const std::u16string units = u"caf\u00E9";
    EXPECT_EQ(orx::text::Utf16ToLocal(units.data(), units.data() + units.size(), narrow, 0),
              orx::eInvalidArg);
    EXPECT_EQ(Text(narrow), "kept");
}

// These forms return a new string and throw std::bad_cast where LocalToUtf16 returns eInvalidArg.
// A null pointer counts as empty text.
TEST(LocalText, ConstructingFormsThrowBadCast)
{
    ScopedCtype locale("C.UTF-8");
    EXPECT_EQ(Text(orx::text::Utf16FromLocal("h\xC3\xA9")), u"h\u00E9");
    EXPECT_EQ(Text(orx::text::Utf16FromLocal(nullptr)), u"");
    EXPECT_EQ(orx::text::Utf16FromLocal("x").allocator(), nullptr);
    EXPECT_THROW(orx::text::Utf16FromLocal("bad \xFF"), std::bad_cast);
    // A std::string carries its length, so the zero in the middle is kept: four bytes become three
    // units.
    EXPECT_EQ(Text(orx::text::Utf16FromStdString(std::string("a\0\xC3\xA9", 4))),
              std::u16string(u"a\0\u00E9", 3));
    EXPECT_THROW(orx::text::Utf16FromStdString("\xC3"), std::bad_cast);
}

// Fills a FieldSpec for the formatting tests. The fill parameter is one UTF-16 unit, so tests that
// need a larger fill character assign layout.fill afterwards.
FieldSpec Layout(std::uint32_t width, Alignment alignment, char16_t fill, std::uint32_t base = 10,
               bool show_base = false)
{
    FieldSpec layout;
    layout.width = width;
    layout.alignment = alignment;
    layout.fill = fill;
    layout.base = base;
    layout.show_base = show_base;
    return layout;
}

// The width covers prefix and body together: "0x" and "ff" take four places, so width 6 leaves two
// fills. Internal alignment puts them between prefix and body, and an alignment value outside the
// enumerators behaves like right alignment. A width of 4 or less adds nothing and never cuts the
// text.
TEST(AppendPadded, PadsWhereTheAlignmentSays)
{
    struct Case {
        FieldSpec layout;
        std::u16string text;
    };
    const Case cases[] = {
        {Layout(6, Alignment::kInternal, u'0'), u"0x00ff"},
        {Layout(6, Alignment::kRight, u'0'), u"000xff"},
        {Layout(6, Alignment::kLeft, u'0'), u"0xff00"},
        {Layout(6, static_cast<Alignment>(7), u'*'), u"**0xff"},
        {Layout(3, Alignment::kRight, u'0'), u"0xff"},
        {Layout(4, Alignment::kRight, u'0'), u"0xff"},
        {Layout(0, Alignment::kRight, u' '), u"0xff"},
    };
    for (const auto& c : cases) {
        string_t out(u"[");
        const std::uint32_t appended = orx::text::AppendPadded(c.layout, u"ff", u"0x", out);
        EXPECT_EQ(Text(out), u"[" + c.text);
        // The return value counts only what this call appended, so the '[' already in the string
        // is not included.
        EXPECT_EQ(appended, c.text.size());
    }
}

// 0x1F600 would take two UTF-16 units. The padding is left out altogether, so the field is 4 units
// long although the width asks for 6.
TEST(AppendPadded, AFillAboveTheBmpWritesNoPadding)
{
    FieldSpec layout = Layout(6, Alignment::kRight, u' ');
    layout.fill = 0x1F600;
    string_t out;
    EXPECT_EQ(orx::text::AppendPadded(layout, u"ff", u"0x", out), 4u);
    EXPECT_EQ(Text(out), u"0xff");
}

// The body is a view into the string that is being extended. When the string moves to a larger
// block the view would point into the old one, so the function has to cope with a body that
// overlaps its output.
TEST(AppendPadded, ABodyTakenFromTheStringItselfSurvivesTheGrowth)
{
    string_t out(u"abcdefghijklmnopqrst");  // an exact block: the field must move it
    // Covers "klmno", the five units from index 10. With three fills on the right they make up the
    // width of 8.
    const std::u16string_view body(out.data() + 10, 5);
    EXPECT_EQ(orx::text::AppendPadded(Layout(8, Alignment::kLeft, u'.'), body, {}, out), 8u);
    EXPECT_EQ(Text(out), u"abcdefghijklmnopqrstklmno...");
}

// The digit count varies from one up to the 32 binary digits of 0xFFFFFFFF, the longest case for
// this value type.
TEST(FormatUnsigned, DigitsPrefixesAndPadding)
{
    struct Case {
        std::uint32_t value;
        FieldSpec layout;
        std::u16string text;
    };
    // A base above 36 is treated as 36, so 36 is written "10" (1 * 36 + 0), and bases 0 and 1 are
    // treated as 10. Octal output has the prefix "0", even for zero, which gives "00". Base 10 has
    // no prefix even when show_base is set.
    const Case cases[] = {
        {0x1F, Layout(8, Alignment::kRight, u'0', 16), u"0000001f"},
        {0x6EF3329B, Layout(8, Alignment::kRight, u'0', 16), u"6ef3329b"},
        {0, Layout(0, Alignment::kRight, u' '), u"0"},
        {4294967295u, Layout(0, Alignment::kRight, u' '), u"4294967295"},
        {255, Layout(0, Alignment::kRight, u' ', 16, true), u"0xff"},
        {255, Layout(6, Alignment::kInternal, u'0', 16, true), u"0x00ff"},
        {8, Layout(0, Alignment::kRight, u' ', 8, true), u"010"},
        {0, Layout(0, Alignment::kRight, u' ', 8, true), u"00"},
        {42, Layout(0, Alignment::kRight, u' ', 10, true), u"42"},
        {0xFFFFFFFF, Layout(0, Alignment::kRight, u' ', 2), std::u16string(32, u'1')},
        {35, Layout(0, Alignment::kRight, u' ', 36), u"z"},
        {36, Layout(0, Alignment::kRight, u' ', 40), u"10"},  // a base above 36 is 36
        {123, Layout(0, Alignment::kRight, u' ', 0), u"123"},
        {123, Layout(0, Alignment::kRight, u' ', 1), u"123"},
        {7, Layout(3, Alignment::kLeft, u' '), u"7  "},
    };
    for (const auto& c : cases) {
        string_t out;
        EXPECT_EQ(orx::text::FormatUnsigned(c.value, c.layout, out), c.text.size());
        EXPECT_EQ(Text(out), c.text) << c.value << " in base " << c.layout.base;
    }
}

// Both functions append, so a label and a number can be built up in one string. The "0x" is part
// of the label here, which leaves the full width of 8 to the digits.
TEST(FormatUnsigned, BuildsTheInterfaceIdText)
{
    string_t out;
    orx::text::AppendPadded(Layout(0, Alignment::kRight, u' '), u"iid = 0x", {}, out);
    orx::text::FormatUnsigned(0x6EF3329B, Layout(8, Alignment::kRight, u'0', 16), out);
    EXPECT_EQ(Text(out), u"iid = 0x6ef3329b");
}

// The base is a separate argument and wins over layout.base: the first three rows carry 10 in the
// layout and still print hexadecimal. Whether a prefix appears is still taken from the layout's
// show_base.
TEST(AppendUnsigned, EightBitFieldsPadWhereTheAlignmentSays)
{
    struct Case {
        std::uint64_t value;
        std::uint32_t base;
        FieldSpec layout;
        std::string text;
    };
    const Case cases[] = {
        {255, 16, Layout(6, Alignment::kInternal, u'0', 10, true), "0x00ff"},
        {255, 16, Layout(6, Alignment::kRight, u'0', 10, true), "000xff"},
        {255, 16, Layout(6, Alignment::kLeft, u'0', 10, true), "0xff00"},
        {8, 8, Layout(0, Alignment::kRight, u' ', 10, true), "010"},
        {7, 10, Layout(4, Alignment::kRight, u'0'), "0007"},
        {12345, 10, Layout(4, Alignment::kRight, u'0'), "12345"},
        {0, 10, Layout(0, Alignment::kRight, u' '), "0"},
        {36, 40, Layout(0, Alignment::kRight, u' '), "10"},  // a base above 36 is 36
        {18446744073709551615u, 10, Layout(0, Alignment::kRight, u' '), "18446744073709551615"},
        {18446744073709551615u, 2, Layout(0, Alignment::kRight, u' '), std::string(64, '1')},
    };
    for (const auto& c : cases) {
        string8_t out("[");
        const std::uint32_t appended = orx::text::AppendUnsigned64(out, &c.layout, c.value, c.base);
        EXPECT_EQ(Text(out), "[" + c.text) << c.value;
        EXPECT_EQ(appended, c.text.size());
        // Values that fit 32 bits also go through AppendUnsigned, which must give the same text.
        // Larger ones would be cut by the cast.
        if (c.value <= 0xFFFFFFFFu) {
            string8_t narrow;
            orx::text::AppendUnsigned(narrow, &c.layout, static_cast<std::uint32_t>(c.value),
                                      c.base);
            EXPECT_EQ(Text(narrow), c.text);
        }
    }
}

// The layout asks for a base prefix, but the caller's "-" takes its place, so there is no "0x". 42
// is 2 * 16 + 10, hence "2a", and the returned 3 includes the prefix.
TEST(AppendUnsigned, ACallersPrefixReplacesTheBasePrefix)
{
    const FieldSpec layout = Layout(0, Alignment::kRight, u' ', 10, true);
    string8_t out;
    EXPECT_EQ(orx::text::AppendUnsigned(out, &layout, 42, 16, "-", 1), 3u);
    EXPECT_EQ(Text(out), "-2a");
}

// The return value is the number of bytes written, which is 0 when the fill has no single-byte
// form. No locale is set here, so the test depends on the ScopedCtype objects of other tests
// having put the previous one back.
TEST(AppendFill, OnlyFillsOfOneByteAreWritten)
{
    string8_t out;
    EXPECT_EQ(orx::text::AppendFill(out, 3, u'*'), 3u);
    // A fill of zero is an ordinary byte and is written, not taken as "no fill".
    EXPECT_EQ(orx::text::AppendFill(out, 2, 0), 2u);
    // No single byte stands for this character in the "C" locale.
    EXPECT_EQ(orx::text::AppendFill(out, 2, 0x1F600), 0u);
    EXPECT_EQ(Text(out), std::string("***\0\0", 5));

    FieldSpec layout = Layout(5, Alignment::kRight, u' ');
    layout.fill = 0x1F600;
    string8_t padded;
    // The same rule seen through a padded field: the fill can't be written, so only the two
    // characters of the body appear and 2 is returned instead of the width 5.
    EXPECT_EQ(orx::text::AppendPaddedNarrow(padded, &layout, "12", 2, "", 0), 2u);
    EXPECT_EQ(Text(padded), "12");
}

}  // namespace
