/*
 * Checks the character, number, address, wildcard and case helpers of UrlNorm, which mostly take C
 * strings or a pointer with a length. Most tests walk a table of inputs and expected answers, and
 * those for schemes, IPv4 and wildcards run each row through both the 8-bit and the 32-bit
 * overload. Refused calls are checked for their returned code, for errno and for an untouched
 * buffer. Tests that lower letters outside ASCII switch the process-wide C locale for their own
 * scope, so they must not share the process with code that changes it at the same time.
 */
#include "netloom/source/url_normalizer/url_text_utilities.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>
#include <vector>

#include "shown_text.h"

namespace {

using urlnorm_test::Shown;

// The C library's character functions under a UTF-8 locale for one test.
class ScopedUtf8CLocale {
public:
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call, which follows at once in the body.
    ScopedUtf8CLocale() : previous_(std::setlocale(LC_ALL, nullptr))
    {
        EXPECT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    }
    // Runs on every way out of the test, so later tests find the locale they would have had.
    ~ScopedUtf8CLocale() { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

std::uint32_t Count(const std::u32string& text) { return static_cast<std::uint32_t>(text.size()); }

TEST(IsUrlChar, UnreservedAndSubDelimitersAndPercent)
{
    for (std::uint32_t c = 0; c < 0x100; ++c) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The bound at 0x80 makes the whole upper half of the byte range expected as refused,
        // Latin-1 letters included.
        const bool listed = c != 0 && c < 0x80 &&
                            std::string("-._~!$&'()*+,;=%").find(static_cast<char>(c)) !=
                                std::string::npos;
        EXPECT_EQ(UrlNorm::IsUrlChar(c), alnum || listed) << c;
    }
    EXPECT_FALSE(UrlNorm::IsUrlChar(0x1F600));
    // The low byte is 0x41, 'A': a check that cut the value down to a byte would accept it.
    EXPECT_FALSE(UrlNorm::IsUrlChar(0xFFFFFF41));
}

TEST(IsKnownScheme, HttpHttpsFtpFtpsInAnyCase)
{
    struct Case {
        std::u32string text;
        bool known;
    };
    // Near misses by one character at either end, plus a text of the right length with a wrong
    // first letter. U+0130 cut to a char is 0x30, so the 8-bit pass sees "0ttp", which is no
    // scheme either.
    const Case cases[] = {{U"HTTP", true},   {U"Ftps", true},    {U"https", true},
                          {U"ftp", true},    {U"http1", false},  {U"httpss", false},
                          {U"", false},      {U"htt", false},    {U"\u0130ttp", false},
                          {U"news", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(UrlNorm::IsKnownScheme(c.text.data(), Count(c.text)), c.known) << Shown(c.text);
        std::string bytes;
        for (char32_t point : c.text)
            bytes.push_back(static_cast<char>(point));
        EXPECT_EQ(UrlNorm::IsKnownScheme(bytes.data(), Count(c.text)), c.known) << Shown(c.text);
    }
    // The length claims four characters, so the null pointer has to be noticed before anything is
    // read.
    EXPECT_FALSE(UrlNorm::IsKnownScheme(static_cast<const char*>(nullptr), 4));
}

TEST(IntToText, DecimalSignedAndHexadecimalUnsigned)
{
    struct Case {
        std::int32_t value;
        std::uint32_t base;
        std::u32string text;
    };
    // Base 10 reads the value as signed, base 16 as its 32-bit pattern with a "0x" prefix and
    // capital digits, so -1 becomes 0xFFFFFFFF and never "-0x1".
    const Case cases[] = {
        {80, 10, U"80"},      {-5, 10, U"-5"},           {255, 16, U"0xFF"},
        {0, 16, U"0x0"},      {0, 10, U"0"},             {-1, 16, U"0xFFFFFFFF"},
        {INT32_MIN, 10, U"-2147483648"}, {INT32_MAX, 10, U"2147483647"},
    };
    for (const Case& c : cases) {
        // Twelve is the longest case: "-2147483648" has 11 characters and the closing zero is the
        // twelfth.
        char32_t out[12];
        EXPECT_EQ(UrlNorm::IntToText(c.value, out, 12, c.base), 0) << c.value;
        EXPECT_EQ(Shown(std::u32string(out)), Shown(c.text)) << c.value;
    }
}

TEST(IntToText, RefusesANullOutputAnotherBaseAndTooLittleRoom)
{
    // errno is zeroed before a refused call, so that a value left by an earlier one cannot pass
    // for this call's.
    errno = 0;
    EXPECT_EQ(UrlNorm::IntToText(80, nullptr, 12, 10), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    char32_t out[4] = {U'#', U'#', U'#', U'#'};
    errno = 0;
    // 80 in octal would be "120", which fits in four units with its zero, so only the base can be
    // the reason for the refusal.
    EXPECT_EQ(UrlNorm::IntToText(80, out, 4, 8), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    // "1234" and its zero need five.
    errno = 0;
    EXPECT_EQ(UrlNorm::IntToText(1234, out, 4, 10), ERANGE);
    EXPECT_EQ(errno, ERANGE);
    // Still the filler from the start: neither the refused base nor the lack of room wrote a
    // single unit.
    EXPECT_EQ(std::u32string(out, 4), U"####");
    // Three digits and the zero fill the four units exactly, the largest text this room takes.
    EXPECT_EQ(UrlNorm::IntToText(123, out, 4, 10), 0);
    EXPECT_EQ(std::u32string(out), U"123");
}

TEST(TextToInt, DecimalOrHexadecimalBetweenSpaces)
{
    struct Case {
        std::u32string text;
        std::int32_t value;
    };
    // Anything that is not wholly a number gives 0, as "4a", "1 2" and "0xg" do. A sign may be
    // followed by spaces but not by a hexadecimal number, so "-0x10" is 0. Values wrap to 32 bits:
    // 4294967297 is 2^32 + 1 and gives 1, and 0xFFFFFFFF gives -1. U+FF11, a full-width one, does
    // not count as a digit.
    const Case cases[] = {
        {U" 42 ", 42},  {U"0x1f", 31},   {U"0X1F", 31},  {U"0x", 0},    {U"- 7", -7},
        {U"-0x10", 0},  {U"4a", 0},      {U"+8", 8},     {U"08", 8},    {U"", 0},
        {U"   ", 0},    {U"-", 0},       {U"1 2", 0},    {U"0xg", 0},   {U"4294967297", 1},
        {U"0xFFFFFFFF", -1}, {U"-2147483648", INT32_MIN}, {U"\uFF11", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlNorm::TextToInt(c.text.c_str()), c.value) << Shown(c.text);
    EXPECT_EQ(UrlNorm::TextToInt(nullptr), 0);
}

TEST(Ipv4, ExactlyFourPartsOfOneToThreeDigits)
{
    struct Case {
        std::string text;
        bool address;
    };
    // Only the shape counts, not the range: 999 and 00 pass as parts, while 1234 fails for its
    // fourth digit. Trailing text, even one space, makes it no address.
    const Case cases[] = {{"1.2.3.4", true},    {"999.0.00.1", true}, {"1.2.3", false},
                          {"1.2.3.4.5", false}, {"1..2.3", false},    {"1.2.3.4x", false},
                          {"1234.1.1.1", false}, {".1.2.3", false},   {"1.2.3.", false},
                          {"", false},          {"1.2.3.4 ", false}};
    for (const Case& c : cases) {
        const std::u32string wide(c.text.begin(), c.text.end());
        // Each text is tried with its exact length and with -1, which reads up to the closing
        // zero; both must agree.
        for (std::int32_t length : {static_cast<std::int32_t>(c.text.size()), -1}) {
            EXPECT_EQ(UrlNorm::IsIpv4(c.text.c_str(), length), c.address) << c.text;
            EXPECT_EQ(UrlNorm::IsIpv4(wide.c_str(), length), c.address) << c.text;
        }
    }
    std::int32_t a = -1, b = -1, c = -1, d = -1;
    // Leading zeros do not turn a part octal: "00" is 0 and the parts come back as plain decimal
    // numbers.
    ASSERT_TRUE(UrlNorm::ParseIpv4("999.0.00.17", -1, a, b, c, d));
    EXPECT_EQ((std::vector<std::int32_t>{a, b, c, d}), (std::vector<std::int32_t>{999, 0, 0, 17}));
    ASSERT_TRUE(UrlNorm::ParseIpv4(U"10.20.30.40", -1, a, b, c, d));
    EXPECT_EQ((std::vector<std::int32_t>{a, b, c, d}), (std::vector<std::int32_t>{10, 20, 30, 40}));
    // The length given bounds the text; a failure writes nothing.
    EXPECT_TRUE(UrlNorm::IsIpv4("1.2.3.4.5", 7));
    EXPECT_FALSE(UrlNorm::ParseIpv4("1.2.3", -1, a, b, c, d));
    EXPECT_EQ(a, 10);
    EXPECT_FALSE(UrlNorm::IsIpv4(static_cast<const char*>(nullptr), -1));
    // Of the negative lengths -1 alone has a meaning; -2 is refused although the text is a good
    // address.
    EXPECT_FALSE(UrlNorm::IsIpv4("1.2.3.4", -2));
    EXPECT_FALSE(UrlNorm::IsIpv4("1.2.3.4", 0));
}

TEST(MatchWildcard, StarQuestionMarkEscapesAndTheSlashOption)
{
    struct Case {
        std::string pattern;
        std::string text;
        bool slash_ends;
        bool matches;
    };
    // The backslashes are doubled for C++: the pattern written "a\\*c" is a\*c and matches only a
    // literal star. With slash_ends a pattern that is used up also matches where the text goes on
    // with "/", so "srv" takes "srv/x" but not "srvx". Case counts, and a star may stand for
    // nothing.
    const Case cases[] = {
        {"*.test", "a.b.test", false, true},
        {"*.test", "a.b.tes", false, false},
        {"a?c", "abc", false, true},
        {"a?c", "ac", false, false},
        {"a\\*c", "a*c", false, true},
        {"a\\*c", "abc", false, false},
        {"a\\?c", "abc", false, false},
        {"a\\\\c", "a\\c", false, true},
        {"srv", "srv/x", true, true},
        {"srv", "srvx", true, false},
        {"srv", "srv/x", false, false},
        {"a*", "a", false, true},
        {"a**", "a", false, true},
        {"a\\*", "a", false, false},
        {"*", "", false, true},
        {"", "", false, true},
        {"", "x", false, false},
        {"A*", "abc", false, false},
        {"*b*d", "abcd", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlNorm::MatchWildcard(c.pattern.c_str(), c.text.c_str(), c.slash_ends),
                  c.matches)
            << c.pattern << " " << c.text;
        // Widening character by character is right here because every case is plain ASCII.
        const std::u32string pattern(c.pattern.begin(), c.pattern.end());
        const std::u32string text(c.text.begin(), c.text.end());
        EXPECT_EQ(UrlNorm::MatchWildcard(pattern.c_str(), text.c_str(), c.slash_ends), c.matches)
            << c.pattern << " " << c.text;
    }
    EXPECT_FALSE(UrlNorm::MatchWildcard(static_cast<const char*>(nullptr), "a", false));
    EXPECT_FALSE(UrlNorm::MatchWildcard("a", static_cast<const char*>(nullptr), false));
}

TEST(MatchWildcard, GivesUpAfterAThousandSteps)
{
    // One step per character: a literal match of 999 characters fits, of 1001 does not.
    const std::string fits(999, 'a');
    EXPECT_TRUE(UrlNorm::MatchWildcard(fits.c_str(), fits.c_str(), false));
    const std::string too_long(1001, 'a');
    EXPECT_FALSE(UrlNorm::MatchWildcard(too_long.c_str(), too_long.c_str(), false));
    const std::u32string wide(1001, U'a');
    EXPECT_FALSE(UrlNorm::MatchWildcard(wide.c_str(), wide.c_str(), false));
    // Backtracking that would take billions of steps ends within the same bound.
    const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*b";
    const std::string text(60, 'a');
    // The text has no 'b', so false is also the true answer; what is tested is that the call comes
    // back soon.
    EXPECT_FALSE(UrlNorm::MatchWildcard(pattern.c_str(), text.c_str(), false));
    // With the 'b' added there is a match, and it has to be found before the step limit runs out.
    EXPECT_TRUE(UrlNorm::MatchWildcard(pattern.c_str(), (text + "b").c_str(), false));
}

TEST(CompareNoCase, LowersBothSidesUpToTheCount)
{
    // The first difference after lowering decides: 'c' against 'd' gives -1. With a count of 2
    // that position is never reached and the texts are equal.
    EXPECT_EQ(UrlNorm::CompareNoCase(U"Abc", U"aBD", 3), -1);
    EXPECT_EQ(UrlNorm::CompareNoCase(U"Abc", U"aBD", 2), 0);
    EXPECT_EQ(UrlNorm::CompareNoCase(U"aBD", U"Abc", 3), 1);
    // Equal texts that end before the count.
    EXPECT_EQ(UrlNorm::CompareNoCase(U"ab", U"AB", 10), 0);
    // A text that ends first sorts before the longer one, and a null pointer sorts before any text
    // but equals another null.
    EXPECT_EQ(UrlNorm::CompareNoCase(U"ab", U"abc", 10), -1);
    EXPECT_EQ(UrlNorm::CompareNoCase(nullptr, U"a", 1), -1);
    EXPECT_EQ(UrlNorm::CompareNoCase(nullptr, nullptr, 1), 0);
    // Only now is the UTF-8 locale needed: the comparisons above stay within ASCII, the next one
    // pairs U+00C9 with U+00E9.
    ScopedUtf8CLocale utf8;
    EXPECT_EQ(UrlNorm::CompareNoCase(U"\u00C9t\u00C9", U"\u00E9T\u00E9", 3), 0);
}

TEST(LowerInPlace, LowersWhenTheSizeHoldsTheText)
{
    std::u32string text = U"AbC";
    errno = 0;
    // The size counts characters without the closing zero: 2 is too small for "AbC" and changes
    // nothing, 3 is enough.
    EXPECT_EQ(UrlNorm::LowerInPlace(text.data(), 2), ERANGE);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(text, U"AbC");
    EXPECT_EQ(UrlNorm::LowerInPlace(text.data(), 3), 0);
    EXPECT_EQ(text, U"abc");
    errno = 0;
    EXPECT_EQ(UrlNorm::LowerInPlace(nullptr, 3), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    ScopedUtf8CLocale utf8;
    std::u32string accented = U"\u00C9\u0130X";
    // A size above the text's length is fine, as lowering stops at the closing zero. U+0130
    // becomes a plain 'i', a single code point, so the length stays.
    EXPECT_EQ(UrlNorm::LowerInPlace(accented.data(), 4), 0);
    EXPECT_EQ(Shown(accented), Shown(std::u32string(U"\u00E9i") + U"x"));
}

TEST(LowerMultibyteInPlace, LowersCharacterByCharacterAndNeverWritesPastOne)
{
    ScopedUtf8CLocale utf8;
    char text[] = "\xC3\x89T\xC3\xA9 ABC";
    // U+00C9 is C3 89 and its small form C3 A9: both take two bytes, so the text can be lowered
    // where it stands.
    EXPECT_EQ(UrlNorm::LowerMultibyteInPlace(text), 0);
    EXPECT_STREQ(text, "\xC3\xA9t\xC3\xA9 abc");

    // U+023A (two bytes) lowers to U+2C65 (three bytes): refused before anything is written.
    char longer[] = "AB\xC8\xBA" "C";
    errno = 0;
    EXPECT_EQ(UrlNorm::LowerMultibyteInPlace(longer), ERANGE);
    EXPECT_EQ(errno, ERANGE);
    // The literal is split because a C directly after \xBA would be read as a further hexadecimal
    // digit. "AB" is still in capitals, so the refusal came before the first write.
    EXPECT_STREQ(longer, "AB\xC8\xBA" "C");

    // A character cut off by the end, and a byte that starts none.
    char cut[] = "A\xC3";
    // 0xC3 opens a two-byte character whose second byte would be the closing zero. The 'A' before
    // it stays a capital, as the text is refused as a whole.
    EXPECT_EQ(UrlNorm::LowerMultibyteInPlace(cut), EILSEQ);
    EXPECT_STREQ(cut, "A\xC3");
    char stray[] = "A\x80";
    errno = 0;
    EXPECT_EQ(UrlNorm::LowerMultibyteInPlace(stray), EILSEQ);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_STREQ(stray, "A\x80");

    errno = 0;
    EXPECT_EQ(UrlNorm::LowerMultibyteInPlace(nullptr), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    char empty[] = "";
    EXPECT_EQ(UrlNorm::LowerMultibyteInPlace(empty), 0);
}

}  // namespace
