// A section of a URL-mask database file as its header describes it, and the one way the readers
// read one: a seek to its offset and a single read of its bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "um/input_stream.h"

namespace um {
namespace db {

// Byte offset from the start of the file, byte size, and the number of items it holds.
struct Section {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
};

}  // namespace db

namespace intl {

// Reads `size` bytes at `offset` into `out`: intl::FileIOError code 1 when the stream cannot
// seek or fails, code 2 when it gives another number of bytes.
void ReadStreamRange(InputStreamI& stream, std::uint64_t offset, std::uint64_t size, void* out);

// The same into a new buffer, after checking that the range lies inside the stream (code 2
// when not), so that nothing is allocated for bytes the stream does not have.
std::vector<std::uint8_t> ReadStreamRange(InputStreamI& stream, std::uint64_t offset,
                                          std::uint64_t size);

// The little-endian numbers of a file.
inline std::uint16_t LittleEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t LittleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline std::uint64_t LittleEndian64(const std::uint8_t* bytes)
{
    return LittleEndian32(bytes) | (static_cast<std::uint64_t>(LittleEndian32(bytes + 4)) << 32);
}

}  // namespace intl
}  // namespace um
