// The cloud object cache on a clock the test sets: size accounting by what the cache holds,
// eviction by expiry, a failed store, key order, replacement, expiry at the second, the clean
// task's trace lines, and its interface as the facade reaches it.
#include "zafsdk/source/hvn_engine/hvn_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/expectations.h"
#include "orx_test/scriptable_locator.h"

namespace {

using zafsdk::HvnCache;
using Bytes = std::vector<std::uint8_t>;

// Shared by all tests in the file. Tests move it forward, so the fixture sets it back before each
// one.
std::int64_t now_seconds = 1700000000;
std::int64_t TestClock()
{
    return now_seconds;
}

orx::vector_t<std::uint8_t> Vector(const Bytes& bytes)
{
    orx::vector_t<std::uint8_t> vector;
    vector.append(bytes.begin(), bytes.end());
    return vector;
}

// The key is always 8 bytes long, which is why the tests price these objects with CostOf(8, ...).
// Use 0 to 9 for n: the last byte is a single digit, and the keys sort in the order of n.
Bytes Key(int n)
{
    return {'k', 'e', 'y', '-', 'n', 'o', '-', static_cast<std::uint8_t>('0' + n)};
}

class HvnCacheTest : public testing::Test {
protected:
    HvnCacheTest()
    {
        now_seconds = 1700000000;
        // The cache gets its tracer and allocator through the locator, so both have to be provided
        // before Make is called.
        locator.Provide(orx::ITracer::interface_id, &tracer);
        locator.Provide(orx::IAllocator::interface_id, &allocator);
    }
    orx::objptr_t<HvnCache> Make(std::uint32_t limit)
    {
        return HvnCache::Create(&locator, limit, &TestClock);
    }
    static orx::result_t Put(HvnCache& cache, const Bytes& key, const Bytes& value,
                             std::uint32_t ttl)
    {
        const auto k = Vector(key), v = Vector(value);
        return cache.Put(&k, &v, &ttl);
    }
    static orx::result_t Get(HvnCache& cache, const Bytes& key, Bytes* value = nullptr)
    {
        const auto k = Vector(key);
        // On a miss the 0xEE marker stays in the output, so a test can tell an untouched buffer
        // from one that was filled.
        orx::vector_t<std::uint8_t> out;
        out.push_back(0xEE);  // replaced, not appended to
        const orx::result_t result = cache.Get(&k, &out);
        if (value)
            value->assign(out.begin(), out.end());
        return result;
    }
    // The cost of one object of these lengths, as an empty cache counts it.
    std::uint64_t CostOf(std::uint32_t key_length, std::uint32_t value_length)
    {
        // The limit of 1 MiB is far above the sizes used here, so nothing is evicted. This cache
        // is gone when the function returns, and its blocks with it.
        const auto cache = Make(1 << 20);
        EXPECT_EQ(Put(*cache, Bytes(key_length, 'k'), Bytes(value_length, 'v'), 60), orx::sOk);
        return cache->used_bytes();
    }
    std::uint64_t HeapCostOfLiveBlocks() const
    {
        // Counts every live block of the fixture's allocator, so it can be compared with
        // used_bytes() only while a single cache exists.
        std::uint64_t cost = 0;
        for (const std::uint32_t size : allocator.live_sizes())
            cost += HvnCache::HeapCost(size);
        return cost;
    }
    bool Traced(std::uint32_t level, const std::string& text) const
    {
        // Both the level and the whole text have to match; part of a line is not enough.
        for (const auto& line : tracer.lines())
            if (line.level == level && line.text == text)
                return true;
        return false;
    }

