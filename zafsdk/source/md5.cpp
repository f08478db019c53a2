/*
 * Computes MD5 digests of data that may arrive in pieces. Update feeds whole 64-byte blocks to
 * md5_transform and keeps the remainder in pending_, where length_ modulo 64 tells how many bytes
 * are waiting. Finish pads through Update itself and then reads the digest out of state_, so the
 * object cannot go on with the same message afterwards. md5_hex runs the whole sequence for one
 * buffer.
 */
#include "zafsdk/source/md5.h"

#include <algorithm>
#include <cstring>

#include "oem/helpers/qd_sdk/utils.h"

namespace zafsdk {
namespace {

// Per-step shift amounts and sine-derived constants of RFC 1321, round by round.
constexpr std::uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// The count must lie between 1 and 31, since a shift by 32 is undefined; kShift stays within 4 to
// 23.
constexpr std::uint32_t RotateLeft(std::uint32_t value, std::uint32_t count)
{
    return (value << count) | (value >> (32 - count));
}

}  // namespace

void md5_transform(std::uint32_t state[4], const std::uint8_t block[64]) noexcept
{
    std::uint32_t words[16];
    // Words are assembled low byte first whatever the host's byte order or the block's alignment:
    // bytes 1, 2, 3, 4 give 0x04030201.
    for (int i = 0; i < 16; ++i)
        words[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
                   std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        std::uint32_t mixed;
        int word;
        switch (step / 16) {
        case 0:
            mixed = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            mixed = (d & b) | (~d & c);
            // The full step number serves in each round because multiples of 16 vanish: step 16
            // gives 81 % 16 = 1, step 17 gives 86 % 16 = 6.
            word = (5 * step + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        const std::uint32_t rotated =
            RotateLeft(a + mixed + kSine[step] + words[word], kShift[step]);
        // The order matters: each variable takes its neighbour's old value, and b changes last,
        // after c has copied it.
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::Update(const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Read before length_ grows, as it describes what pending_ holds from earlier calls.
    std::size_t used = static_cast<std::size_t>(length_ % 64);
    length_ += size;
    if (used != 0) {
        // Tops up the waiting block first. With 60 bytes pending and 10 arriving, 4 complete the
        // block and the other 6 end up at the start of pending_.
        const std::size_t take = std::min(size, 64 - used);
        std::memcpy(pending_ + used, bytes, take);
        bytes += take;
        size -= take;
        used += take;
        if (used < 64)
            return;
        md5_transform(state_, pending_);
    }
    for (; size >= 64; bytes += 64, size -= 64)
        md5_transform(state_, bytes);
    if (size != 0)
        std::memcpy(pending_, bytes, size);
}

std::array<std::uint8_t, 16> Md5::Finish() noexcept
{
    // Taken before the padding goes through Update, which adds to length_.
    const std::uint64_t bit_length = length_ * 8;
    // A 1 bit, zeros up to 56 bytes into a block, then the length in bits, low byte first.
    std::uint8_t padding[72] = {0x80};
    const std::size_t used = static_cast<std::size_t>(length_ % 64);
    // The length needs the last 8 bytes of a block. With 3 bytes used the padding is 53; with 56
    // used it is 64 and spills into another block, which with the length fills all 72 bytes of the
    // array.
    const std::size_t padding_size = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; ++i)
        padding[padding_size + i] = static_cast<std::uint8_t>(bit_length >> (8 * i));
    // This ends exactly on a block boundary, so nothing stays pending and state_ is final.
    Update(padding, padding_size + 8);

    std::array<std::uint8_t, 16> digest;
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    return digest;
}

std::string md5_hex(std::string_view bytes)
{
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    const std::array<std::uint8_t, 16> digest = md5.Finish();
    return qd_sdk::ToHex(digest.data(), digest.size());
}

}  // namespace zafsdk
