// Trace operands shared by the trace sites of every module: numbers and addresses in their fixed
// text forms. Each operand holds its text, so the same form serves a trace line and a text that
// is built apart (c_str()).
#pragma once

#include <cstdint>

#include "orx/format_stream.h"

namespace orx {

// A 64-bit value as "0x" and lowercase hexadecimal digits without padding ("0x0" for 0).
class HexText {
public:
    explicit HexText(std::uint64_t value) noexcept;
    const char* c_str() const noexcept { return text_; }

private:
    char text_[2 + 16 + 1];
};

// An address in the form of HexText.
class AddressText : public HexText {
public:
    explicit AddressText(const void* address) noexcept
        : HexText(reinterpret_cast<std::uintptr_t>(address))
    {
    }
};

// An unsigned 64-bit value in decimal.
class Decimal64 {
public:
    explicit Decimal64(std::uint64_t value) noexcept;
    const char* c_str() const noexcept { return text_; }

private:
    char text_[20 + 1];
};

// A 32-bit value as "0x" and eight lowercase hexadecimal digits.
struct PaddedHexId {
    std::uint32_t value;
};

text::FormatStream& operator<<(text::FormatStream& stream, const HexText& value);
text::FormatStream& operator<<(text::FormatStream& stream, const Decimal64& value);
text::FormatStream& operator<<(text::FormatStream& stream, const PaddedHexId& id);

}  // namespace orx
