/*
 * Turns numbers into zero-terminated text and streams that text. to_chars writes no terminator, so
 * the constructors keep one byte back for it.
 */
#include "orx/trace_operands.h"

#include <charconv>

#include "orx/format_to_buffer.h"

namespace orx {

HexText::HexText(std::uint64_t value) noexcept
{
    text_[0] = '0';
    text_[1] = 'x';
    *std::to_chars(text_ + 2, text_ + sizeof text_ - 1, value, 16).ptr = '\0';
}

Decimal64::Decimal64(std::uint64_t value) noexcept
{
    *std::to_chars(text_, text_ + sizeof text_ - 1, value).ptr = '\0';
}

text::FormatStream& operator<<(text::FormatStream& stream, const HexText& value)
{
    return stream << value.c_str();
}

text::FormatStream& operator<<(text::FormatStream& stream, const Decimal64& value)
{
    return stream << value.c_str();
}

text::FormatStream& operator<<(text::FormatStream& stream, const PaddedHexId& id)
{
    // Room for "0x", eight digits and the zero; 255 gives "0x000000ff".
    char text[11];
    detail::FormatToBuffer(text, sizeof text, "0x%08x", id.value);
    return stream << static_cast<const char*>(text);
}

}  // namespace orx
