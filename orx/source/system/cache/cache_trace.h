// Operands of the cache's trace lines that the trace stream has no writer for: addresses and
// 64-bit counts, each formatted into a small buffer only when its line is written.
#pragma once

#include <cstdint>

#include "orx/format_stream.h"

namespace orx::cache_trace {

// "0x" and the address in lower-case hexadecimal without leading zeros.
struct Address {
    explicit Address(const void* pointer);
    char text[2 + 2 * sizeof(void*) + 1];
};

// Unsigned decimal.
struct Decimal64 {
    explicit Decimal64(std::uint64_t value);
    char text[21];
};

text::FormatStream& operator<<(text::FormatStream& stream, const Address& address);
text::FormatStream& operator<<(text::FormatStream& stream, const Decimal64& value);

}  // namespace orx::cache_trace