    orx_test::CapturingTracer tracer;
    orx_test::CountingAllocator allocator;
    orx_test::ScriptableLocator locator;
};

TEST_F(HvnCacheTest, ABlockHoldsAHeaderTheKeyUpToAMultipleOf4AndTheValue)
{
    // Subtracting the size of an empty block cancels the header, so the test does not depend on
    // how big the header is: 8 + 100 = 108. A 9-byte key is then padded to 12, which costs 4 more
    // bytes than 8 and the same as 12.
    EXPECT_EQ(HvnCache::BlockBytes(8, 100) - HvnCache::BlockBytes(0, 0), 108u);
    EXPECT_EQ(HvnCache::BlockBytes(9, 100), HvnCache::BlockBytes(8, 100) + 4u);
    EXPECT_EQ(HvnCache::BlockBytes(12, 100), HvnCache::BlockBytes(9, 100));
    // The heap adds its own word and rounds up to its alignment.
    EXPECT_EQ(HvnCache::HeapCost(alignof(std::max_align_t) - sizeof(void*)),
              alignof(std::max_align_t));
    // With an alignment of 16 and 8-byte pointers, a request for 8 bytes plus the heap's word
    // fills 16 exactly, and a request for 9 makes 17 and is rounded up to 32.
    EXPECT_EQ(HvnCache::HeapCost(alignof(std::max_align_t) - sizeof(void*) + 1),
              2 * alignof(std::max_align_t));
}

// What the cache counts is what it holds: the heap cost of every block it took and has not
// given back, its nodes included.
TEST_F(HvnCacheTest, TheCountIsTheHeapCostOfEveryBlockTheCacheHolds)
{
    {
        const auto cache = Make(1 << 20);
        // The values are 0, 7, 14, 21 and 28 bytes long and the objects expire after 60 to 64
        // seconds, so sizes and expiries all differ.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(Put(*cache, Key(i), Bytes(i * 7, 1), 60 + i), orx::sOk);
        // The replacement shortens the value from 14 to 3 bytes and brings the expiry forward from
        // 62 to 60 seconds.
        ASSERT_EQ(Put(*cache, Key(2), Bytes(3, 2), 60), orx::sOk);
        EXPECT_EQ(cache->used_bytes(), HeapCostOfLiveBlocks());
        // Each object has a block and a node in each order.
        EXPECT_EQ(allocator.live_blocks(), 3 * cache->entry_count());
        now_seconds += 62;
        // After 62 seconds the objects with 60, 61 and again 60 seconds have expired. Had key 2
        // kept its first expiry of 62 it would still be alive in that second, and the count would
        // be 2.
        EXPECT_EQ(cache->EvictExpired(), 3u);
        EXPECT_EQ(cache->used_bytes(), HeapCostOfLiveBlocks());
        // The two objects left have three blocks each.
        EXPECT_EQ(allocator.live_blocks(), 6u);
    }
    // The inner scope has released the cache by now, so whatever it failed to give back would show
    // here.
    orx_test::ExpectCleanAllocator(allocator);
}

TEST_F(HvnCacheTest, AsManyObjectsAsTheLimitHoldsFitAndTheEarliestExpiringMakeRoom)
{
    const std::uint64_t cost = CostOf(8, 100);
    // The cost of an object is more than that of its block, because its nodes are counted too.
    EXPECT_GT(cost, HvnCache::HeapCost(HvnCache::BlockBytes(8, 100)));
    // Room for six and a half objects: six fit, and the spare half is not enough for a seventh.
    const auto cache = Make(static_cast<std::uint32_t>(6 * cost + cost / 2));
    const Bytes value(100, 0x5A);
    // Six fit: the first expires last, the second first.
    const std::uint32_t ttls[] = {600, 10, 300, 400, 500, 200};
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Put(*cache, Key(i), value, ttls[i]), orx::sOk);
    EXPECT_EQ(cache->entry_count(), 6u);
    EXPECT_EQ(cache->used_bytes(), 6 * cost);

    // The clock has not moved, so nothing has expired. Seven objects would exceed the limit, and
    // the one with the nearest expiry, key 1 with 10 seconds, is dropped although it is still
    // valid.
    ASSERT_EQ(Put(*cache, Key(6), value, 1000), orx::sOk);
    EXPECT_EQ(cache->entry_count(), 6u);
    EXPECT_EQ(cache->used_bytes(), 6 * cost);
    EXPECT_EQ(Get(*cache, Key(1)), orx::eNotFound);
    for (int i : {0, 2, 3, 4, 5, 6})
        EXPECT_EQ(Get(*cache, Key(i)), orx::sOk) << i;
}

