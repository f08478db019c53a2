/*
 * Pins down how orx::vector_t grows, shifts its elements and behaves when something fails. Many
 * cases fill a vector of 32-bit numbers through Make, change it, and compare its contents through
 * Items. Several hand the vector a CountingAllocator and let it go out of scope before asking
 * whether the allocator got everything back. CopyFragile is an element whose copy can throw,
 * steered by static counters that a test has to put back.
 */
#include "orx/vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx/objptr.h"
#include "orx_test/counted_object.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/expectations.h"

namespace {

using ::testing::ElementsAre;
using orx_test::CountedObject;
using orx_test::CountingAllocator;
using orx_test::ExpectCleanAllocator;
using orx_test::ExpectThrowWithText;

using Numbers = orx::vector_t<std::uint32_t>;

std::vector<std::uint32_t> Items(const Numbers& v) { return {v.begin(), v.end()}; }

// Appends the range in one step, so the block ends up exactly as large as the item count: the
// growth rule picks the larger of twice 0 and that count.
Numbers Make(std::initializer_list<std::uint32_t> items, orx::IAllocator* allocator = nullptr)
{
    Numbers v(allocator);
    v.append(items.begin(), items.end());
    return v;
}

// Counts its live instances; copying throws once the shared countdown reaches zero.
struct CopyFragile {
    static inline int live = 0;
    // -1 turns the limit off; a positive number is how many more copies succeed, and 0 makes the
    // next one throw. It is shared by all instances, so it has to be put back after use.
    static inline int copies_left = -1;

    explicit CopyFragile(int v) : value(v) { ++live; }
    CopyFragile(const CopyFragile& other) : value(other.value)
    {
        // Throws before live is raised: no destructor runs for an object whose constructor threw,
        // so the count would otherwise stay one too high.
        if (copies_left == 0)
            throw std::runtime_error("copy refused");
        if (copies_left > 0)
            --copies_left;
        ++live;
    }
    CopyFragile& operator=(const CopyFragile&) = default;
    ~CopyFragile() { --live; }

    int value;
};

TEST(Vector, GrowsToTheLargerOfTwiceTheSizeAndWhatIsNeeded)
{
    struct Case {
        std::uint32_t size;  // elements already held, in an exact block
        std::uint32_t added;
        std::uint32_t capacity;
    };
    // With 3 held, adding 1 needs 4 but twice the size is 6, so 6 wins; adding 10 needs 13, more
    // than 6, so 13 wins.
    const Case cases[] = {
        {0, 1, 1}, {1, 1, 2}, {2, 1, 4}, {3, 1, 6}, {3, 10, 13}, {4, 4, 8}, {5, 2, 10},
    };
    for (const auto& c : cases) {
        Numbers v;
        v.reserve(c.size);
        v.append(c.size, 7u);
        ASSERT_EQ(v.capacity(), c.size);
        v.append(c.added, 9u);
        EXPECT_EQ(v.capacity(), c.capacity) << c.size << " + " << c.added;
        EXPECT_EQ(v.size(), c.size + c.added);
    }
}

TEST(Vector, InsertGrowsByTheSameRule)
{
    Numbers v = Make({1, 2, 3});
    v.reserve(3);
    v.insert(v.begin() + 1, 2, 0u);
    EXPECT_EQ(v.capacity(), 6u);
    EXPECT_THAT(Items(v), ElementsAre(1, 0, 0, 2, 3));
}

TEST(Vector, PushBackDoubles)
{
    CountingAllocator allocator;
    {
        Numbers v(&allocator);
        std::vector<std::uint32_t> capacities;
        // New blocks come with elements 1, 2, 3, 5 and 9, which is where the five allocations
        // below come from.
        for (std::uint32_t i = 0; i < 9; ++i) {
            v.push_back(i);
            capacities.push_back(v.capacity());
        }
        EXPECT_THAT(capacities, ElementsAre(1, 2, 4, 4, 8, 8, 8, 8, 16));
        EXPECT_EQ(allocator.allocs(), 5);
        EXPECT_EQ(allocator.size_of(v.data()), 16u * sizeof(std::uint32_t));
    }
    ExpectCleanAllocator(allocator);
}

TEST(Vector, LimitsAreCheckedBeforeAnyAllocation)
{
    CountingAllocator allocator;
    {
        Numbers v(&allocator);  // at most 0x3FFFFFFF four-byte elements
        // 0x40000000 four-byte elements take 2^32 bytes, one more than a 32-bit byte count can
        // hold.
        ExpectThrowWithText<std::length_error>([&] { v.append(0x40000000u, 1u); },
                                               "vector::append");
        ExpectThrowWithText<std::length_error>([&] { v.insert(v.begin(), 0x40000000u, 1u); },
                                               "vector::insert");
        ExpectThrowWithText<std::length_error>([&] { v.reserve(0x40000000u); },
                                               "vector::reserve");
        orx::vector_t<std::uint8_t> bytes(&allocator);
        bytes.push_back(1);
        // One element plus 0xFFFFFFFF wraps to 0 in 32 bits, so a limit check made on the plain
        // sum would let this through.
        ExpectThrowWithText<std::length_error>([&] { bytes.append(0xFFFFFFFFu, 0); },
                                               "vector::append");
        // The single allocation belongs to push_back; the refused calls made none.
        EXPECT_EQ(allocator.allocs(), 1);
    }
    ExpectCleanAllocator(allocator);
}

TEST(Vector, TheLargestReserveThatPassesTheLimitAsksForItsBlock)
{
    CountingAllocator allocator;
    allocator.FailAllAllocs();
    {
        orx::vector_t<std::uint8_t> bytes(&allocator);
        // For one-byte elements this count is still within the limit, so the exception is
        // bad_alloc and not length_error, and the failed request counts as an allocation call.
        EXPECT_THROW(bytes.reserve(0xFFFFFFFFu), std::bad_alloc);
        EXPECT_EQ(allocator.allocs(), 1);
        EXPECT_EQ(bytes.capacity(), 0u);
    }
    ExpectCleanAllocator(allocator);
}

TEST(Vector, AtChecksTheIndex)
{
    Numbers v = Make({5});
    EXPECT_EQ(v.at(0), 5u);
    ExpectThrowWithText<std::out_of_range>([&] { v.at(1); }, "orx::vector_t::at()");
}

TEST(Vector, AppendingItsOwnElementsWhileGrowing)
{
    Numbers v = Make({1, 2, 3});
    v.reserve(3);
    // The block is full, so the source range lies in the very block that the growth replaces; it
    // has to stay readable until its elements are copied.
    v.append(v.begin(), v.end());
    EXPECT_THAT(Items(v), ElementsAre(1, 2, 3, 1, 2, 3));
    // Six elements fill the block of six, so this grows as well, while its argument still refers
    // into the old block.
    v.push_back(v[0]);
    v.append(2, v.back());
    EXPECT_THAT(Items(v), ElementsAre(1, 2, 3, 1, 2, 3, 1, 1, 1));

    orx::vector_t<orx::string8_t> texts;
    texts.emplace_back("a text long enough for a block of its own");
    texts.emplace_back("and a second one, also on the heap");
    texts.append(texts.begin(), texts.end());
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2], orx::string8_t("a text long enough for a block of its own"));
    EXPECT_EQ(texts[3], orx::string8_t("and a second one, also on the heap"));
}

