/*
 * Checks how one cache shares a byte budget among several views. A test sets the low and high
 * limits, makes views over stores, and lets reads and writes claim blocks; the outcome is then
 * read from the cache's byte counts, the store's record of reads and writes, and the traced lines.
 * Sectors age by the fixture's clock, which is shared by all tests and is not reset between them,
 * so tests only add to it. Stores are locals of the test body and are gone before TearDown runs,
 * so views are released inside the test.
 */
#include "orx/memory_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cache_test_fixture.h"
#include "orx_test/gate.h"

namespace {

using cache_test::AddressText;
using cache_test::Bytes;
using cache_test::CacheTest;
using cache_test::fake_ticks;
using cache_test::Filled;
using cache_test::kSector;
using cache_test::Pattern;
using orx_test::MemoryStore;

using MemoryCacheTest = CacheTest;

TEST_F(MemoryCacheTest, AnswersItsFiveFacesAndIdZero)
{
    const orx::iid_t faces[] = {0,
                                orx::IMemoryCache::interface_id,
                                orx::IMemoryCacheLimitsSetter::interface_id,
                                orx::IMemoryCacheLimits::interface_id,
                                orx::IMemoryCacheSettings2Setter::interface_id,
                                orx::IMemoryCacheSettings2::interface_id};
    // A successful query hands out a reference of its own, so the loop gives it back at once. One
    // left over would make the Release in TearDown return something other than 0.
    for (orx::iid_t iid : faces) {
        void* out = nullptr;
        ASSERT_EQ(cache->QueryInterface(iid, &out), orx::sOk) << std::hex << iid;
        EXPECT_NE(out, nullptr);
        static_cast<orx::IObject*>(out)->Release();
    }
    void* out = nullptr;
    ASSERT_EQ(cache->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, static_cast<void*>(cache)) << "id 0 gives the primary face";
    cache->Release();
    // Puts a non-null value in first, so that the null found afterwards shows that the failed
    // query cleared the pointer itself.
    out = &out;
    EXPECT_EQ(cache->QueryInterface(orx::IRandomAccessIO::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

// Settings go in through one record type and come out through the other, in both directions, so
// the faces must share one state and convert the age between units. 20,000,000 ticks of 100 ns
// read back as 2000 ms, and 3 ms read back as 30,000 ticks.
TEST_F(MemoryCacheTest, SetterFacesAndGetterFacesReachTheSameSettings)
{
    // Every query overwrites this pointer, so each result is cast and kept in a variable of its
    // own; the four references are needed again for the releases at the end.
    void* face = nullptr;
    ASSERT_EQ(cache->QueryInterface(orx::IMemoryCacheLimitsSetter::interface_id, &face), orx::sOk);
    auto* limits_setter = static_cast<orx::IMemoryCacheLimitsSetter*>(face);
    ASSERT_EQ(cache->QueryInterface(orx::IMemoryCacheSettings2::interface_id, &face), orx::sOk);
    auto* settings2 = static_cast<orx::IMemoryCacheSettings2*>(face);

    const orx::MemoryCacheLimits limits{1000, 5000, 20'000'000};
    EXPECT_EQ(limits_setter->SetSettings(&limits), orx::sOk);
    orx::MemoryCacheSettings2 read{};
    EXPECT_EQ(settings2->GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.minimumCacheSize, 1000u);
    EXPECT_EQ(read.maximumCacheSize, 5000u);
    EXPECT_EQ(read.shrinkAgeLimit, 2000u);

    ASSERT_EQ(cache->QueryInterface(orx::IMemoryCacheSettings2Setter::interface_id, &face),
              orx::sOk);
    auto* settings2_setter = static_cast<orx::IMemoryCacheSettings2Setter*>(face);
    const orx::MemoryCacheSettings2 settings{7, 9, 3};
    EXPECT_EQ(settings2_setter->SetSettings(&settings), orx::sOk);
    ASSERT_EQ(cache->QueryInterface(orx::IMemoryCacheLimits::interface_id, &face), orx::sOk);
    auto* limits_face = static_cast<orx::IMemoryCacheLimits*>(face);
    orx::MemoryCacheLimits back{};
    EXPECT_EQ(limits_face->GetSettings(&back), orx::sOk);
    EXPECT_EQ(back.lowLimit, 7u);
    EXPECT_EQ(back.highLimit, 9u);
    EXPECT_EQ(back.shrinkAge, 30'000);

    limits_setter->Release();
    settings2->Release();
    settings2_setter->Release();
    limits_face->Release();
}

// The casts choose the overload: SetSettings and GetSettings each exist for both record types, and
// a bare nullptr would fit either one.
TEST_F(MemoryCacheTest, NullSettingsRecordsAreRefused)
{
    EXPECT_EQ(impl().SetSettings(static_cast<const orx::MemoryCacheLimits*>(nullptr)),
              orx::eInvalidArg);
    EXPECT_EQ(impl().GetSettings(static_cast<orx::MemoryCacheLimits*>(nullptr)), orx::eInvalidArg);
    EXPECT_EQ(impl().SetSettings(static_cast<const orx::MemoryCacheSettings2*>(nullptr)),
              orx::eInvalidArg);
    EXPECT_EQ(impl().GetSettings(static_cast<orx::MemoryCacheSettings2*>(nullptr)),
              orx::eInvalidArg);
}

// No limits are set here, and a new cache has no room even for one 4096-byte block. The
// whole-sector flag is what turns this into an error: without it, a write that gets no block goes
// past the cache and succeeds, as AReclaimingViewDoesNotWaitForABusyView shows.
TEST_F(MemoryCacheTest, AFreshCacheGrantsNoBlock)
{
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store, kSector, 0, orx::kCacheSourceWholeSectors);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(WriteBytes(source, 0, Filled(1, 0x11)), orx::eOutOfMemory);
    // A refused write must leave no trace: the byte has not slipped through to the store, and the
    // two failed requests have not stayed in the allocated count.
    EXPECT_TRUE(store.writes().empty());
    EXPECT_EQ(impl().allocated_bytes(), 0u);

    const std::string acquire = "AcquireBlock: source=" + AddressText(source) + ", size=4096, ";
    EXPECT_EQ(Lines(orx::kTracePrint, "AcquireBlock"),
              (std::vector<std::string>{acquire + "currently allocated=0(private=0)",
                                        acquire + "private, currently allocated=0(private=0)"}))
        << "asked once as it comes, once more as private when no block can be swapped";
    source->Release();
}

// 0x100000000 is 2^32, one more than 32 bits can hold, so 0xFFFFFFFF is the largest limit taken.
// The last step sets both limits to it, which also shows that equal limits are accepted.
TEST_F(MemoryCacheTest, Settings2LimitsOf4GiBOrMoreAreRefusedAndChangeNothing)
{
    const orx::MemoryCacheSettings2 before{10, 20, 30};
    ASSERT_EQ(impl().SetSettings(&before), orx::sOk);
    const orx::MemoryCacheSettings2 refused[] = {
        {0, 0x100000000ull, 1},
        {0x100000000ull, 0, 1},
        {1, 0xFFFFFFFFFFFFFFFFull, 1},
    };
    // Each row has one limit out of range beside one that would fit. Reading back 10, 20 and 30
    // shows that both limits are checked before anything is stored, so the good field and the new
    // age are not applied on their own.
    for (const orx::MemoryCacheSettings2& settings : refused) {
        EXPECT_EQ(impl().SetSettings(&settings), orx::eOutOfMemory);
        orx::MemoryCacheSettings2 read{};
        ASSERT_EQ(impl().GetSettings(&read), orx::sOk);
        EXPECT_EQ(read.minimumCacheSize, 10u);
        EXPECT_EQ(read.maximumCacheSize, 20u);
        EXPECT_EQ(read.shrinkAgeLimit, 30u);
    }
    const orx::MemoryCacheSettings2 largest{0xFFFFFFFFull, 0xFFFFFFFFull, 0};
    EXPECT_EQ(impl().SetSettings(&largest), orx::sOk);
}

TEST_F(MemoryCacheTest, TheShrinkAgeIsKeptIn100NanosecondTicks)
{
    // One millisecond is 10,000 ticks, so 1500 ms must appear as 15,000,000 in the other record.
    const orx::MemoryCacheSettings2 settings{0, 0, 1500};
    ASSERT_EQ(impl().SetSettings(&settings), orx::sOk);
    orx::MemoryCacheSettings2 read{};
    ASSERT_EQ(impl().GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.shrinkAgeLimit, 1500u);
    orx::MemoryCacheLimits limits{};
    ASSERT_EQ(impl().GetSettings(&limits), orx::sOk);
    EXPECT_EQ(limits.shrinkAge, 15'000'000);

    // Milliseconds are whole ones: the remainder of the ticks is cut off.
    SetLimits(0, 0, 15'009'999);
    // 15,009,999 ticks are one short of 1501 ms, so rounding to the nearest millisecond would give
    // 1501 here, not 1500.
    ASSERT_EQ(impl().GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.shrinkAgeLimit, 1500u);
}

TEST_F(MemoryCacheTest, SettingTheLimitsIsTraced)
{
    SetLimits(100, 200);
    // Comparing the whole vector also checks the count: one call to SetSettings writes this line
    // once.
    EXPECT_EQ(Lines(orx::kTraceImportant, "cache\tset limits"),
              std::vector<std::string>{"cache\tset limits: low=100, high=200"});
}

// Runs the shrinking pass from inside SetSettings, with no call to ShrinkUsedMemory: first while
// the sectors are too young to go, then after they have expired.
TEST_F(MemoryCacheTest, LoweringTheHighLimitBelowTheAllocatedBytesShrinks)
{
    SetLimits(0, 4 * kSector, 1000);
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(WriteBytes(source, 0, Pattern(4 * kSector)), orx::sOk);
    ASSERT_EQ(impl().allocated_bytes(), 4 * kSector);
    // Drops the lines written so far, so that the comparisons below see only what the next
    // SetLimits causes.
    tracer.clear();

    // No sector is older than the shrink age yet.
    SetLimits(0, 2 * kSector, 1000);
    EXPECT_EQ(Lines(orx::kTraceImportant, "cache\tshrink memory"),
              std::vector<std::string>{"cache\tshrink memory: allocated=16384, private=0"});
    EXPECT_EQ(Lines(orx::kTraceDebug, "ShrinkUsedMemory"),
              std::vector<std::string>{"ShrinkUsedMemory: compacted to 16384"});
    // The cache now holds 16384 bytes under a high limit of 8192. Lowering the limit starts a pass
    // but does not force young sectors out, so callers cannot count on the new limit being met at
    // once.
    EXPECT_EQ(impl().allocated_bytes(), 4 * kSector);
    EXPECT_TRUE(store.writes().empty());

    // 1001 ticks take all four sectors past the age of 1000. The pass aims at the low limit, here
    // 0, and so frees all 16384 bytes instead of stopping once it is below the high limit of 8191.
    fake_ticks += 1001;
    tracer.clear();
    SetLimits(0, 2 * kSector - 1, 1000);
    EXPECT_EQ(Lines(orx::kTraceDebug, "ShrinkUsedMemory"),
              std::vector<std::string>{"ShrinkUsedMemory: compacted to 0"});
    EXPECT_EQ(impl().allocated_bytes(), 0u);
    EXPECT_EQ(store.bytes(), Pattern(4 * kSector)) << "changed sectors are written back first";

    // The given-up sectors load from the store again.
    EXPECT_EQ(ReadAll(source, kSector, 8), Pattern(8, kSector));
    source->Release();
}

// The view may hold ten private sectors and uses two, so all 8192 allocated bytes are private.
// Nothing is left to reclaim, and the pass ends before the "compacted to" line, although the
// sectors have aged.
TEST_F(MemoryCacheTest, ShrinkingWithOnlyPrivateMemoryWritesTheSummaryAlone)
{
    SetLimits(0, 4 * kSector);
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store, kSector, 10);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(WriteBytes(source, 0, Pattern(2 * kSector)), orx::sOk);
    ASSERT_EQ(impl().allocated_bytes(), 2 * kSector);
    ASSERT_EQ(impl().private_bytes(), 2 * kSector);
    // With a shrink age of 0, one tick is enough to make the sectors expire. Without it, their
    // youth could be the reason that they stay, and the test would not show the effect of private
    // memory.
    fake_ticks += 1;
    tracer.clear();

    EXPECT_EQ(cache->ShrinkUsedMemory(), orx::sOk);
    EXPECT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(Lines(orx::kTraceImportant, "cache\t"),
              std::vector<std::string>{"cache\tshrink memory: allocated=8192, private=8192"});
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);
    source->Release();
}

// Two sectors are allocated and the low limit is two sectors, so there is no excess to free. The
// sectors are not private and have expired, which leaves the low limit as the only thing that
// keeps them.
TEST_F(MemoryCacheTest, ShrinkingAtTheLowLimitDoesNothing)
{
    SetLimits(2 * kSector, 4 * kSector);
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(WriteBytes(source, 0, Pattern(2 * kSector)), orx::sOk);
    fake_ticks += 1;
    tracer.clear();
    EXPECT_EQ(cache->ShrinkUsedMemory(), orx::sOk);
    EXPECT_EQ(tracer.lines().size(), 1u) << "only the summary line";
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);
    source->Release();
}

// The age decides how many blocks a view gives up, the middle-out search which ones.
TEST_F(MemoryCacheTest, ShrinkingTakesAsManyBlocksAsHaveExpiredButPicksThemMiddleOut)
{
    SetLimits(0, 4 * kSector, 100);
    MemoryStore store(Pattern(4 * kSector));
    orx::IRandomAccessIO* source = MakeSource(store, kSector, 1);
    ASSERT_NE(source, nullptr);
    // Reading one byte loads the whole sector, so this loop fills the cache with four blocks, all
    // with the same time of use.
    for (std::uint32_t sector = 0; sector < 4; ++sector)
        ASSERT_EQ(ReadAll(source, sector * kSector, 1), Pattern(1, sector * kSector));
    // 1000 ticks exceed the age of 100 for all four sectors; the read that follows renews sector 3
    // alone, which leaves 0, 1 and 2 expired.
    fake_ticks += 1000;
    ASSERT_EQ(ReadAll(source, 3 * kSector, 1), Pattern(1, 3 * kSector)) << "sector 3 is young";
    // Taken after the renewing read, so that any load counted later can only come from the check
    // on sector 0 below.
    const std::size_t loads_before = store.reads().size();

    EXPECT_EQ(cache->ShrinkUsedMemory(), orx::sOk);
    // Three expired, one private: three go, found at 2, 1 and 3 (the young one).
    EXPECT_EQ(impl().allocated_bytes(), kSector);
    EXPECT_EQ(ReadAll(source, 0, 1), Pattern(1)) << "sector 0 kept its block";
    // The right byte alone would prove little, since a lost sector would be loaded again with the
    // same content. An unchanged number of store reads shows that it came from the kept block.
    EXPECT_EQ(store.reads().size(), loads_before);
    source->Release();
}

TEST_F(MemoryCacheTest, ViewsRegisterInOrderAndLeaveWithTheirBytes)
{
    SetLimits(0, 8 * kSector);
    MemoryStore first_store;
    MemoryStore second_store;
    orx::IRandomAccessIO* first = MakeSource(first_store, kSector, 1);
    orx::IRandomAccessIO* second = MakeSource(second_store);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Lines(orx::kTraceDebug, "Register"),
              (std::vector<std::string>{"Register: source=" + AddressText(first) +
                                            ", source count=1",
                                        "Register: source=" + AddressText(second) +
                                            ", source count=2"}));
    // The first view takes two blocks, one of them private, and the second takes three: five
    // sectors allocated, one private. Releasing the first must subtract its share from both
    // counts, leaving three and zero.
    ASSERT_EQ(WriteBytes(first, 0, Pattern(2 * kSector)), orx::sOk);
    ASSERT_EQ(WriteBytes(second, 0, Pattern(3 * kSector)), orx::sOk);
    EXPECT_EQ(impl().allocated_bytes(), 5 * kSector);
    EXPECT_EQ(impl().private_bytes(), kSector);

