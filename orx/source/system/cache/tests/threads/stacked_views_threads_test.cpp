// A view whose store is another view of the same cache. A block that one of the two needs may
// be taken from the other, whose write-back then comes into the first in the middle of its own
// call: the nested call must not pull the sector table or the reclaim pass from under it.
#include <gtest/gtest.h>

#include <algorithm>

#include "../cache_test_fixture.h"

namespace cache_test {
namespace {

using orx_test::MemoryStore;

class StackedViewsTest : public CacheTest {
protected:
    static constexpr orx::CacheSourceParams kParams{kSector, 0, 0};
};

TEST_F(StackedViewsTest, AWriteBackIntoTheInnerViewFromInsideItsOwnWrite)
{
    SetLimits(0, kSector);
    MemoryStore store(Pattern(2 * kSector));
    orx::IRandomAccessIO* inner = MakeSource(store);
    ASSERT_NE(inner, nullptr);
    orx::IRandomAccessIO* outer = nullptr;
    ASSERT_EQ(cache->CreateSource(&kParams, inner, &outer), orx::sOk);

    // The outer view ends up holding the one block the cache allows, changed, for sector 9.
    ASSERT_EQ(WriteBytes(outer, 9 * kSector, Filled(10, 0x11)), orx::sOk);
    // The inner view's own write needs that block: the outer view writes sector 9 back into
    // the inner view, beyond the inner view's sector table, before the block is free.
    ASSERT_EQ(WriteBytes(inner, 2 * kSector + 5, Filled(10, 0x22)), orx::sOk);
    EXPECT_EQ(ReadAll(inner, 2 * kSector + 5, 10), Filled(10, 0x22));
    EXPECT_EQ(ReadAll(inner, 9 * kSector, 10), Filled(10, 0x11));
    EXPECT_EQ(ReadAll(outer, 9 * kSector, 10), Filled(10, 0x11));

    EXPECT_EQ(outer->Release(), 0u);
    EXPECT_EQ(inner->Release(), 0u);
    Bytes expected = Pattern(2 * kSector);
    expected.resize(9 * kSector + 10, 0);
    std::fill(expected.begin() + 2 * kSector + 5, expected.begin() + 2 * kSector + 15, 0x22);
    std::fill(expected.begin() + 9 * kSector, expected.end(), 0x11);
    EXPECT_EQ(store.bytes(), expected);
    EXPECT_EQ(impl().allocated_bytes(), 0u);
}

}  // namespace
}  // namespace cache_test
