/*
 * Checks a cache of eight reusable vectors that are lent out through Lease objects. Taking a lease
 * raises the count in use, and the end of the lease lowers it and empties the vector but keeps its
 * memory. The tests cover reuse, running out, and return during stack unwinding.
 */
#include "netloom/source/url_normalizer/vector_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "orx/exception.h"

namespace {

using UrlNorm::VectorCache;

TEST(VectorCache, LeasesTheNextVectorAndTakesItBackEmptyWithItsRoom)
{
    VectorCache<char32_t> cache;
    // Kept beyond the leases so that the block can be recognised after its vector went back.
    const char32_t* first_block = nullptr;
    {
        const VectorCache<char32_t>::Lease first = cache.Take();
        const VectorCache<char32_t>::Lease second = cache.Take();
        EXPECT_NE(&*first, &*second);
        EXPECT_EQ(cache.used(), 2u);
        first->append(100, U'x');
        first_block = first->data();
        second->push_back(U'y');
    }
    EXPECT_EQ(cache.used(), 0u);
    // The same vector again, emptied, with the block it grew.
    const VectorCache<char32_t>::Lease again = cache.Take();
    EXPECT_TRUE(again->empty());
    EXPECT_GE(again->capacity(), 100u);
    EXPECT_EQ(again->data(), first_block);
}

TEST(VectorCache, ANinthLeaseIsAFailedCheckAndTheEightStayOut)
{
    VectorCache<char32_t> cache;
    // Optionals let each lease be built in place from the cache and be ended by hand before the
    // count is read again.
    std::optional<VectorCache<char32_t>::Lease> leases[8];
    for (auto& lease : leases)
        lease.emplace(cache);
    try {
        const VectorCache<char32_t>::Lease ninth = cache.Take();
        ADD_FAILURE() << "a ninth lease was handed out";
    } catch (const orx::CheckFailedException& failed) {
        EXPECT_STREQ(failed.GetFile(), "netloom/source/url_normalizer/vector_cache");
        EXPECT_EQ(failed.GetLine(), 41);
    }
    // The refused ninth request must not have raised the count.
    EXPECT_EQ(cache.used(), 8u);
    // Given back in reverse order, last taken first, just as nested scopes would do it.
    for (auto it = std::rbegin(leases); it != std::rend(leases); ++it)
        it->reset();
    EXPECT_EQ(cache.used(), 0u);
}

TEST(VectorCache, ALeaseGoesBackWhenAnExceptionLeavesItsScope)
{
    VectorCache<char32_t> cache;
    EXPECT_THROW(
        {
            const VectorCache<char32_t>::Lease lease = cache.Take();
            lease->push_back(U'a');
            throw std::runtime_error("fails while leased");
        },
        std::runtime_error);
    EXPECT_EQ(cache.used(), 0u);
    // The temporary lease gets the vector that held 'a' when the exception left the scope, and
    // finds it empty.
    EXPECT_TRUE(cache.Take()->empty());
}

}  // namespace