    // The text is made while the view still exists, because the pointer must not be used once
    // Release has given up the last reference.
    const std::string first_text = AddressText(first);
    first->Release();
    EXPECT_EQ(Lines(orx::kTraceDebug, "Unregister"),
              std::vector<std::string>{"Unregister: source=" + first_text + " - closing"});
    EXPECT_EQ(impl().allocated_bytes(), 3 * kSector);
    EXPECT_EQ(impl().private_bytes(), 0u);
    second->Release();
    EXPECT_EQ(impl().allocated_bytes(), 0u);
}

TEST_F(MemoryCacheTest, AViewAtTheHighLimitTakesABlockBackFromAnother)
{
    SetLimits(0, 2 * kSector);
    MemoryStore first_store;
    MemoryStore second_store;
    orx::IRandomAccessIO* first = MakeSource(first_store);
    orx::IRandomAccessIO* second =
        MakeSource(second_store, kSector, 0, orx::kCacheSourceWholeSectors);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(WriteBytes(first, 0, Pattern(2 * kSector)), orx::sOk);
    // The two sectors sit changed in memory only. This makes sure that the single store write
    // found later was caused by the reclaim and not by the first write.
    ASSERT_TRUE(first_store.writes().empty());

    // Whole-sector mode needs a block: it can only come from the first view.
    EXPECT_EQ(WriteBytes(second, 0, Filled(10, 0x22)), orx::sOk);
    // The total stays at two sectors because a block changed hands: the first view went from two
    // to one before the second was granted its own.
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);
    ASSERT_EQ(first_store.writes().size(), 1u) << "the given-up sector was written back";
    EXPECT_EQ(first_store.writes()[0].position, kSector) << "the victim of two entries is 1";
    // Sector 1 was given up, so its content has to come from the store again; a block dropped
    // without being written back would show up here as wrong bytes.
    EXPECT_EQ(ReadAll(first, 0, 2 * kSector), Pattern(2 * kSector));
    first->Release();
    second->Release();
    EXPECT_EQ(impl().allocated_bytes(), 0u);
}

