// `count` unsigned numbers of one bit width w, packed into 32-bit words: entry i takes bits
// i*w to i*w + w - 1 of the words' bit string, least significant bit first (bit k is bit k mod
// 32 of word k / 32), so an entry may straddle two words. w is the bit length of the largest
// value; with w = 0 no words are kept and every entry reads as that largest value, 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace um {

class PackedIndexArray {
public:
    // All entries 0 until set. std::out_of_range "width requested is too large" when
    // `largest` needs 32 bits or more.
    PackedIndexArray(std::size_t count, std::uint32_t largest);

    std::size_t count() const { return count_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t largest() const { return largest_; }
    const std::vector<std::uint32_t>& words() const { return words_; }

    // `index` below count() and `value` at most largest().
    void Set(std::size_t index, std::uint32_t value);
    std::uint32_t Get(std::size_t index) const
    {
        if (width_ == 0)
            return largest_;
        const std::uint64_t bit = static_cast<std::uint64_t>(index) * width_;
        const std::size_t word = static_cast<std::size_t>(bit / 32);
        const std::uint32_t shift = static_cast<std::uint32_t>(bit % 32);
        std::uint32_t value = words_[word] >> shift;
        if (shift > restWidth_)
            value |= words_[word + 1] << (32 - shift);
        return value & mask_;
    }

private:
    std::vector<std::uint32_t> words_;
    std::uint32_t mask_;
    std::uint32_t width_;
    // 32 - width: an entry that starts above this bit of a word goes on in the next one.
    std::uint32_t restWidth_;
    std::uint32_t largest_;
    std::size_t count_;
};

}  // namespace um