TEST_F(HvnCacheTest, OfEqualExpiryTheOneStoredFirstGoesFirst)
{
    const auto cache = Make(static_cast<std::uint32_t>(2 * CostOf(8, 100)));
    const Bytes value(100, 1);
    // Key 2 is stored before key 1 on purpose. If ties were broken by key order, key 1 would be
    // dropped first and the checks below would fail.
    ASSERT_EQ(Put(*cache, Key(2), value, 60), orx::sOk);
    ASSERT_EQ(Put(*cache, Key(1), value, 60), orx::sOk);
    ASSERT_EQ(Put(*cache, Key(3), value, 60), orx::sOk);
    EXPECT_EQ(Get(*cache, Key(2)), orx::eNotFound);
    EXPECT_EQ(Get(*cache, Key(1)), orx::sOk);
    ASSERT_EQ(Put(*cache, Key(4), value, 60), orx::sOk);
    EXPECT_EQ(Get(*cache, Key(1)), orx::eNotFound);
    EXPECT_EQ(Get(*cache, Key(3)), orx::sOk);
    EXPECT_EQ(Get(*cache, Key(4)), orx::sOk);
}

// A store that runs out of memory at any of its allocations leaves every object in place, the
// one under its own key and those it would have dropped to make room.
TEST_F(HvnCacheTest, AStoreThatFailsLeavesTheCacheAsItWas)
{
    const std::uint64_t cost = CostOf(8, 100);
    // Key 1 replaces an object already in the cache, and key 3 is new and needs another object's
    // room. The limit of exactly two objects makes the cache full in both cases.
    for (const int new_key : {1, 3}) {
        const auto cache = Make(static_cast<std::uint32_t>(2 * cost));
        ASSERT_EQ(Put(*cache, Key(1), Bytes(100, 1), 60), orx::sOk);
        ASSERT_EQ(Put(*cache, Key(2), Bytes(100, 2), 70), orx::sOk);
        const std::uint64_t used = cache->used_bytes();
        const std::size_t blocks = allocator.live_blocks();
        int failures = 0;
        // Each round makes the next allocation of the same store fail, until a round passes in
        // which none does. That last round is the one that changes the cache.
        for (int at = 1;; ++at) {
            allocator.FailAllocAt(at);
            const orx::result_t result = Put(*cache, Key(new_key), Bytes(100, 9), 80);
            // The injected failure is switched off before the checks, so it cannot hit a later
            // allocation.
            allocator.FailAllocAt(0);
            if (result == orx::sOk)
                break;
            ++failures;
            EXPECT_EQ(result, orx::eOutOfMemory);
            EXPECT_EQ(cache->Keys(), (std::vector<Bytes>{Key(1), Key(2)})) << at;
            EXPECT_EQ(cache->entry_count(), 2u);
            EXPECT_EQ(cache->used_bytes(), used);
            EXPECT_EQ(allocator.live_blocks(), blocks);
            Bytes value;
            EXPECT_EQ(Get(*cache, Key(1), &value), orx::sOk);
            EXPECT_EQ(value, Bytes(100, 1));
        }
        // The block and a node for each order.
        EXPECT_EQ(failures, 3) << new_key;
        // Then the store makes its room as ever: the object that expires first goes.
        EXPECT_EQ(cache->entry_count(), 2u);
        // Key 1 had the nearest expiry, 60 seconds against 70. Storing key 3 therefore drops key
        // 1, and storing key 1 again only replaces it and leaves key 2 alone.
        EXPECT_EQ(cache->Keys(), new_key == 1 ? (std::vector<Bytes>{Key(1), Key(2)})
                                              : (std::vector<Bytes>{Key(2), Key(3)}));
        Bytes value;
        EXPECT_EQ(Get(*cache, Key(new_key), &value), orx::sOk);
        EXPECT_EQ(value, Bytes(100, 9));
        EXPECT_EQ(cache->used_bytes(), HeapCostOfLiveBlocks());
    }
}