// Both blocks of the first view fall under its private allowance of two sectors, so the second
// view has nothing to take. Its request fails, and the owner is not even made to write its changed
// sectors back.
TEST_F(MemoryCacheTest, NoBlockIsTakenBackWhenOnlyPrivateMemoryWouldRemain)
{
    SetLimits(0, 2 * kSector);
    MemoryStore first_store;
    MemoryStore second_store;
    orx::IRandomAccessIO* first = MakeSource(first_store, kSector, 2);
    orx::IRandomAccessIO* second =
        MakeSource(second_store, kSector, 0, orx::kCacheSourceWholeSectors);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(WriteBytes(first, 0, Pattern(2 * kSector)), orx::sOk);
    ASSERT_EQ(impl().private_bytes(), 2 * kSector);

    EXPECT_EQ(WriteBytes(second, 0, Filled(10, 0x22)), orx::eOutOfMemory);
    EXPECT_TRUE(first_store.writes().empty());
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);
    first->Release();
    second->Release();
}

// The view asked for a block cannot write its changed sector back: it keeps sector and block,
// hands the reservation back, and the asking view does without.
TEST_F(MemoryCacheTest, AViewThatCannotWriteBackKeepsItsBlocks)
{
    SetLimits(0, 2 * kSector);
    MemoryStore first_store;
    MemoryStore second_store;
    orx::IRandomAccessIO* first = MakeSource(first_store);
    orx::IRandomAccessIO* second =
        MakeSource(second_store, kSector, 0, orx::kCacheSourceWholeSectors);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(WriteBytes(first, 0, Pattern(2 * kSector)), orx::sOk);
    // Fails only from here on. The first view already holds two changed sectors, so giving one up
    // requires a store write that cannot succeed.
    first_store.FailWrites(orx::eOutOfSpace);
    tracer.clear();

    EXPECT_EQ(WriteBytes(second, 0, Filled(10, 0x22)), orx::eOutOfMemory);
    const std::string at = "FreeMemoryUnsafe@" + AddressText(first);
    EXPECT_EQ(Lines(orx::kTracePrint, at),
              (std::vector<std::string>{at + ": sectorCount=1, curr.blocks=1, duty blocks=1",
                                        at + ": sectorCount=1, curr.blocks=1, duty blocks=1"}))
        << "asked once as it comes, once more as private";
    EXPECT_EQ(Lines(orx::kTraceError, at),
              (std::vector<std::string>{at + ": Cannot write sector to file. error=0x80000062",
                                        at + ": Cannot write sector to file. error=0x80000062"}));
    EXPECT_EQ(Lines(orx::kTraceDebug, at),
              (std::vector<std::string>{at + ": Cannot release 1 duty sectors, asked 1",
                                        at + ": Cannot release 1 duty sectors, asked 1"}));
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);

    // Lifts the failure. Reading the bytes back shows that the sectors survived both failed
    // attempts, and the Flush shows that they still count as changed: had the mark been cleared,
    // the store would stay without them.
    first_store.FailWrites(orx::sOk);
    EXPECT_EQ(ReadAll(first, 0, 2 * kSector), Pattern(2 * kSector));
    EXPECT_EQ(first->Flush(), orx::sOk);
    EXPECT_EQ(first_store.bytes(), Pattern(2 * kSector));
    first->Release();
    second->Release();
    EXPECT_EQ(impl().allocated_bytes(), 0u);
}

