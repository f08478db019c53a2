/*
 * Fixes the limits of a text buffer of constant size and the way it pads numbers. The content
 * checks go through one helper that also looks for the terminating zero right after the text.
 */
#include "fixed_text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using orx::trace_detail::FixedTextBuffer;

std::string Contents(const FixedTextBuffer& buffer)
{
    EXPECT_EQ(buffer.data()[buffer.length()], '\0');
    return std::string(buffer.data(), buffer.length());
}

TEST(FixedTextBuffer, SingleCharactersStopWhileThreeBytesRemain)
{
    FixedTextBuffer buffer;
    // The loop has to run past the capacity: calls beyond the limit add nothing and throw nothing.
    for (int i = 0; i < 2000; ++i)
        buffer.AppendChar('c');
    // At length kSize - 3 one more character fits; at kSize - 2 just two bytes are left and
    // further ones are dropped.
    EXPECT_EQ(buffer.length(), FixedTextBuffer::kSize - 2);
    EXPECT_EQ(Contents(buffer), std::string(FixedTextBuffer::kSize - 2, 'c'));
}

TEST(FixedTextBuffer, PieceMustBeShorterThanTheSpaceRemaining)
{
    FixedTextBuffer buffer;
    const std::string fill(FixedTextBuffer::kSize - 10, 'f');
    // Leaves exactly ten bytes. Ten characters are refused, as the terminating zero would have no
    // place; nine fit.
    buffer.AppendPiece(fill.data(), fill.size());
    try {
        buffer.AppendPiece("0123456789", 10);
        FAIL() << "a piece as long as the space left must not fit";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Not enough space");
    }
    // The refused piece must leave no partial text behind.
    EXPECT_EQ(Contents(buffer), fill);
    buffer.AppendPiece("012345678", 9);
    EXPECT_EQ(buffer.length(), FixedTextBuffer::kSize - 1);
    EXPECT_EQ(Contents(buffer), fill + "012345678");
}

TEST(FixedTextBuffer, NumbersWithWidthAndBase)
{
    struct Case {
        std::int64_t value;
        std::size_t width;
        const char* text;
    };
    // The width is a minimum number of digits and does not count the sign: -5 with width 3 becomes
    // -005, while 12345 with width 4 is not cut.
    const Case cases[] = {
        {0, 0, "0"},       {7, 2, "07"},          {42, 2, "42"},      {2015, 4, "2015"},
        {123, 4, "0123"},  {12345, 4, "12345"},   {0, 3, "000"},      {-5, 3, "-005"},
        {-2147483648LL, 0, "-2147483648"},        {INT64_MIN, 0, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        FixedTextBuffer buffer;
        buffer.AppendDecimal(c.value, c.width);
        EXPECT_EQ(Contents(buffer), c.text) << c.value << " width " << c.width;
    }
    FixedTextBuffer hex;
    hex.AppendUnsigned(0xFFFFFFFF8000ABCDull, 16);
    hex.AppendUnsigned(0, 16);
    hex.AppendUnsigned(18446744073709551615ull);
    EXPECT_EQ(Contents(hex), "ffffffff8000abcd018446744073709551615");
}

}  // namespace