TEST_F(HvnCacheTest, StoringUnderAKeyReplacesItsObject)
{
    const auto cache = Make(4096);
    ASSERT_EQ(Put(*cache, Key(1), Bytes(100, 1), 60), orx::sOk);
    ASSERT_EQ(Put(*cache, Key(2), Bytes(10, 2), 60), orx::sOk);
    ASSERT_EQ(Put(*cache, Key(3), Bytes(10, 3), 60), orx::sOk);
    ASSERT_EQ(Put(*cache, Key(2), {7, 8, 9}, 60), orx::sOk);
    EXPECT_EQ(cache->entry_count(), 3u);
    // The 3-byte value counts in place of the 10-byte one it replaced; the CostOf(8, 10) in the
    // sum belongs to key 3.
    EXPECT_EQ(cache->used_bytes(), CostOf(8, 100) + CostOf(8, 3) + CostOf(8, 10));
    Bytes value;
    ASSERT_EQ(Get(*cache, Key(2), &value), orx::sOk);
    EXPECT_EQ(value, (Bytes{7, 8, 9}));
    // The others of the same expiry are still in both orders: they expire and go together.
    now_seconds += 61;
    EXPECT_EQ(cache->EvictExpired(), 3u);
    EXPECT_EQ(cache->entry_count(), 0u);
    EXPECT_EQ(cache->used_bytes(), 0u);
}

TEST_F(HvnCacheTest, AnObjectLivesThroughItsExpirySecond)
{
    const auto cache = Make(1024);
    const Bytes key{0xDE, 0xAD, 0x01};
    // With a ttl of 0 the expiry is the current second. The object can still be read while the
    // clock stands there and is missed one second later.
    ASSERT_EQ(Put(*cache, key, {1, 2}, 0), orx::sOk);
    EXPECT_TRUE(Traced(orx::kTraceInfo, "Object is stored to cache with ttl=0: dead01"));
    Bytes value;
    EXPECT_EQ(Get(*cache, key, &value), orx::sOk);
    EXPECT_EQ(value, (Bytes{1, 2}));
    EXPECT_TRUE(Traced(orx::kTraceInfo, "Object is retrieved from cache: dead01"));

    ++now_seconds;
    EXPECT_EQ(Get(*cache, key, &value), orx::eNotFound);
    // A miss leaves the caller's buffer alone, so the marker put in by Get is still there.
    EXPECT_EQ(value, (Bytes{0xEE}));
    EXPECT_TRUE(Traced(orx::kTraceInfo, "Object is missing from cache: dead01"));
    // Left in place until the clean task comes.
    EXPECT_EQ(cache->entry_count(), 1u);

    const orx::objptr_t<zafsdk::HvnCacheCleanTask> task(
        new zafsdk::HvnCacheCleanTask(&locator, cache.get()));
    // Cleared before each run, so that the check sees only the lines of that run.
    tracer.clear();
    EXPECT_EQ(task->Run(0), orx::sOk);
    EXPECT_TRUE(Traced(orx::kTraceInfo, "1 expired hvn objects were evicted from cache"));
    EXPECT_EQ(cache->entry_count(), 0u);
    tracer.clear();
    EXPECT_EQ(task->Run(0), orx::sOk);
    EXPECT_TRUE(Traced(orx::kTraceDebug, "No expired hvn objects were evicted from cache"));
}

TEST_F(HvnCacheTest, ALargeTtlNeverWrapsIntoThePast)
{
    const auto cache = Make(1024);
    // 1700000000 + 4294967295 is 5994967295, which does not fit 32 bits. Cut to 32 bits it would
    // be 1699999999, one second before now, and the object would count as expired at once.
    ASSERT_EQ(Put(*cache, Key(1), {1}, 0xFFFFFFFF), orx::sOk);
    EXPECT_EQ(Get(*cache, Key(1)), orx::sOk);
    EXPECT_EQ(cache->EvictExpired(), 0u);
}