// A block that the cache grants as private only because no block of the view could be swapped
// leaves the private count with its view.
TEST_F(MemoryCacheTest, PrivateBytesGoBackWithTheViewThatCountedThem)
{
    // The limit is 8192 bytes. The first view will hold one half sector of 2048 and the second one
    // sector of 4096, 6144 in all, so a further 4096 would make 10240 and does not fit.
    SetLimits(0, 2 * kSector);
    // Half sectors, one block at sector 1: the victim of two entries, so it can be given up.
    MemoryStore first_store(Pattern(kSector));
    orx::IRandomAccessIO* first = MakeSource(first_store, kSector / 2);
    ASSERT_NE(first, nullptr);
    // Only the second half sector is read, so the view has room for two entries but a block in
    // just one of them.
    ASSERT_EQ(ReadAll(first, kSector / 2, 1), Pattern(1, kSector / 2));

    // Three sectors, the block at the last one: sector 0 finds no victim later.
    MemoryStore second_store(Pattern(3 * kSector));
    orx::IRandomAccessIO* second = MakeSource(second_store);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(ReadAll(second, 2 * kSector, 1), Pattern(1, 2 * kSector));
    ASSERT_EQ(impl().allocated_bytes(), kSector + kSector / 2);

    // The first view gives up its half sector, not enough; asked again as private, the freed
    // room is enough.
    ASSERT_EQ(ReadAll(second, 0, 1), Pattern(1));
    // After the first view gave up its 2048 bytes, 4096 remained, and the new sector brings the
    // total to exactly 8192. The private count is 4096 although the second view was made with no
    // private sectors.
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);
    EXPECT_EQ(impl().private_bytes(), kSector);

    // The private bytes must leave with this view even though they go beyond its allowance. If the
    // release worked from the allowance of 0, the count would stay at 4096 for good.
    second->Release();
    EXPECT_EQ(impl().private_bytes(), 0u);
    EXPECT_EQ(impl().allocated_bytes(), 0u);
    first->Release();
    EXPECT_EQ(impl().allocated_bytes(), 0u);
}

