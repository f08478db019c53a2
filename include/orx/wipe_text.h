// Overwriting secrets (passwords) in memory before the memory is given back or reused.
#pragma once

#include "orx/basic_string.h"

namespace orx {

// Overwrites the units of `text` from the first up to its length (not its capacity) with 'z'.
// The writes are volatile: the compiler must not drop them as stores to memory about to be
// freed.
void WipeWithZ(string_t& text) noexcept;
void WipeWithZ(string8_t& text) noexcept;

}  // namespace orx
