// printf-style formatting into a caller's fixed buffer, with the failure as a result code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/result_codes.h"

namespace orx::detail {

// Writes at most `size` bytes into `buffer`, the terminating zero included. Returns the number
// of characters written without the zero; eBufferTooSmall when the text does not fit (the
// buffer then holds its cut, zero-terminated beginning), eInvalidArg when it cannot be formatted.
std::int32_t FormatToBuffer(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace orx::detail
