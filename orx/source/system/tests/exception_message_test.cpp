// Building an exception's message with stream-style appends after construction.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>
#include <type_traits>
#include <utility>

#include "orx/exception.h"

namespace {

using orx::CheckResultFailedException;

std::u16string Message(const orx::Exception& e) { return std::u16string(e.GetMessage().view()); }

CheckResultFailedException Fresh()
{
    return CheckResultFailedException("unit", 1, orx::eInvalidArg);
}

TEST(ExceptionMessage, HexAppliesToTheIntegersThatFollowIt)
{
    const orx::clsid_t root_locator = 0x27C14243;
    EXPECT_EQ(Message(Fresh() << "clsid = " << std::hex << root_locator), u"clsid = 27c14243");
    EXPECT_EQ(Message(Fresh() << "clsid = " << root_locator), u"clsid = 666976835");
    // A class id above 0x7FFFFFFF in hexadecimal: its 32-bit pattern, lower case, no prefix.
    const orx::clsid_t packed_file = 0xF8A6F064;
    EXPECT_EQ(Message(Fresh() << "clsid = " << std::hex << packed_file), u"clsid = f8a6f064");
}

TEST(ExceptionMessage, IntegersInTheCurrentBase)
{
    struct Case {
        std::int32_t value;
        orx::Exception::Manipulator base;
        std::u16string text;
    };
    const Case cases[] = {
        {-5, std::dec, u"-5"},
        {0, std::dec, u"0"},
        {INT32_MIN, std::dec, u"-2147483648"},
        {-5, std::hex, u"fffffffb"},
        {255, std::hex, u"ff"},
        {8, std::oct, u"10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Message(Fresh() << c.base << c.value), c.text) << c.value;
}

TEST(ExceptionMessage, ALaterManipulatorTurnsTheBaseBack)
{
    EXPECT_EQ(Message(Fresh() << std::hex << 26 << " " << std::dec << 26), u"1a 26");
    // The base belongs to one message: a new exception starts in decimal.
    EXPECT_EQ(Message(Fresh() << 26), u"26");
}

TEST(ExceptionMessage, EmptyAndNullTextChangeNothing)
{
    auto e = Fresh() << "kept";
    EXPECT_EQ(Message(e << ""), u"kept");
    EXPECT_EQ(Message(e << static_cast<const char*>(nullptr)), u"kept");
}

// Narrow text is read as UTF-8: a path or a module name in a message keeps its characters, and
// a byte that cannot be read becomes U+FFFD instead of replacing the error being built.
TEST(ExceptionMessage, NarrowTextIsReadAsUtf8)
{
    struct Case {
        const char* bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"/opt/caf\xC3\xA9/lib", u"/opt/caf\u00E9/lib"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", u"\u20AC \xD83D\xDE00"},
        {"a\xFF" "b", u"a\xFFFD" "b"},
        {"cut \xC3", u"cut \xFFFD"},
        {"\xE2\x82" "x", u"\xFFFD\xFFFD" "x"},
        {"\x80", u"\xFFFD"},
        // Overlong forms, encoded surrogates and code points past U+10FFFF are no UTF-8.
        {"\xC0\xAF", u"\xFFFD\xFFFD"},
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Message(Fresh() << c.bytes), c.text) << c.bytes;
}

TEST(ExceptionMessage, ANonAsciiTextKeepsTheErrorThatIsThrown)
{
    try {
        throw CheckResultFailedException("utils", 36, orx::eInvalidPathName)
            << "Error creating directory '" << "/var/\xFFspool" << "'";
    } catch (const CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), orx::eInvalidPathName);
        EXPECT_EQ(e.GetLine(), 36);
        EXPECT_EQ(Message(e), u"Error creating directory '/var/\xFFFDspool'");
    }
}

TEST(ExceptionMessage, Utf16TextEndsAtItsFirstZeroUnit)
{
    const orx::string_t with_zero(u"before\0after", 12);
    EXPECT_EQ(Message(Fresh() << "[" << with_zero << "]"), u"[before]");
    // Surrogate pairs and lone surrogates pass as they are.
    const orx::string_t surrogates(u"\xD83D\xDE00 \xD800 \xDC00");
    EXPECT_EQ(Message(Fresh() << surrogates), u"\xD83D\xDE00 \xD800 \xDC00");
    EXPECT_EQ(Message(Fresh() << orx::string_t()), u"");
}

TEST(ExceptionMessage, AppendsReturnTheExceptionAsItsOwnClass)
{
    static_assert(std::is_same_v<decltype(std::declval<CheckResultFailedException&>() << "x"),
                                 CheckResultFailedException&>);
    static_assert(std::is_same_v<decltype(std::declval<orx::RuntimeError&>() << 1),
                                 orx::RuntimeError&>);
    try {
        throw Fresh() << "thrown" << std::hex << 1;
    } catch (const orx::ResultCodeException& e) {
        EXPECT_NE(dynamic_cast<const CheckResultFailedException*>(&e), nullptr);
        EXPECT_EQ(Message(e), u"thrown1");
    }
}

TEST(ExceptionMessage, ACopyKeepsMessageAndBase)
{
    auto original = Fresh() << "n = " << std::hex;
    CheckResultFailedException copy(original);
    EXPECT_EQ(Message(copy << 255), u"n = ff");
    EXPECT_EQ(Message(original), u"n = ");
}

}  // namespace
