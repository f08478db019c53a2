/*
 * Formats printf-style text into a caller's buffer and returns its length without the terminator,
 * or an error code.
 */
#include "orx/format_to_buffer.h"

#include <cstdarg>
#include <cstdio>

namespace orx::detail {

std::int32_t FormatToBuffer(char* buffer, std::size_t size, const char* format, ...)
{
    if (!format || (!buffer && size != 0))
        return eInvalidArg;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    if (written < 0)
        return eInvalidArg;
    // Equality also fails, since the terminator needs a byte.
    if (static_cast<std::size_t>(written) >= size)
        return eBufferTooSmall;
    return written;
}

}  // namespace orx::detail
