/*
 * Each operand formats its value once, in its constructor, into its own buffer, and the stream
 * operators then write that buffer as a C string.
 */
#include "cache_trace.h"

#include <charconv>

namespace orx::cache_trace {

Address::Address(const void* pointer)
{
    text[0] = '0';
    text[1] = 'x';
    const auto end = std::to_chars(text + 2, text + sizeof text - 1,
                                   reinterpret_cast<std::uintptr_t>(pointer), 16);
    *end.ptr = '\0';
}

Decimal64::Decimal64(std::uint64_t value)
{
    // Up to 20 digits, as in 18446744073709551615, which leaves one byte for the terminator.
    const auto end = std::to_chars(text, text + sizeof text - 1, value);
    *end.ptr = '\0';
}

text::FormatStream& operator<<(text::FormatStream& stream, const Address& address)
{
    return stream << static_cast<const char*>(address.text);
}

text::FormatStream& operator<<(text::FormatStream& stream, const Decimal64& value)
{
    return stream << static_cast<const char*>(value.text);
}

}  // namespace orx::cache_trace
