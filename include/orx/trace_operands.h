// Trace operands shared by several trace sites: an address and a 32-bit id in their fixed text
// forms.
#pragma once

#include <cstdint>

#include "orx/format_stream.h"

namespace orx {

// An address as "0x" and lowercase hexadecimal digits without padding.
struct AddressText {
    const void* address;
};

// A 32-bit value as "0x" and eight lowercase hexadecimal digits.
struct PaddedHexId {
    std::uint32_t value;
};

text::FormatStream& operator<<(text::FormatStream& stream, const AddressText& address);
text::FormatStream& operator<<(text::FormatStream& stream, const PaddedHexId& id);

}  // namespace orx