TEST(Vector, InsertInPlaceAndIntoANewBlock)
{
    // With no spare room the first insert moves to a new block; with 10 spare, capacity 14 takes
    // all nine elements in place. Both paths must give the same result.
    for (const std::uint32_t spare : {0u, 10u}) {
        Numbers v = Make({1, 2, 3, 4});
        v.reserve(4 + spare);
        const std::uint32_t source[] = {8, 9};
        auto at = v.insert(v.begin() + 2, std::begin(source), std::end(source));
        EXPECT_EQ(*at, 8u);
        v.insert(v.begin(), 0u);
        v.insert(v.end(), 2, 5u);
        EXPECT_THAT(Items(v), ElementsAre(0, 1, 2, 8, 9, 3, 4, 5, 5)) << spare;
    }
}

TEST(Vector, InsertOfItsOwnElements)
{
    for (const std::uint32_t spare : {0u, 10u}) {
        Numbers v = Make({1, 2, 3});
        v.reserve(3 + spare);
        // In place, opening a gap of two at the front shifts the source elements 2 and 3 from
        // indexes 1 and 2 to 3 and 4, so the insert has to allow for its source moving.
        v.insert(v.begin(), v.begin() + 1, v.end());
        EXPECT_THAT(Items(v), ElementsAre(2, 3, 1, 2, 3)) << spare;
        v.insert(v.begin() + 1, 2, v.back());
        EXPECT_THAT(Items(v), ElementsAre(2, 3, 3, 3, 1, 2, 3)) << spare;
    }
}

TEST(Vector, EraseResizeAndPopBack)
{
    Numbers v = Make({1, 2, 3, 4, 5});
    v.erase(v.begin() + 1, v.begin() + 3);
    EXPECT_THAT(Items(v), ElementsAre(1, 4, 5));
    v.erase(v.begin());
    v.pop_back();
    EXPECT_THAT(Items(v), ElementsAre(4));
    v.resize(3);
    EXPECT_THAT(Items(v), ElementsAre(4, 0, 0));
    v.resize(1);
    EXPECT_THAT(Items(v), ElementsAre(4));
}

