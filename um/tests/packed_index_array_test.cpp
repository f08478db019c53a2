/*
 * Checks an array that packs equally wide unsigned values into 32-bit words. The largest value
 * given at construction fixes the width; Set and Get then work on bit ranges that may cross a word
 * boundary, and the tests look at both the values and the raw words.
 */
#include "um/packed_index_array.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace {

TEST(UmPackedIndexArrayTest, TheWidthIsTheBitLengthOfTheLargestValue)
{
    struct {
        std::uint32_t largest;
        std::uint32_t width;
    } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9}, {0x7FFFFFFF, 31}};
    for (const auto& c : cases) {
        const um::PackedIndexArray packed(100, c.largest);
        EXPECT_EQ(packed.width(), c.width) << c.largest;
        // Rounded up to whole words: 100 entries of width 3 take 300 bits, so 10 words; width 0
        // takes none.
        EXPECT_EQ(packed.words().size(), (100 * c.width + 31) / 32) << c.largest;
    }
    // These need 32 bits, one more than the widest entry allowed.
    for (const std::uint32_t largest : {0x80000000u, 0xFFFFFFFFu}) {
        try {
            um::PackedIndexArray packed(1, largest);
            ADD_FAILURE() << largest;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "width requested is too large");
        }
    }
}

TEST(UmPackedIndexArrayTest, WidthZeroKeepsNoWordsAndReadsZero)
{
    um::PackedIndexArray packed(5, 0);
    packed.Set(3, 0);
    EXPECT_TRUE(packed.words().empty());
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(packed.Get(i), 0u);
}

TEST(UmPackedIndexArrayTest, EntriesStraddleWordsLeastSignificantBitFirst)
{
    // Width 3: entry 10 takes bits 30 to 32, across the first two words.
    um::PackedIndexArray packed(12, 4);
    ASSERT_EQ(packed.width(), 3u);
    packed.Set(10, 7);
    EXPECT_EQ(packed.words(), (std::vector<std::uint32_t>{0xC0000000u, 0x00000001u}));
    packed.Set(0, 5);
    // Entry 11 starts at bit 33, so 2 adds 4 to the second word beside the 1 left by entry 10,
    // giving 5.
    packed.Set(11, 2);
    EXPECT_EQ(packed.words(), (std::vector<std::uint32_t>{0xC0000005u, 0x00000005u}));
    EXPECT_EQ(packed.Get(10), 7u);
    EXPECT_EQ(packed.Get(11), 2u);
    EXPECT_EQ(packed.Get(9), 0u);
    packed.Set(10, 0);
    EXPECT_EQ(packed.words(), (std::vector<std::uint32_t>{0x00000005u, 0x00000004u}));
}

TEST(UmPackedIndexArrayTest, ValuesReadBackAtEveryWidth)
{
    std::mt19937 random(58);
    for (std::uint32_t width = 1; width < 32; ++width) {
        const std::uint32_t largest = (1u << width) - 1;
        // 97 entries leave the last word partly filled at each width from 1 to 31.
        const std::size_t count = 97;
        std::vector<std::uint32_t> values(count);
        um::PackedIndexArray packed(count, largest);
        // Twice over, so that every value overwrites another.
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < count; ++i) {
                values[i] = static_cast<std::uint32_t>(random()) & largest;
                packed.Set(i, values[i]);
            }
        }
        // Read only after all writes, so a Set that disturbed a neighbour would show.
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(packed.Get(i), values[i]) << width << " " << i;
    }
}

}  // namespace
