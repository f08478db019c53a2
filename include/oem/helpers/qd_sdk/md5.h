// The MD5 message digest (RFC 1321). Messages carry the digest of their bytes into each scan,
// where it names the message in traces and in the reputation-filtering store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qd_sdk {

// RFC 1321's block transform: folds one 64-byte block into the four state words.
void md5_transform(std::uint32_t state[4], const std::uint8_t block[64]) noexcept;

// A digest over bytes given in any number of pieces.
class Md5 {
public:
    void Update(const void* data, std::size_t size) noexcept;
    // Pads, folds the length in and returns the 16 digest bytes; the object is used up.
    std::array<std::uint8_t, 16> Finish() noexcept;

private:
    std::uint32_t state_[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    std::uint64_t length_ = 0;
    std::uint8_t pending_[64] = {};
};

// The digest of `bytes` as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

}  // namespace qd_sdk