TEST(Vector, ElementsAreReleasedFromTheLastToTheFirst)
{
    std::vector<int> log;
    CountedObject first(1, &log);
    CountedObject second(2, &log);
    CountedObject third(3, &log);
    {
        orx::vector_t<orx::objptr_t<orx::IObject>> v;
        v.emplace_back(&first);
        v.emplace_back(&second);
        v.emplace_back(&third);  // grows: the moves take no extra references
        EXPECT_EQ(first.refs(), 1u);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_THAT(log, ElementsAre(3, 2, 1));
    EXPECT_EQ(first.refs(), 0u);

    log.clear();
    orx::vector_t<orx::objptr_t<orx::IObject>> v;
    v.emplace_back(&first);
    v.emplace_back(&second);
    v.clear();
    EXPECT_THAT(log, ElementsAre(2, 1));
}

TEST(Vector, CopiesHoldTheSourceAllocatorAndAnExactBlock)
{
    CountingAllocator a;
    CountingAllocator b;
    {
        Numbers source = Make({1, 2, 3}, &a);
        const Numbers copy(source);
        EXPECT_THAT(Items(copy), ElementsAre(1, 2, 3));
        EXPECT_EQ(copy.allocator(), &a);
        EXPECT_EQ(copy.capacity(), 3u);
        EXPECT_EQ(a.refs(), 2u);

        Numbers target = Make({9, 9, 9, 9, 9}, &b);
        // The target's own block would have room for three elements, yet the assignment changes to
        // the source's allocator, so b must end with neither a block nor a reference.
        target = source;
        EXPECT_THAT(Items(target), ElementsAre(1, 2, 3));
        EXPECT_EQ(target.allocator(), &a);
        EXPECT_TRUE(a.owns(target.data()));
        EXPECT_EQ(b.live_blocks(), 0u);
        EXPECT_EQ(b.refs(), 0u);

        const Numbers empty(&b);
        const Numbers empty_copy(empty);
        EXPECT_EQ(empty_copy.capacity(), 0u);
        EXPECT_EQ(empty_copy.allocator(), &b);
    }
    ExpectCleanAllocator(a);
    ExpectCleanAllocator(b);
}

TEST(Vector, MovesExchangeTheBlock)
{
    CountingAllocator allocator;
    {
        Numbers source = Make({1, 2}, &allocator);
        const std::uint32_t* block = source.data();
        Numbers moved(std::move(source));
        EXPECT_EQ(moved.data(), block);
        EXPECT_EQ(moved.allocator(), &allocator);
        EXPECT_TRUE(source.empty());
        source = std::move(moved);
        EXPECT_EQ(source.data(), block);
    }
    ExpectCleanAllocator(allocator);
}

TEST(Vector, AFailedGrowthLeavesTheVectorAsItWas)
{
    CountingAllocator allocator;
    Numbers v = Make({1, 2, 3}, &allocator);
    const std::uint32_t* block = v.data();
    const auto capacity = v.capacity();
    allocator.FailAllocAt(1);
    // Adding as many elements as the block can hold cannot fit beside the three present, so growth
    // is certain whatever the capacity is.
    EXPECT_THROW(v.append(capacity, 4u), std::bad_alloc);
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.capacity(), capacity);
    EXPECT_THAT(Items(v), ElementsAre(1, 2, 3));
}

TEST(Vector, AThrowingElementCopyLeavesTheVectorAsItWas)
{
    // CopyFragile can only be copied into a new block, so every step of the growth can fail.
    for (int allowed = 0; allowed < 5; ++allowed) {
        CountingAllocator allocator;
        {
            orx::vector_t<CopyFragile> v(&allocator);
            v.reserve(2);
            v.emplace_back(1);
            v.emplace_back(2);
            const CopyFragile extra[] = {CopyFragile(3), CopyFragile(4)};
            // Set only now, so that the setup is not limited. The new block takes four copies, two
            // inserted and two old elements, because CopyFragile has no move constructor; limits 0
            // to 3 must throw, and 4 is enough for one copy each.
            CopyFragile::copies_left = allowed;
            bool threw = false;
            try {
                v.insert(v.begin() + 1, std::begin(extra), std::end(extra));
            } catch (const std::runtime_error&) {
                threw = true;
            }
            CopyFragile::copies_left = -1;
            if (threw) {
                ASSERT_EQ(v.size(), 2u) << allowed;
                EXPECT_EQ(v[0].value, 1);
                EXPECT_EQ(v[1].value, 2);
                // Two elements in the vector and two in extra: the copies made before the throw
                // have been destroyed.
                EXPECT_EQ(CopyFragile::live, 4) << allowed;
                EXPECT_EQ(allocator.live_blocks(), 1u) << allowed;
            } else {
                ASSERT_EQ(v.size(), 4u);
                EXPECT_EQ(v[1].value, 3);
                EXPECT_EQ(v[3].value, 2);
            }
        }
        EXPECT_EQ(CopyFragile::live, 0);
        ExpectCleanAllocator(allocator);
    }
}

}  // namespace
