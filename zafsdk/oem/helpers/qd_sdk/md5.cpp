/*
 * Computes MD5 digests, either piecewise through Md5 or in one call through md5_hex. Update folds
 * full 64-byte blocks into the state and keeps an incomplete tail in pending_; Finish adds the
 * padding through Update itself and reads the digest out of the state. All hashing goes through
 * FoldBlocks, and md5_transform is its single-block form. Since length_ also tells how full
 * pending_ is, the two must change together.
 */
#include "oem/helpers/qd_sdk/md5.h"

#include <algorithm>
#include <cstring>

#include "oem/helpers/qd_sdk/utils.h"

namespace qd_sdk {
namespace {

// The count must lie between 1 and 31, since a shift by 32 is undefined; the steps use 4 to 23.
// Rotating 0x80000001 by 4 gives 0x10 | 0x8 = 0x18.
constexpr std::uint32_t RotateLeft(std::uint32_t value, int count)
{
    return (value << count) | (value >> (32 - count));
}

// The block's word `index`, least significant byte first (one load on a little-endian machine).
inline std::uint32_t Word(const std::uint8_t* block, int index)
{
    // Assembling the word from bytes needs no alignment and gives the same value on any byte
    // order: 01 02 03 04 becomes 0x04030201.
    const std::uint8_t* bytes = block + 4 * index;
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// The four kinds of step of RFC 1321, each with its word index, shift and sine constant. MD5 is
// one chain of dependent steps, so each step adds what does not depend on the newest word b
// (the message word, the constant, and in the second round the half of G that reads only c and
// d) before b is ready: a step then costs four or five operations on the chain instead of seven.
// The two halves of G cover disjoint bits, so their sum is their union.
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, int shift, std::uint32_t sine)
{
    a += word + sine;
    // Takes the bit of c where b has a 1 and the bit of d where b has a 0, without needing the
    // complement of b.
    a += d ^ (b & (c ^ d));
    a = RotateLeft(a, shift) + b;
}

inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, int shift, std::uint32_t sine)
{
    a += word + sine;
    // Together the two additions take the bit of b where d has a 1 and the bit of c where d has a
    // 0.
    a += c & ~d;
    a += b & d;
    a = RotateLeft(a, shift) + b;
}

inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, int shift, std::uint32_t sine)
{
    a += word + sine;
    a += b ^ c ^ d;
    a = RotateLeft(a, shift) + b;
}

inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t word, int shift, std::uint32_t sine)
{
    a += word + sine;
    a += c ^ (b | ~d);
    a = RotateLeft(a, shift) + b;
}