// A view whose lock is taken (here: it waits inside its store) is not waited for by another view
// that needs room: its reservation goes back and the other view does without.
TEST_F(MemoryCacheTest, AReclaimingViewDoesNotWaitForABusyView)
{
    SetLimits(0, 2 * kSector);
    MemoryStore busy_store(Pattern(2 * kSector));
    orx::IRandomAccessIO* busy = MakeSource(busy_store);
    ASSERT_NE(busy, nullptr);
    // Loads sector 0 before the hook is set, so the busy view owns a block that could be taken if
    // its lock were free.
    ASSERT_EQ(ReadAll(busy, 0, 1), Pattern(1));

    orx_test::Gate in_store;
    orx_test::Gate release;
    busy_store.OnRead([&] {
        in_store.Open();
        EXPECT_TRUE(release.Wait());
    });
    std::thread loader([&] { EXPECT_EQ(ReadAll(busy, kSector, 4), Pattern(4, kSector)); });
    // Goes on only once the loader is inside the store. From then on the busy view holds its lock
    // and, with the block for sector 1, the whole budget of two sectors.
    ASSERT_TRUE(in_store.Wait());

    MemoryStore other_store;
    orx::IRandomAccessIO* other = MakeSource(other_store);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(WriteBytes(other, 0, Filled(10, 0x33)), orx::sOk);
    // The gate is still shut, so the write above finished while the loader was waiting; a view
    // that waited for the busy one could not have got here.
    EXPECT_FALSE(release.is_open());
    ASSERT_EQ(other_store.writes().size(), 1u) << "written past the cache";
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);

    release.Open();
    loader.join();
    // Removed after the join, when no thread can be running the hook. It refers to the two local
    // gates and would otherwise also be called for later reads.
    busy_store.OnRead(nullptr);
    // The reservation went back: the busy view can still give its blocks up.
    fake_ticks += 1;
    EXPECT_EQ(cache->ShrinkUsedMemory(), orx::sOk);
    EXPECT_EQ(impl().allocated_bytes(), 0u);
    busy->Release();
    other->Release();
}

