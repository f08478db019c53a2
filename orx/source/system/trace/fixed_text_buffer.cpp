/*
 * Appends characters, text and numbers to a fixed buffer and restores the terminating zero after
 * each addition. Numbers are first turned into digits in a local array and then pass through
 * AppendPiece, which alone decides whether a piece fits.
 */
#include "fixed_text_buffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace orx::trace_detail {

namespace {

constexpr char kZeros[] = "00000000000000000000";

}  // namespace

void FixedTextBuffer::AppendChar(char c)
{
    if (remaining() < 3)
        return;
    data_[length_++] = c;
    data_[length_] = '\0';
}

void FixedTextBuffer::AppendPiece(const char* text, std::size_t length)
{
    // Equal length is refused too, as the terminating zero needs a byte.
    if (length >= remaining())
        throw std::out_of_range("Not enough space");
    std::memcpy(data_ + length_, text, length);
    length_ += length;
    data_[length_] = '\0';
}

void FixedTextBuffer::AppendDecimal(std::int64_t value, std::size_t width)
{
    if (value < 0)
        AppendPiece("-", 1);
    // The magnitude of the most negative value still fits the unsigned type.
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                  : static_cast<std::uint64_t>(value);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    // The sign does not count towards the width: -5 with width 3 gives -005.
    if (count < width)
        AppendPiece(kZeros, std::min(width - count, sizeof kZeros - 1));
    AppendPiece(digits, count);
}

void FixedTextBuffer::AppendUnsigned(std::uint64_t value, int base)
{
    // Base 2 needs the most room, 64 digits.
    char digits[72];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    AppendPiece(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace orx::trace_detail