// Folds `count` consecutive 64-byte blocks into the state, which stays in registers between them.
void FoldBlocks(std::uint32_t state[4], const std::uint8_t* blocks, std::size_t count) noexcept
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (const std::uint8_t* x = blocks; count != 0; --count, x += 64) {
        // The state before this block is kept, because it is added back after the 64 steps.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Each step overwrites its first argument, which the next step receives as its b. The
        // arguments therefore rotate a, d, c, b, and after four steps the names are back in place.
        // Reordering the calls would break the chain.
        StepF(a, b, c, d, Word(x, 0), 7, 0xd76aa478);
        StepF(d, a, b, c, Word(x, 1), 12, 0xe8c7b756);
        StepF(c, d, a, b, Word(x, 2), 17, 0x242070db);
        StepF(b, c, d, a, Word(x, 3), 22, 0xc1bdceee);
        StepF(a, b, c, d, Word(x, 4), 7, 0xf57c0faf);
        StepF(d, a, b, c, Word(x, 5), 12, 0x4787c62a);
        StepF(c, d, a, b, Word(x, 6), 17, 0xa8304613);
        StepF(b, c, d, a, Word(x, 7), 22, 0xfd469501);
        StepF(a, b, c, d, Word(x, 8), 7, 0x698098d8);
        StepF(d, a, b, c, Word(x, 9), 12, 0x8b44f7af);
        StepF(c, d, a, b, Word(x, 10), 17, 0xffff5bb1);
        StepF(b, c, d, a, Word(x, 11), 22, 0x895cd7be);
        StepF(a, b, c, d, Word(x, 12), 7, 0x6b901122);
        StepF(d, a, b, c, Word(x, 13), 12, 0xfd987193);
        StepF(c, d, a, b, Word(x, 14), 17, 0xa679438e);
        StepF(b, c, d, a, Word(x, 15), 22, 0x49b40821);

        // The second round starts at word 1 and moves on by 5 modulo 16: 1, 6, 11, 0 and so on, so
        // each word is used once.
        StepG(a, b, c, d, Word(x, 1), 5, 0xf61e2562);
        StepG(d, a, b, c, Word(x, 6), 9, 0xc040b340);
        StepG(c, d, a, b, Word(x, 11), 14, 0x265e5a51);
        StepG(b, c, d, a, Word(x, 0), 20, 0xe9b6c7aa);
        StepG(a, b, c, d, Word(x, 5), 5, 0xd62f105d);
        StepG(d, a, b, c, Word(x, 10), 9, 0x02441453);
        StepG(c, d, a, b, Word(x, 15), 14, 0xd8a1e681);
        StepG(b, c, d, a, Word(x, 4), 20, 0xe7d3fbc8);
        StepG(a, b, c, d, Word(x, 9), 5, 0x21e1cde6);
        StepG(d, a, b, c, Word(x, 14), 9, 0xc33707d6);
        StepG(c, d, a, b, Word(x, 3), 14, 0xf4d50d87);
        StepG(b, c, d, a, Word(x, 8), 20, 0x455a14ed);
        StepG(a, b, c, d, Word(x, 13), 5, 0xa9e3e905);
        StepG(d, a, b, c, Word(x, 2), 9, 0xfcefa3f8);
        StepG(c, d, a, b, Word(x, 7), 14, 0x676f02d9);
        StepG(b, c, d, a, Word(x, 12), 20, 0x8d2a4c8a);

        // The third round starts at word 5 and moves on by 3 modulo 16: 5, 8, 11, 14, 1.
        StepH(a, b, c, d, Word(x, 5), 4, 0xfffa3942);
        StepH(d, a, b, c, Word(x, 8), 11, 0x8771f681);
        StepH(c, d, a, b, Word(x, 11), 16, 0x6d9d6122);
        StepH(b, c, d, a, Word(x, 14), 23, 0xfde5380c);
        StepH(a, b, c, d, Word(x, 1), 4, 0xa4beea44);
        StepH(d, a, b, c, Word(x, 4), 11, 0x4bdecfa9);
        StepH(c, d, a, b, Word(x, 7), 16, 0xf6bb4b60);
        StepH(b, c, d, a, Word(x, 10), 23, 0xbebfbc70);
        StepH(a, b, c, d, Word(x, 13), 4, 0x289b7ec6);
        StepH(d, a, b, c, Word(x, 0), 11, 0xeaa127fa);
        StepH(c, d, a, b, Word(x, 3), 16, 0xd4ef3085);
        StepH(b, c, d, a, Word(x, 6), 23, 0x04881d05);
        StepH(a, b, c, d, Word(x, 9), 4, 0xd9d4d039);
        StepH(d, a, b, c, Word(x, 12), 11, 0xe6db99e5);
        StepH(c, d, a, b, Word(x, 15), 16, 0x1fa27cf8);
        StepH(b, c, d, a, Word(x, 2), 23, 0xc4ac5665);

        // The last round starts at word 0 and moves on by 7 modulo 16: 0, 7, 14, 5, 12.
        StepI(a, b, c, d, Word(x, 0), 6, 0xf4292244);
        StepI(d, a, b, c, Word(x, 7), 10, 0x432aff97);
        StepI(c, d, a, b, Word(x, 14), 15, 0xab9423a7);
        StepI(b, c, d, a, Word(x, 5), 21, 0xfc93a039);
        StepI(a, b, c, d, Word(x, 12), 6, 0x655b59c3);
        StepI(d, a, b, c, Word(x, 3), 10, 0x8f0ccc92);
        StepI(c, d, a, b, Word(x, 10), 15, 0xffeff47d);
        StepI(b, c, d, a, Word(x, 1), 21, 0x85845dd1);
        StepI(a, b, c, d, Word(x, 8), 6, 0x6fa87e4f);
        StepI(d, a, b, c, Word(x, 15), 10, 0xfe2ce6e0);
        StepI(c, d, a, b, Word(x, 6), 15, 0xa3014314);
        StepI(b, c, d, a, Word(x, 13), 21, 0x4e0811a1);
        StepI(a, b, c, d, Word(x, 4), 6, 0xf7537e82);
        StepI(d, a, b, c, Word(x, 11), 10, 0xbd3af235);
        StepI(c, d, a, b, Word(x, 2), 15, 0x2ad7d2bb);
        StepI(b, c, d, a, Word(x, 9), 21, 0xeb86d391);

        // Adding the earlier state keeps the block's steps from simply being run backwards, and
        // the sums are the starting state for the next block.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace

void md5_transform(std::uint32_t state[4], const std::uint8_t block[64]) noexcept
{
    FoldBlocks(state, block, 1);
}

// Input may arrive in pieces of any size with the same digest. With 60 bytes pending and 10 new
// ones, 4 complete the block, which is folded, and the other 6 become the new pending bytes.
void Md5::Update(const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Must be read before length_ grows, as it is the number of bytes already waiting in pending_.
    std::size_t used = static_cast<std::size_t>(length_ % 64);
    length_ += size;
    if (used != 0) {
        const std::size_t take = std::min(size, 64 - used);
        std::memcpy(pending_ + used, bytes, take);
        bytes += take;
        size -= take;
        used += take;
        // The block is still incomplete, and all the input has been stored.
        if (used < 64)
            return;
        md5_transform(state_, pending_);
    }
    const std::size_t whole = size / 64;
    // Whole blocks are hashed straight from the caller's memory without passing through pending_;
    // a count of 0 leaves the state as it was.
    FoldBlocks(state_, bytes, whole);
    bytes += 64 * whole;
    size -= 64 * whole;
    // At this point pending_ holds nothing that is still needed, so the tail, at most 63 bytes,
    // goes to its start.
    if (size != 0)
        std::memcpy(pending_, bytes, size);
}

// The padding goes into the same state and length, and nothing here resets them, so the object
// cannot go on with the same message afterwards.
std::array<std::uint8_t, 16> Md5::Finish() noexcept
{
    // Taken before the padding is added, because Update counts the padding in length_ too.
    const std::uint64_t bit_length = length_ * 8;
    // A 1 bit, zeros up to 56 bytes into a block, then the length in bits, low byte first.
    std::uint8_t padding[72] = {0x80};
    const std::size_t used = static_cast<std::size_t>(length_ % 64);
    // With 3 bytes used, 53 bytes of padding and 8 of length fill one block; with 60 used, 60 and
    // 8 fill a second one, 128 in all. The longest case is 56 used: 64 + 8 = 72, the size of the
    // array.
    const std::size_t padding_size = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; ++i)
        padding[padding_size + i] = static_cast<std::uint8_t>(bit_length >> (8 * i));
    // The total is now a multiple of 64, so this call folds everything and leaves nothing pending.
    Update(padding, padding_size + 8);

    std::array<std::uint8_t, 16> digest;
    // Each state word gives four bytes, lowest first: byte 5 is bits 8 to 15 of state_[1].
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

}  // namespace qd_sdk
