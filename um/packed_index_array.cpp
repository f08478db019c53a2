/*
 * Packs fixed-width numbers into 32-bit words. The constructor derives the width, mask and word
 * count from the largest value, and Set uses them to place an entry in one word or across two.
 */
#include "um/packed_index_array.h"

#include <stdexcept>

namespace um {
namespace {

std::uint32_t BitLength(std::uint32_t value)
{
    std::uint32_t bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

}  // namespace

PackedIndexArray::PackedIndexArray(std::size_t count, std::uint32_t largest)
    : width_(BitLength(largest)), largest_(largest), count_(count)
{
    if (width_ >= 32)
        throw std::out_of_range("width requested is too large");
    // Width 32 had to be rejected first, since shifting a 32-bit value by 32 is undefined.
    mask_ = (1u << width_) - 1;
    restWidth_ = 32 - width_;
    if (width_ != 0) {
        const std::uint64_t bits = static_cast<std::uint64_t>(count) * width_;
        words_.assign(static_cast<std::size_t>((bits + 31) / 32), 0);
    }
}

void PackedIndexArray::Set(std::size_t index, std::uint32_t value)
{
    if (width_ == 0)
        return;
    const std::uint64_t bit = static_cast<std::uint64_t>(index) * width_;
    const std::size_t word = static_cast<std::size_t>(bit / 32);
    const std::uint32_t shift = static_cast<std::uint32_t>(bit % 32);
    // Bits above the width would spill into the neighbouring entry.
    value &= mask_;
    words_[word] = (words_[word] & ~(mask_ << shift)) | (value << shift);
    // At width 5, entry 6 starts at bit 30: its two low bits went into this word, and value >> 2
    // puts the other three into the next.
    if (shift > restWidth_) {
        const std::uint32_t high = 32 - shift;
        words_[word + 1] = (words_[word + 1] & ~(mask_ >> high)) | (value >> high);
    }
}

}  // namespace um
