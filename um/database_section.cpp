/*
 * Fetches an exact byte range from a stream, or throws. The vector overload checks the range
 * against the stream's size before it allocates, then calls the pointer overload, which seeks,
 * reads once and sorts a bad outcome into the two error codes.
 */
#include "um/database_section.h"

#include <limits>

#include "um/error.h"

namespace um::intl {

void ReadStreamRange(InputStreamI& stream, std::uint64_t offset, std::uint64_t size, void* out)
{
    // Seek takes a signed position, and an offset above the int64 maximum would not survive the
    // cast.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        stream.Seek(static_cast<std::int64_t>(offset)) < 0)
        throw FileIOError(FileIOError::ReadFailed);
    const std::int64_t got = stream.Read(out, size);
    if (got == -1)
        throw FileIOError(FileIOError::ReadFailed);
    if (got < 0 || static_cast<std::uint64_t>(got) != size)
        throw FileIOError(FileIOError::ShortRead);
}

std::vector<std::uint8_t> ReadStreamRange(InputStreamI& stream, std::uint64_t offset,
                                          std::uint64_t size)
{
    const std::uint64_t streamSize = stream.Size();
    // The subtraction comes after `offset > streamSize` is ruled out, so it cannot wrap, as
    // `offset + size` could. In a stream of 100 bytes, offset 90 with size 20 throws, since 20 >
    // 10.
    if (offset > streamSize || size > streamSize - offset ||
        size > std::numeric_limits<std::size_t>::max())
        throw FileIOError(FileIOError::ShortRead);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size != 0)
        ReadStreamRange(stream, offset, size, bytes.data());
    return bytes;
}

}  // namespace um::intl
