/*
 * Checks that FormatToBuffer writes printf-style text into a buffer of a given size and returns
 * its length, or an error code when the text does not fit, a pointer is null or a character cannot
 * be converted. The size tests run it on a GuardedBuffer, whose tail past the allowed size must
 * keep its fill, so a write beyond the size shows up. The locale test changes state shared by the
 * whole process and puts it back at its end.
 */
#include "orx/format_to_buffer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

using orx::detail::FormatToBuffer;

constexpr char kGuard = '#';

// A buffer of `size` bytes followed by guard bytes that must stay untouched.
struct GuardedBuffer {
    // `size` may be 0 but must not exceed 32, or no guard bytes are left to check.
    explicit GuardedBuffer(std::size_t size) : size(size) { std::memset(bytes, kGuard, sizeof bytes); }
    bool GuardsIntact() const
    {
        for (std::size_t i = size; i < sizeof bytes; ++i)
            if (bytes[i] != kGuard)
                return false;
        return true;
    }

    std::size_t size;
    char bytes[32];
};

struct FitCase {
    std::size_t size;
    std::int32_t expected_result;
    const char* expected_text;
};

TEST(FormatToBuffer, ReturnsTheLengthWhenTheTextFitsAndAFailureWhenItDoesNot)
{
    // "%04u" of 7 gives four characters and so needs five bytes; with four, three characters and
    // the zero remain.
    const FitCase cases[] = {
        {16, 4, "0007"},
        {5, 4, "0007"},  // exactly the text and its zero
        {4, orx::eBufferTooSmall, "000"},
        {1, orx::eBufferTooSmall, ""},
    };
    for (const auto& c : cases) {
        GuardedBuffer buffer(c.size);
        EXPECT_EQ(FormatToBuffer(buffer.bytes, buffer.size, "%04u", 7u), c.expected_result)
            << c.size;
        EXPECT_STREQ(buffer.bytes, c.expected_text) << c.size;
        EXPECT_TRUE(buffer.GuardsIntact()) << c.size;
    }
}

TEST(FormatToBuffer, ASizeOfZeroWritesNothing)
{
    GuardedBuffer buffer(0);
    EXPECT_EQ(FormatToBuffer(buffer.bytes, 0, "%d", 1), orx::eBufferTooSmall);
    EXPECT_TRUE(buffer.GuardsIntact());
    EXPECT_EQ(FormatToBuffer(nullptr, 0, "%d", 1), orx::eBufferTooSmall);
}

TEST(FormatToBuffer, FormatsLikePrintf)
{
    char buffer[32];
    // The pieces are 3 + 1 + 2 + 1 + 5 + 1 + 1 + 1 = 15 characters; the zero is not counted.
    EXPECT_EQ(FormatToBuffer(buffer, sizeof buffer, "%d|%x|%hu|%%%u", -12, 255u,
                             static_cast<unsigned short>(65535), 9u),
              15);
    EXPECT_STREQ(buffer, "-12|ff|65535|%9");
    EXPECT_EQ(FormatToBuffer(buffer, sizeof buffer, "%s", ""), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(FormatToBuffer, ArgumentsThatCannotBeUsedAreInvalid)
{
    char buffer[8];
    EXPECT_EQ(FormatToBuffer(nullptr, sizeof buffer, "%d", 1), orx::eInvalidArg);
    const char* no_format = nullptr;
    EXPECT_EQ(FormatToBuffer(buffer, sizeof buffer, no_format, 0), orx::eInvalidArg);
}

TEST(FormatToBuffer, TextThatCannotBeFormattedIsInvalid)
{
    // U+00E9 has no form in the "C" locale's character set.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied, since the next setlocale call may overwrite the string that `previous` points to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C");
    char buffer[8];
    EXPECT_EQ(FormatToBuffer(buffer, sizeof buffer, "%ls", L"\u00e9"), orx::eInvalidArg);
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
