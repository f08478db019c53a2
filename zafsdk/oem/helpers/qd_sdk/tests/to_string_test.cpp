/*
 * Pins down the conversions between UTF-8 and 16-bit text and the joining of UTF-8 paths. Forms
 * that take C text end at the first zero, while forms that take a string go by its length, and
 * both are tried on the same input. Malformed UTF-8 must throw from one fixed check, which a
 * shared helper verifies.
 */
#include "oem/helpers/qd_sdk/to_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orx/exception.h"
#include "orx_test/text.h"

namespace {

using orx_test::Text;

// Expects a failed conversion: CheckResultFailedException from "to_string", line 155.
void ExpectConversionFailure(const std::function<void()>& convert, orx::result_t result)
{
    try {
        convert();
        ADD_FAILURE() << "expected the conversion to throw";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "to_string");
        EXPECT_EQ(e.GetLine(), 155);
        EXPECT_EQ(e.GetResult(), result);
    }
}

TEST(ToString, EmptyTextsGiveEmptyResults)
{
    EXPECT_TRUE(qd_sdk::FromUtf8("").empty());
    EXPECT_TRUE(qd_sdk::FromUtf8StdString(std::string()).empty());
    EXPECT_EQ(qd_sdk::ToUtf8StdString(nullptr), "");
    EXPECT_EQ(qd_sdk::ToUtf8StdString(u""), "");
    EXPECT_EQ(qd_sdk::ToUtf8String(orx::string_t()), "");
}

TEST(ToString, MalformedUtf8Throws)
{
    // In turn: a two-byte sequence cut short, a byte that cannot start a sequence, the same byte
    // between valid letters, and a sequence for 0x110000, just past the last code point 0x10FFFF.
    for (const char* bad : {"caf\xC3", "\xF8", "a\xF8z", "\xF4\x90\x80\x80"}) {
        ExpectConversionFailure([bad] { qd_sdk::FromUtf8(bad); }, orx::eInvalidArg);
        ExpectConversionFailure([bad] { qd_sdk::FromUtf8StdString(bad); }, orx::eInvalidArg);
    }
}

TEST(ToString, ANullCTextIsRefused)
{
    ExpectConversionFailure([] { qd_sdk::FromUtf8(nullptr); }, orx::eInvalidArg);
}

TEST(ToString, CodePointsAboveTheBmpRoundTrip)
{
    const char* const emoji = "\xF0\x9F\x98\x80";
    const orx::string_t units = qd_sdk::FromUtf8(emoji);
    // The bytes encode U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D give D83D
    // and lower ten bits 0x200 give DE00.
    EXPECT_EQ(Text(units), u"\xD83D\xDE00");
    EXPECT_EQ(qd_sdk::ToUtf8String(units), emoji);
    EXPECT_EQ(qd_sdk::ToUtf8StdString(units.c_str()), emoji);
    // The literal is split because "\x9Fe" would be read as one longer hex escape.
    EXPECT_EQ(Text(qd_sdk::FromUtf8StdString("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")),
              u"Gr\u00FC\u00DFe \u20AC");
}

TEST(ToString, LengthsBoundTheStringFormsAndZerosTheCForms)
{
    // The explicit length keeps the zero and the "b"; without it the literal would end after "a".
    const std::string with_zero("a\0b", 3);
    const orx::string_t units = qd_sdk::FromUtf8StdString(with_zero);
    EXPECT_EQ(Text(units), std::u16string(u"a\0b", 3));
    EXPECT_EQ(qd_sdk::ToUtf8String(units), with_zero);
    EXPECT_EQ(qd_sdk::ToUtf8StdString(units.c_str()), "a");
    EXPECT_EQ(Text(qd_sdk::FromUtf8(with_zero.c_str())), u"a");
}

TEST(ToString, ALoneSurrogateIsWrittenAsItsOwnValue)
{
    // Strict UTF-8 has no encoding for a surrogate, yet this direction does not throw: 0xD800 is
    // written as three bytes.
    EXPECT_EQ(qd_sdk::ToUtf8String(orx::string_t(u"\xD800!")), "\xED\xA0\x80!");
}

TEST(ToStdStrings, CopiesEveryTextInOrderWithItsZeroBytes)
{
    orx::vector_t<orx::string8_t> texts;
    EXPECT_TRUE(qd_sdk::ToStdStrings(texts).empty());
    texts.push_back(orx::string8_t("first"));
    texts.push_back(orx::string8_t());
    texts.push_back(orx::string8_t("a\0b", 3));
    const std::vector<std::string> copies = qd_sdk::ToStdStrings(texts);
    EXPECT_EQ(copies, (std::vector<std::string>{"first", "", std::string("a\0b", 3)}));
}

TEST(JoinUtf8Path, JoinsWithOneSeparator)
{
    struct Case {
        std::string dir;
        std::string name;
        std::string joined;
    };
    // A separator is added only when both parts have text and the directory does not already end
    // in one. Nothing is normalised: "a" with "/b" gives "a//b", and ".." stays.
    const Case cases[] = {
        {"a", "b", "a/b"},
        {"a/", "b", "a/b"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"/", "b", "/b"},
        {"a", "/b", "a//b"},
        {"a", "../b", "a/../b"},
        {"", "", ""},
        {"/var/caf\xC3\xA9", "\xE2\x82\xAC.log", "/var/caf\xC3\xA9/\xE2\x82\xAC.log"},
    };
    for (const auto& c : cases) {
        // All four calls must agree on every row.
        EXPECT_EQ(qd_sdk::JoinUtf8Path(c.dir, c.name.c_str()), c.joined)
            << c.dir << " + " << c.name;
        EXPECT_EQ(qd_sdk::JoinUtf8Path(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
        EXPECT_EQ(qd_sdk::ToUtf8Path(c.dir, c.name.c_str()), c.joined);
        EXPECT_EQ(qd_sdk::ToUtf8RelativeTo(c.dir, c.name.c_str()), c.joined);
    }
}

TEST(JoinUtf8Path, EitherPartMalformedThrows)
{
    // The bad byte is in the directory first and in the name second, so both parts are shown to be
    // checked.
    ExpectConversionFailure([] { qd_sdk::JoinUtf8Path("dir\xC3", "b"); }, orx::eInvalidArg);
    ExpectConversionFailure([] { qd_sdk::JoinUtf8Path("dir", std::string("b\xF8")); },
                            orx::eInvalidArg);
}

}  // namespace
