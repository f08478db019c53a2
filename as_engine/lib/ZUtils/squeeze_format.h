// The squeeze container's fixed layout, in one place for its writer and every reader: the 24-byte
// header, the file record that heads the unpacked data, the scramble step and the CRC-32 of the
// packed data. All numbers are unsigned 32-bit little-endian in both target widths.
//
//   container:  header (24 bytes) | packed stream (dwCompressedSize bytes) | ignored tail
//   writer:     content -> Scramble every byte -> LZ stream
//   reader:     CRC check -> LZ decoding -> Unscramble every byte -> file records
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zaf_sqz {

inline std::uint32_t LoadLe32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void StoreLe32(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// ---- Header -------------------------------------------------------------------------------

// The bytes "SQZE" read as a little-endian word.
constexpr std::uint32_t kSqueezeMagic = 0x455A5153;
constexpr std::uint32_t kSqueezeVersion = 1;
// Size of the header, and the value of its header-size field as the writer writes it. Readers
// take the packed stream from this offset whatever the field says.
constexpr std::uint32_t kSqueezeHeaderSize = 24;

// Field offsets in the header.
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kVersionOffset = 4;
constexpr std::size_t kHeaderSizeOffset = 8;
constexpr std::size_t kOriginalSizeOffset = 12;
constexpr std::size_t kCompressedSizeOffset = 16;
constexpr std::size_t kCrcOffset = 20;

struct SqueezeHeader {
    std::uint32_t magic = kSqueezeMagic;
    std::uint32_t version = kSqueezeVersion;
    std::uint32_t header_size = kSqueezeHeaderSize;
    // dwOriginalSize: the number of unpacked bytes.
    std::uint32_t original_size = 0;
    // dwCompressedSize: the number of packed bytes that follow the header.
    std::uint32_t compressed_size = 0;
    // CRC-32 of the packed bytes.
    std::uint32_t crc = 0;
};

// `bytes` holds at least kSqueezeHeaderSize bytes.
inline SqueezeHeader ReadSqueezeHeader(const std::uint8_t* bytes)
{
    SqueezeHeader header;
    header.magic = LoadLe32(bytes + kMagicOffset);
    header.version = LoadLe32(bytes + kVersionOffset);
    header.header_size = LoadLe32(bytes + kHeaderSizeOffset);
    header.original_size = LoadLe32(bytes + kOriginalSizeOffset);
    header.compressed_size = LoadLe32(bytes + kCompressedSizeOffset);
    header.crc = LoadLe32(bytes + kCrcOffset);
    return header;
}

// `bytes` has room for kSqueezeHeaderSize bytes.
inline void WriteSqueezeHeader(const SqueezeHeader& header, std::uint8_t* bytes)
{
    StoreLe32(bytes + kMagicOffset, header.magic);
    StoreLe32(bytes + kVersionOffset, header.version);
    StoreLe32(bytes + kHeaderSizeOffset, header.header_size);
    StoreLe32(bytes + kOriginalSizeOffset, header.original_size);
    StoreLe32(bytes + kCompressedSizeOffset, header.compressed_size);
    StoreLe32(bytes + kCrcOffset, header.crc);
}

// True when `size` bytes at `bytes` begin with the container's magic.
inline bool HasSqueezeMagic(const std::uint8_t* bytes, std::size_t size)
{
    return size >= 4 && LoadLe32(bytes + kMagicOffset) == kSqueezeMagic;
}

// ---- File record (the unpacked, unscrambled data) ----------------------------------------

// The bytes "FILE" read as a little-endian word.
constexpr std::uint32_t kFileRecordMagic = 0x454C4946;
// Magic, content size A and name size B; the B name bytes and then the A content bytes follow.
constexpr std::uint32_t kFileRecordHeadSize = 12;
constexpr std::size_t kRecordMagicOffset = 0;
constexpr std::size_t kRecordContentSizeOffset = 4;
constexpr std::size_t kRecordNameSizeOffset = 8;
// A name size of -1 marks a name that ends with a zero byte; the writer always writes the size.
constexpr std::int32_t kZeroTerminatedNameSize = -1;

// ---- Scramble step ------------------------------------------------------------------------

// The step applied to every content byte before packing; it is its own inverse.
constexpr std::uint8_t kScrambleKey = 0x5A;

constexpr std::uint8_t Scramble(std::uint8_t byte)
{
    return static_cast<std::uint8_t>(byte ^ kScrambleKey);
}

constexpr std::uint8_t Unscramble(std::uint8_t byte)
{
    return Scramble(byte);
}

inline void ScrambleBytes(std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = Scramble(bytes[i]);
}

inline void UnscrambleBytes(std::uint8_t* bytes, std::size_t count)
{
    ScrambleBytes(bytes, count);
}

// ---- CRC-32 of the packed stream ----------------------------------------------------------

// The standard CRC-32 (reflected polynomial, initial value and final complement all ones).
constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320;

namespace detail {

constexpr std::array<std::uint32_t, 256> MakeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? kCrc32Polynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

inline constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace detail

// The CRC-32 of `count` bytes continued from `crc`, the CRC of the bytes before them (0 to
// start). The CRC of no bytes is 0.
inline std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count)
{
    crc = ~crc;
    for (std::size_t i = 0; i < count; ++i)
        crc = detail::kCrc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace zaf_sqz