TEST_F(HvnCacheTest, KeysAreOrderedByteWiseShorterFirst)
{
    const auto cache = Make(4096);
    for (const Bytes& key : {Bytes{0x62}, Bytes{0x61, 0x62, 0x63}, Bytes{0x61, 0x62}, Bytes{}})
        ASSERT_EQ(Put(*cache, key, {1}, 60), orx::sOk);
    // Bytes are compared before length: the one-byte key 0x62 comes after the longer keys that
    // start with 0x61. Length decides only when one key is the beginning of the other.
    EXPECT_EQ(cache->Keys(), (std::vector<Bytes>{{}, {0x61, 0x62}, {0x61, 0x62, 0x63}, {0x62}}));
    // A key that is only the beginning of stored keys finds nothing, while the empty key is a key
    // like the others and was stored above.
    EXPECT_EQ(Get(*cache, {0x61}), orx::eNotFound);
    EXPECT_EQ(Get(*cache, {}), orx::sOk);
}

TEST_F(HvnCacheTest, AnObjectBiggerThanTheLimitIsStoredAlone)
{
    const auto cache = Make(200);
    ASSERT_EQ(Put(*cache, Key(1), Bytes(20, 1), 60), orx::sOk);
    ASSERT_EQ(Put(*cache, Key(2), Bytes(20, 2), 60), orx::sOk);
    // The value alone is larger than the limit of 200. The store still succeeds after everything
    // else has been dropped, so used_bytes() can exceed the limit while a single object is held.
    ASSERT_EQ(Put(*cache, Key(3), Bytes(300, 3), 60), orx::sOk);
    EXPECT_EQ(cache->entry_count(), 1u);
    EXPECT_EQ(cache->used_bytes(), CostOf(8, 300));
    Bytes value;
    ASSERT_EQ(Get(*cache, Key(3), &value), orx::sOk);
    EXPECT_EQ(value, Bytes(300, 3));
}

TEST_F(HvnCacheTest, DeleteIsNotSupportedAndNullArgumentsAreRefused)
{
    const auto cache = Make(1024);
    ASSERT_EQ(Put(*cache, Key(1), {1}, 60), orx::sOk);
    const auto key = Vector(Key(1));
    EXPECT_EQ(cache->Delete(&key), orx::eNotImplemented);
    EXPECT_TRUE(Traced(orx::kTraceWarning,
                       "Warning: unimplemented CacheIface::Delete is called by hvn engine"));
    // Delete refuses the call without touching the object.
    EXPECT_EQ(Get(*cache, Key(1)), orx::sOk);

    const std::uint32_t ttl = 1;
    orx::vector_t<std::uint8_t> out;
    EXPECT_EQ(cache->Put(nullptr, &key, &ttl), orx::eInvalidArg);
    EXPECT_EQ(cache->Put(&key, &key, nullptr), orx::eInvalidArg);
    EXPECT_EQ(cache->Get(nullptr, &out), orx::eInvalidArg);
    EXPECT_EQ(cache->Get(&key, nullptr), orx::eInvalidArg);
}

TEST_F(HvnCacheTest, TheFacadeReachesItAsCacheIface)
{
    const auto cache = Make(1024);
    void* face = nullptr;
    ASSERT_EQ(cache->QueryInterface(hvn_facade::CacheIface::interface_id, &face), orx::sOk);
    ASSERT_NE(face, nullptr);
    // QueryInterface hands out a reference of its own, which is given back here through the
    // interface pointer it returned.
    static_cast<hvn_facade::CacheIface*>(face)->Release();
    EXPECT_EQ(cache->QueryInterface(0x12345678, &face), orx::eNoInterface);
    // face still held the old pointer from the first query, so this shows that a failed query sets
    // it to null.
    EXPECT_EQ(face, nullptr);
}

TEST_F(HvnCacheTest, WithoutACacheTheCleanTaskDoesNothing)
{
    const orx::objptr_t<zafsdk::HvnCacheCleanTask> task(
        new zafsdk::HvnCacheCleanTask(&locator, nullptr));
    tracer.clear();
    EXPECT_EQ(task->Run(0), orx::sOk);
    // Not even the line about no expired objects is written, unlike a run on a cache that has
    // nothing to evict.
    EXPECT_TRUE(tracer.lines().empty());
}

}  // namespace