// A shrinking pass reads a view's sectors only under the view's lock; a view at work is passed
// over this time instead of being waited for.
TEST_F(MemoryCacheTest, ShrinkingPassesOverABusyView)
{
    SetLimits(0, 2 * kSector);
    MemoryStore busy_store(Pattern(2 * kSector));
    orx::IRandomAccessIO* busy = MakeSource(busy_store);
    ASSERT_NE(busy, nullptr);
    ASSERT_EQ(ReadAll(busy, 0, 1), Pattern(1));
    // Sector 0 has now expired, so in the first pass only the taken lock can protect it.
    fake_ticks += 1;

    orx_test::Gate in_store;
    orx_test::Gate release;
    busy_store.OnRead([&] {
        in_store.Open();
        EXPECT_TRUE(release.Wait());
    });
    std::thread loader([&] { EXPECT_EQ(ReadAll(busy, kSector, 4), Pattern(4, kSector)); });
    ASSERT_TRUE(in_store.Wait());
    // The pass reports success although it freed nothing: skipping a busy view is not an error,
    // and the caller learns of it only from the unchanged byte count.
    EXPECT_EQ(cache->ShrinkUsedMemory(), orx::sOk);
    EXPECT_FALSE(release.is_open());
    EXPECT_EQ(impl().allocated_bytes(), 2 * kSector);

    release.Open();
    loader.join();
    busy_store.OnRead(nullptr);
    fake_ticks += 1;
    // With the lock free again, the same call empties the cache, so being passed over once leaves
    // no lasting mark on the view.
    EXPECT_EQ(cache->ShrinkUsedMemory(), orx::sOk);
    EXPECT_EQ(impl().allocated_bytes(), 0u);
    busy->Release();
}

