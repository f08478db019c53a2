#include "oem/helpers/qd_sdk/md5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "oem/helpers/qd_sdk/utils.h"

namespace {

struct Vector {
    std::string bytes;
    const char* digest;
};

std::string FirstBytes(std::size_t n)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

// Bytes that do not repeat within a block or from one block to the next, so that a block folded
// twice, skipped or read at a wrong offset changes the digest.
std::string ScatteredBytes(std::size_t n)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(i * 2654435761u) >> 24));
    return bytes;
}

// RFC 1321's test suite, the bytes 0, 1, 2 ... at the lengths where the padding changes shape,
// and a message of many distinct blocks (digests from an independent implementation).
TEST(Md5Test, KnownDigests)
{
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("a\0b\0c", 5), "ed4b9e8bfe6c7571a700dc6a0b0d01cb"},
        {FirstBytes(55), "6912ee65fff2d9f9ce2508cddf8bcda0"},
        {FirstBytes(56), "51fdd1acda72405dfdfa03fcb85896d7"},
        {FirstBytes(63), "48a6295221902e8e0938f773a7185e72"},
        {FirstBytes(64), "b2d3f56bc197fd985d5965079b5e7148"},
        {FirstBytes(65), "8bd7053801c768420faf816fadba971c"},
        {FirstBytes(119), "1c772251899a7ff007400b888d6b2042"},
        {FirstBytes(120), "b7ba1efc6022e9ed272f00b8831e26e6"},
        {FirstBytes(128), "37eff01866ba3f538421b30b7cbefcac"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        {ScatteredBytes(65536 + 17), "7a2ea05f059950beee4b4e8f9e9d1d65"},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(qd_sdk::md5_hex(v.bytes), v.digest) << "length " << v.bytes.size();
}

TEST(Md5Test, PiecesGiveTheDigestOfTheWhole)
{
    // Pieces that start off a block's boundary are folded from unaligned addresses.
    const std::string bytes = ScatteredBytes(200);
    for (const std::size_t first : {0u, 1u, 55u, 63u, 64u, 65u, 130u}) {
        qd_sdk::Md5 md5;
        md5.Update(bytes.data(), first);
        md5.Update(bytes.data() + first, 7);
        md5.Update(bytes.data() + first + 7, bytes.size() - first - 7);
        const auto digest = md5.Finish();
        EXPECT_EQ(qd_sdk::ToHex(digest.data(), digest.size()), qd_sdk::md5_hex(bytes)) << first;
    }
}

}  // namespace
