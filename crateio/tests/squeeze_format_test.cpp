/*
 * Pins the byte-level rules of the squeeze container: its checksum, its one-byte scrambling, its
 * 24-byte header and the checks made before unpacking. Expected values come from zlib, from
 * literal constants and from containers that the fixture builds. The fault test changes a few
 * bytes of one good container at a time, so the fault it gets back shows which check ran first.
 * The unpacking test goes past those checks and calls the decoder directly with a header it has
 * read itself.
 */
#include "ZUtils/squeeze_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "squeeze_fixture.h"

namespace {

using crateio_test::Bytes;

TEST(SqueezeCrc32, MatchesZlib)
{
    const char* check = "123456789";
    // 0xCBF43926 is the well-known CRC-32 check value of these nine digits, so this line holds
    // independently of zlib.
    EXPECT_EQ(zaf_sqz::Crc32(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0xCBF43926u);
    EXPECT_EQ(zaf_sqz::Crc32(0, nullptr, 0), 0u);
    for (std::size_t size : {1u, 3u, 255u, 4096u, 100001u}) {
        const Bytes bytes = crateio_test::PseudoRandomBytes(size, static_cast<std::uint32_t>(size));
        EXPECT_EQ(zaf_sqz::Crc32(0, bytes.data(), bytes.size()),
                  crc32(0, bytes.data(), static_cast<uInt>(bytes.size())))
            << size;
    }
}

TEST(SqueezeCrc32, ContinuesOverPieces)
{
    const Bytes bytes = crateio_test::PseudoRandomBytes(1000, 3);
    // The first argument is the finished CRC of the bytes before, as with zlib's crc32, so a
    // caller can go on from byte 400 without undoing a final inversion.
    const std::uint32_t first = zaf_sqz::Crc32(0, bytes.data(), 400);
    EXPECT_EQ(zaf_sqz::Crc32(first, bytes.data() + 400, 600),
              zaf_sqz::Crc32(0, bytes.data(), bytes.size()));
}

TEST(SqueezeScramble, IsTheSystemsOneByteStepAndItsOwnInverse)
{
    // The four rows are XORs with 0x5A: 'F' is 0x46, and 0x46 ^ 0x5A = 0x1C.
    struct {
        std::uint8_t plain;
        std::uint8_t scrambled;
    } const table[] = {{0x00, 0x5A}, {0x5A, 0x00}, {0xFF, 0xA5}, {'F', 0x1C}};
    for (const auto& row : table) {
        EXPECT_EQ(zaf_sqz::Scramble(row.plain), row.scrambled);
        EXPECT_EQ(zaf_sqz::Unscramble(row.scrambled), row.plain);
    }
    Bytes bytes = crateio_test::PseudoRandomBytes(256, 9);
    const Bytes original = bytes;
    zaf_sqz::ScrambleBytes(bytes.data(), bytes.size());
    // Without this a ScrambleBytes that changed nothing would still pass the round trip.
    EXPECT_NE(bytes, original);
    zaf_sqz::UnscrambleBytes(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, original);
}

TEST(SqueezeHeader, LayoutMatchesTheWrittenBytes)
{
    const Bytes container = crateio_test::ContainerOf(crateio_test::BytesOf("abc"));
    const zaf_sqz::SqueezeHeader header = zaf_sqz::ReadSqueezeHeader(container.data());
    EXPECT_EQ(header.magic, zaf_sqz::kSqueezeMagic);
    EXPECT_EQ(header.version, 1u);
    EXPECT_EQ(header.header_size, zaf_sqz::kSqueezeHeaderSize);
    // The unpacked data is the whole file record, not just the content: 12 bytes of head, a 7-byte
    // name and the 3 bytes of "abc", 22 in all.
    EXPECT_EQ(header.original_size, 12u + 7u + 3u);
    EXPECT_EQ(header.compressed_size, container.size() - 24);
    EXPECT_EQ(header.crc, crateio_test::PackedCrc(container));
    EXPECT_TRUE(zaf_sqz::HasSqueezeMagic(container.data(), container.size()));

    // Writing the parsed header back must reproduce all 24 bytes, so the reader and the writer
    // agree on where each field lies.
    std::uint8_t written[24] = {};
    zaf_sqz::WriteSqueezeHeader(header, written);
    EXPECT_EQ(std::memcmp(written, container.data(), sizeof written), 0);
}

// The checks every reader runs, in their order, for a reader that checks the version and
// allows a tail and for one that does neither.
TEST(SqueezeChecks, FirstFaultInTheReadersOrder)
{
    using zaf_sqz::SqueezeFault;
    const Bytes good = crateio_test::ContainerOf(crateio_test::BytesOf("abc"));
    // The CRC covers the packed bytes but not the header, so a patched header word needs no new
    // CRC; otherwise the "largest reachable size" case could not pass.
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes bytes = good;
        crateio_test::PutLe32(bytes, at, value);
        return bytes;
    };
    Bytes tail = good;
    tail.push_back(0);
    Bytes wrong_magic = good;
    wrong_magic[0] = 'X';
    const std::uint32_t packed = crateio_test::GetLe32(good, crateio_test::kCompressedSizeAt);
    // The limit is 86 unpacked bytes for each packed byte: with 30 packed bytes, 2580 is accepted
    // and 2581 refused.
    Bytes unreachable = patched(crateio_test::kOriginalSizeAt, 86 * packed + 1);
    // Two faults at once show the order: a reader that checks the version stops there, while the
    // other gets as far as the CRC.
    Bytes version_2_bad_crc = patched(crateio_test::kVersionAt, 2);
    crateio_test::PutLe32(version_2_bad_crc, crateio_test::kCrcAt, 0);
    // The "header only" row holds 23 bytes, one short of a full header.
    const struct {
        const char* name;
        Bytes bytes;
        SqueezeFault lenient;  // version checked, tail allowed
        SqueezeFault strict;   // no version check, no tail
    } cases[] = {
        {"good", good, SqueezeFault::kNone, SqueezeFault::kNone},
        {"header only", Bytes(good.begin(), good.begin() + 23), SqueezeFault::kTooShort,
         SqueezeFault::kTooShort},
        {"magic", wrong_magic, SqueezeFault::kMagic, SqueezeFault::kMagic},
        {"version 2", patched(crateio_test::kVersionAt, 2), SqueezeFault::kVersion,
         SqueezeFault::kNone},
        {"version 2 and bad crc", version_2_bad_crc, SqueezeFault::kVersion, SqueezeFault::kCrc},
        {"tail", tail, SqueezeFault::kNone, SqueezeFault::kPackedSize},
        {"packed size past the end", patched(crateio_test::kCompressedSizeAt, packed + 1),
         SqueezeFault::kPackedSize, SqueezeFault::kPackedSize},
        {"crc", patched(crateio_test::kCrcAt, crateio_test::PackedCrc(good) ^ 1), SqueezeFault::kCrc,
         SqueezeFault::kCrc},
        {"unreachable unpacked size", unreachable, SqueezeFault::kUnpackedSize,
         SqueezeFault::kUnpackedSize},
        {"largest reachable size", patched(crateio_test::kOriginalSizeAt, 86 * packed),
         SqueezeFault::kNone, SqueezeFault::kNone},
    };
    for (const auto& c : cases) {
        zaf_sqz::SqueezeHeader header;
        EXPECT_EQ(zaf_sqz::CheckSqueezed(c.bytes.data(), c.bytes.size(), {true, true}, header),
                  c.lenient)
            << c.name;
        EXPECT_EQ(zaf_sqz::CheckSqueezed(c.bytes.data(), c.bytes.size(), {false, false}, header),
                  c.strict)
            << c.name;
    }
    zaf_sqz::SqueezeHeader header;
    // A null pointer counts as too short even when the size given with it would be enough.
    EXPECT_EQ(zaf_sqz::CheckSqueezed(nullptr, 100, {true, true}, header), SqueezeFault::kTooShort);
}

TEST(SqueezeChecks, UnpackingGivesTheContentOrRefusesAStreamOfAnotherLength)
{
    const Bytes record = crateio_test::FileRecord("memdata", crateio_test::BytesOf("abc"));
    const Bytes good = crateio_test::Container(record);
    zaf_sqz::SqueezeHeader header = zaf_sqz::ReadSqueezeHeader(good.data());
    Bytes unpacked(header.original_size);
    ASSERT_TRUE(zaf_sqz::UnpackSqueezed(header, good.data() + 24, unpacked.data()));
    EXPECT_EQ(unpacked, record);
    // The stream ends one byte before the recorded size.
    header.original_size += 1;
    // UnpackSqueezed is given no buffer length and goes by header.original_size, so the buffer has
    // to be sized after the header is changed.
    Bytes longer(header.original_size);
    EXPECT_FALSE(zaf_sqz::UnpackSqueezed(header, good.data() + 24, longer.data()));
}

TEST(SqueezeHeader, MagicNeedsFourBytes)
{
    const std::uint8_t magic[] = {'S', 'Q', 'Z', 'E'};
    EXPECT_TRUE(zaf_sqz::HasSqueezeMagic(magic, 4));
    // The fourth byte is there and correct, but the length of 3 says it must not be counted.
    EXPECT_FALSE(zaf_sqz::HasSqueezeMagic(magic, 3));
    const std::uint8_t other[] = {'S', 'Q', 'Z', 'F'};
    EXPECT_FALSE(zaf_sqz::HasSqueezeMagic(other, 4));
    EXPECT_EQ(zaf_sqz::LoadLe32(reinterpret_cast<const std::uint8_t*>("FILE")),
              zaf_sqz::kFileRecordMagic);
}

}  // namespace