// Views that take room from each other all the time, and a thread shrinking the cache: every
// byte reads back as written, and the cache's counts add up at the end.
TEST_F(MemoryCacheTest, ViewsReclaimingFromEachOtherAtOnceDoNotDeadlock)
{
    // Each view covers 16 sectors while the cache has room for 4 in all, so the two threads keep
    // running out of blocks and have to turn to each other.
    constexpr std::uint32_t kSectors = 16;
    constexpr int kRounds = 1500;
    SetLimits(0, 4 * kSector, 0);
    MemoryStore stores[2];
    orx::IRandomAccessIO* views[2] = {MakeSource(stores[0], kSector, 1),
                                      MakeSource(stores[1], kSector, 0)};
    ASSERT_NE(views[0], nullptr);
    ASSERT_NE(views[1], nullptr);

    std::atomic<bool> done{false};
    // Each thread works on its own view, store and model, so the model needs no lock; what they
    // share is the cache. A failed ASSERT leaves only this lambda, and the main thread can still
    // join.
    auto work = [&](int which) {
        // Fixed seeds, 1 and 2, repeat the same reads and writes on every run; only the
        // interleaving of the threads differs.
        std::mt19937 random(static_cast<unsigned>(which + 1));
        Bytes model(kSectors * kSector, 0);
        ASSERT_EQ(WriteBytes(views[which], 0, model), orx::sOk);
        for (int round = 0; round < kRounds; ++round) {
            // The largest position is 65536 - 64 - 1 = 65471, so a run of 64 bytes stays inside
            // the view. It may cross a sector border: from 4090 it reaches into sector 1, and one
            // call then needs two sectors.
            const std::uint32_t position = random() % (kSectors * kSector - 64);
            if (random() % 2) {
                const Bytes bytes = Filled(64, static_cast<std::uint8_t>(random()));
                ASSERT_EQ(WriteBytes(views[which], position, bytes), orx::sOk);
                std::copy(bytes.begin(), bytes.end(), model.begin() + position);
            } else {
                ASSERT_EQ(ReadAll(views[which], position, 64),
                          Bytes(model.begin() + position, model.begin() + position + 64));
            }
        }
        ASSERT_EQ(ReadAll(views[which], 0, model.size()), model);
        ASSERT_EQ(views[which]->Flush(), orx::sOk);
        // The store is compared only after Flush, since until then the latest bytes of some
        // sectors may exist only in the cache.
        EXPECT_EQ(stores[which].bytes(), model);
    };
    tracer.SetLevel(orx::kTraceError);
    // Moves the clock on every turn, so that with an age of 0 sectors keep expiring while both
    // views use them. The clock is atomic because the cache reads it on the other threads
    // meanwhile.
    std::thread shrinker([&] {
        while (!done) {
            ++fake_ticks;
            EXPECT_EQ(cache->ShrinkUsedMemory(), orx::sOk);
        }
    });
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    // Set after both workers have been joined, so shrinking goes on through their last reads and
    // the flushes.
    done = true;
    shrinker.join();

    // How much is left depends on the timing of the last pass, so only the upper bound can be
    // checked here. The exact check follows the releases, when both counts must be 0.
    EXPECT_LE(impl().allocated_bytes(), 4 * kSector);
    views[0]->Release();
    views[1]->Release();
    EXPECT_EQ(impl().allocated_bytes(), 0u);
    EXPECT_EQ(impl().private_bytes(), 0u);
}

