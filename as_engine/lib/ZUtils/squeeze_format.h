// The squeeze container's fixed layout, in one place for its writer and every reader: the 24-byte
// header, the file record that heads the unpacked data, the scramble step, the CRC-32 of the
// packed data and the checks that every reader runs in the same order. All numbers are unsigned
// 32-bit little-endian in both target widths.
//
//   container:  header (24 bytes) | packed stream (dwCompressedSize bytes) | ignored tail
//   writer:     content -> Scramble every byte -> LZ stream
//   reader:     header checks and CRC (CheckSqueezed) -> LZ decoding -> Unscramble every byte
//               (UnpackSqueezed) -> file records
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ZUtils/lzexe_decode.h"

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

// ---- Reading a container -------------------------------------------------------------------

// The most unpacked bytes one packed byte can stand for: the long form's three bytes (with its
// two control bits) copy 256. A larger dwOriginalSize cannot be decoded and is refused before
// anything is allocated for it.
constexpr std::uint64_t kMostBytesPerPackedByte = 86;

// What is wrong with a container, in the order in which every reader checks it. The faults
// after kPackedSize are those of a container whose sizes fit its bytes.
enum class SqueezeFault {
    kNone,
    kTooShort,      // fewer bytes than the header (or none at all)
    kMagic,         // not "SQZE"
    kVersion,       // not version 1, for a reader that checks the version
    kPackedSize,    // dwCompressedSize beyond the bytes that follow the header, or not exactly
                    // them for a reader that allows no tail
    kCrc,           // the CRC-32 field does not match the packed bytes
    kUnpackedSize,  // dwOriginalSize more than the packed bytes can stand for
};

// What a reader asks of a container beyond the checks all readers make.
struct SqueezeReading {
    bool checks_version;
    // Bytes may follow the packed data; they are not part of the container.
    bool allows_tail;
};

// Runs the checks over the `size` bytes at `bytes` and returns the first fault; `header` holds
// the header once the container is long enough to have one.
inline SqueezeFault CheckSqueezed(const std::uint8_t* bytes, std::size_t size,
                                  SqueezeReading reading, SqueezeHeader& header)
{
    if (!bytes || size < kSqueezeHeaderSize)
        return SqueezeFault::kTooShort;
    header = ReadSqueezeHeader(bytes);
    if (header.magic != kSqueezeMagic)
        return SqueezeFault::kMagic;
    if (reading.checks_version && header.version != kSqueezeVersion)
        return SqueezeFault::kVersion;
    const std::size_t following = size - kSqueezeHeaderSize;
    if (header.compressed_size > following ||
        (!reading.allows_tail && header.compressed_size != following))
        return SqueezeFault::kPackedSize;
    if (Crc32(0, bytes + kSqueezeHeaderSize, header.compressed_size) != header.crc)
        return SqueezeFault::kCrc;
    if (header.original_size > kMostBytesPerPackedByte * header.compressed_size)
        return SqueezeFault::kUnpackedSize;
    return SqueezeFault::kNone;
}

// Decodes the packed stream of a checked container (its bytes at `packed`) into the
// dwOriginalSize bytes at `unpacked` and undoes the scramble step; false when the stream does
// not give exactly dwOriginalSize bytes.
inline bool UnpackSqueezed(const SqueezeHeader& header, const std::uint8_t* packed,
                           std::uint8_t* unpacked)
{
    if (LzexeDecode(packed, header.compressed_size, unpacked, header.original_size) !=
        header.original_size)
        return false;
    UnscrambleBytes(unpacked, header.original_size);
    return true;
}

}  // namespace zaf_sqz