// A view over another view of the same cache: the inner view, asked from inside the outer one's
// load, must not take the block that the outer view is loading into.
TEST_F(MemoryCacheTest, AViewOverAnotherViewDoesNotLoseTheBlockItLoadsInto)
{
    SetLimits(0, 2 * kSector);
    MemoryStore store(Pattern(4 * kSector));
    orx::IRandomAccessIO* inner = MakeSource(store);
    ASSERT_NE(inner, nullptr);
    // Built by hand because MakeSource accepts only a MemoryStore, and here the backing store is
    // itself a view.
    const orx::CacheSourceParams params{kSector, 0, 0};
    orx::IRandomAccessIO* outer = nullptr;
    ASSERT_EQ(cache->CreateSource(&params, inner, &outer), orx::sOk);

    // Each view needs a block for sector 0, the inner one while the outer one is still loading,
    // which uses up the budget of two sectors.
    EXPECT_EQ(ReadAll(outer, 0, 16), Pattern(16));
    // The outer view takes the inner view's block; the inner view, asked for sector 2 from
    // inside that load, finds no block it may take and reads the store directly.
    EXPECT_EQ(ReadAll(outer, 2 * kSector, 16), Pattern(16, 2 * kSector));
    // Counted after the load of sector 2. If the inner view had taken the outer one's block, the
    // repeated read would have to load again.
    const std::size_t store_reads = store.reads().size();
    EXPECT_EQ(ReadAll(outer, 2 * kSector, 16), Pattern(16, 2 * kSector));
    EXPECT_EQ(store.reads().size(), store_reads) << "the outer view kept the block it loaded";
    EXPECT_EQ(ReadAll(outer, 0, 4 * kSector), Pattern(4 * kSector));
    // The outer view goes first, while the view it reads through still exists.
    outer->Release();
    inner->Release();
    EXPECT_EQ(impl().allocated_bytes(), 0u);
}

}  // namespace
