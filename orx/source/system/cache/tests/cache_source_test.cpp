/*
 * Drives cached views through their public interface over an in-memory store and checks the
 * returned bytes, the calls the store recorded, the trace lines and the cache's byte count. The
 * high limit decides how many sectors can have a block, so small limits force swaps and direct
 * store access; a test that sets no limits runs without blocks. Releasing the last reference
 * closes the view, and write-back on closing is checked after that call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cache_test_fixture.h"

namespace {

using cache_test::AddressText;
using cache_test::Bytes;
using cache_test::CacheTest;
using cache_test::Filled;
using cache_test::kSector;
using cache_test::Pattern;
using orx_test::MemoryStore;
using orx_test::StoreCall;

using CacheSourceTest = CacheTest;

// "<operation>@<view>" as every trace line of a view begins.
std::string At(const char* operation, const orx::IRandomAccessIO* source)
{
    return std::string(operation) + "@" + AddressText(source);
}

TEST_F(CacheSourceTest, AnswersItsInterfaceAndIdZeroOnly)
{
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    // Each successful query adds a reference, which the loop gives back so that the final Release
    // below reaches 0.
    for (orx::iid_t iid : {orx::iid_t{0}, orx::IRandomAccessIO::interface_id}) {
        void* out = nullptr;
        ASSERT_EQ(source->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, source);
        source->Release();
    }
    // Starts non-null, so the check below proves that a failed query clears it.
    void* out = &out;
    EXPECT_EQ(source->QueryInterface(orx::IMemoryCache::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    // Release returns the remaining count; at 0 the view has closed and dropped its reference to
    // the store.
    EXPECT_EQ(source->Release(), 0u);
    EXPECT_EQ(store.refs(), 0u);
}

TEST_F(CacheSourceTest, ReadingAtOrPastTheLogicalSizeGivesNothing)
{
    SetLimits(0, 4 * kSector);
    MemoryStore store(Pattern(100));
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    // The last position guards against wrapping: 2^64 - 1 plus 10 would give 9, which lies inside
    // the 100 bytes.
    for (std::uint64_t position : {std::uint64_t{100}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
        Bytes out;
        EXPECT_EQ(ReadBytes(source, position, 10, &out), orx::sOk);
        EXPECT_TRUE(out.empty()) << position;
    }
    Bytes out;
    EXPECT_EQ(ReadBytes(source, 0, 0, &out), orx::sOk);
    EXPECT_TRUE(out.empty());
    // Neither the reads past the end nor the empty read loaded a sector.
    EXPECT_TRUE(store.reads().empty());
    // 90 + 20 passes the size of 100, so 10 bytes come back.
    EXPECT_EQ(ReadAll(source, 90, 20), Pattern(10, 90)) << "cut at the logical size";
    source->Release();
}

TEST_F(CacheSourceTest, AStoreOneBytePastASectorStartsWithTwoStoredSectors)
{
    constexpr std::uint32_t kBig = 65536;
    SetLimits(0, 2 * kBig);
    // 65537 bytes take two sectors of 65536, the second holding a single byte. Both must be marked
    // as stored when the view starts, or reading the second would not load it.
    MemoryStore store(Pattern(kBig + 1));
    orx::IRandomAccessIO* source = MakeSource(store, kBig);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(Lines(orx::kTraceDebug, "Init"),
              std::vector<std::string>{At("Init", source) +
                                       ": sector=65536, private=0, file size=65537"});
    std::uint64_t size = 0;
    EXPECT_EQ(source->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, kBig + 1u);

    EXPECT_EQ(ReadAll(source, kBig, 1), Pattern(1, kBig));
    EXPECT_EQ(ReadAll(source, 0, 1), Pattern(1));
    // Each one-byte read loads its sector in full; the request for the second sector is not cut to
    // the one byte that the store has there.
    EXPECT_EQ(store.reads(), (std::vector<StoreCall>{{kBig, kBig}, {0, kBig}}));
    EXPECT_EQ(Lines(orx::kTracePrint, At("GetSectorData", source)),
              (std::vector<std::string>{At("GetSectorData", source) + ": load 65536",
                                        At("GetSectorData", source) + ": load 0"}));
    source->Release();
}

TEST_F(CacheSourceTest, ReadsAndWritesAreTracedWithPositionAndSize)
{
    SetLimits(0, kSector);
    MemoryStore store(Pattern(100));
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    ReadAll(source, 10, 20);
    ASSERT_EQ(WriteBytes(source, 0, Filled(5, 1)), orx::sOk);
    EXPECT_EQ(Lines(orx::kTracePrint, At("Read", source)),
              std::vector<std::string>{At("Read", source) + ": pos=10, size=20"});
    EXPECT_EQ(Lines(orx::kTracePrint, At("Write", source)),
              std::vector<std::string>{At("Write", source) + ": pos=0, size=5"});
    source->Release();
}

// Two writes of 10 bytes at 0 and at 100 into an empty view: the bytes between read back as
// zeros whatever the block, or the store, held there before.
TEST_F(CacheSourceTest, AWritePastTheEndLeavesZerosInTheGap)
{
    auto expect_gap_of_zeros = [&](orx::IRandomAccessIO* source) {
        // The first write ends at 10 and the second starts at 100, so 90 bytes in between were
        // never written and must read as zeros. The read asks for 200 bytes and gets the 110 up to
        // the logical size.
        ASSERT_EQ(WriteBytes(source, 0, Filled(10, 0x11)), orx::sOk);
        ASSERT_EQ(WriteBytes(source, 100, Filled(10, 0x22)), orx::sOk);
        std::uint64_t size = 0;
        ASSERT_EQ(source->GetSize(&size), orx::sOk);
        EXPECT_EQ(size, 110u);
        Bytes expected = Filled(10, 0x11);
        expected.resize(100, 0);
        expected.resize(110, 0x22);
        EXPECT_EQ(ReadAll(source, 0, 200), expected);
    };
    SetLimits(0, kSector);
    {
        SCOPED_TRACE("a fresh view");
        MemoryStore store;
        orx::IRandomAccessIO* source = MakeSource(store);
        expect_gap_of_zeros(source);
        source->Release();
    }
    {
        SCOPED_TRACE("a block holding other bytes");
        MemoryStore store;
        orx::IRandomAccessIO* source = MakeSource(store);
        // Fills the sector with 0xEE before the logical size goes back to 0, so any byte that the
        // clearing of the gap misses shows up in the comparison.
        ASSERT_EQ(WriteBytes(source, 0, Filled(kSector, 0xEE)), orx::sOk);
        ASSERT_EQ(source->SetSize(0), orx::sOk);
        expect_gap_of_zeros(source);
        source->Release();
    }
    {
        SCOPED_TRACE("no block, a store holding other bytes");
        // With a limit of 0 no block is granted, so both writes and the zeros between them have to
        // go straight to the store.
        SetLimits(0, 0);
        MemoryStore store(Filled(200, 0xEE));
        orx::IRandomAccessIO* source = MakeSource(store);
        ASSERT_EQ(source->SetSize(0), orx::sOk);
        expect_gap_of_zeros(source);
        // Looks at the store itself: positions 10 to 99 held 0xEE and must have been overwritten,
        // not merely hidden by the view.
        const Bytes stored = store.bytes();
        ASSERT_GE(stored.size(), 100u);
        EXPECT_EQ(Bytes(stored.begin() + 10, stored.begin() + 100), Filled(90, 0));
        source->Release();
    }
}

TEST_F(CacheSourceTest, AnEmptyWritePastTheEndChangesNothing)
{
    SetLimits(0, kSector);
    MemoryStore store(Pattern(10));
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    // Position 1000 lies past the size of 10, but with no bytes to write the size must not grow,
    // no gap is cleared and no block is acquired.
    EXPECT_EQ(WriteBytes(source, 1000, Bytes()), orx::sOk);
    std::uint64_t size = 0;
    EXPECT_EQ(source->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(impl().allocated_bytes(), 0u);
    EXPECT_TRUE(store.writes().empty());
    EXPECT_TRUE(store.reads().empty());
    source->Release();
}

// Four sectors, some of them holding the cache's only blocks; the next sector takes its block
// from the first holder found in the order 2, 1, 3, 0.
TEST_F(CacheSourceTest, VictimsAreSearchedMiddleOut)
{
    // The `held` sectors are touched in turn, by a write when `written` is set and by a read
    // otherwise; reading `target` then has to take one of their blocks, and `swap` is the expected
    // trace.
    struct Case {
        std::vector<std::uint32_t> held;
        bool written;
        std::uint32_t target;
        const char* swap;
    };
    // In the first case sector 2 is asked first and has a block, so position 8192 gives way to
    // 12288. In the second, sector 2 has none and sector 1 gives its block; in the third, 2 and 1
    // have none, so sector 3 does. Sector 0 is reached only when the others are empty.
    const Case cases[] = {
        {{0, 1, 2}, false, 3, ": swap 8192->12288"},
        {{0, 1, 3}, false, 2, ": swap 4096->8192"},
        {{0, 3}, false, 1, ": swap 12288->4096"},
        {{0}, false, 2, ": swap 0->8192"},
        {{0}, true, 2, ": swap 0->8192, dirty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap);
        // Exactly one block for each held sector, so the target cannot get a fresh one.
        SetLimits(0, static_cast<std::uint32_t>(c.held.size()) * kSector);
        MemoryStore store(Pattern(4 * kSector));
        orx::IRandomAccessIO* source = MakeSource(store);
        ASSERT_NE(source, nullptr);
        for (std::uint32_t sector : c.held) {
            if (c.written)
                ASSERT_EQ(WriteBytes(source, sector * kSector, Filled(1, 0x77)), orx::sOk);
            else
                ASSERT_EQ(ReadAll(source, sector * kSector, 1), Pattern(1, sector * kSector));
        }
        // Drops the lines of the setup, so only the swap made for the target is compared.
        tracer.clear();
        EXPECT_EQ(ReadAll(source, c.target * kSector, 8), Pattern(8, c.target * kSector));
        EXPECT_EQ(Lines(orx::kTracePrint, At("GetSectorData", source) + ": swap"),
                  std::vector<std::string>{At("GetSectorData", source) + c.swap});
        if (c.written) {
            // Checked before Release, so this write comes from the swap and not from closing the
            // view.
            ASSERT_EQ(store.writes().size(), 1u) << "the dirty victim was written back";
            EXPECT_EQ(store.bytes()[0], 0x77);
        }
        source->Release();
    }
}

TEST_F(CacheSourceTest, TheLastOfAnOddNumberOfSectorsAndALoneSectorAreNeverVictims)
{
    // The only block goes to sector 2, the last of three. Reading sector 0 then finds no victim
    // although that block is attached, so the view traces an error and reads the 3 bytes directly.
    SetLimits(0, kSector);
    MemoryStore store(Pattern(3 * kSector));
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(ReadAll(source, 2 * kSector, 1), Pattern(1, 2 * kSector));
    tracer.clear();
    EXPECT_EQ(ReadAll(source, 5, 3), Pattern(3, 5));
    EXPECT_TRUE(Lines(orx::kTracePrint, At("GetSectorData", source) + ": swap").empty());
    EXPECT_EQ(Lines(orx::kTraceError, At("GetSectorData", source)),
              std::vector<std::string>{At("GetSectorData", source) +
                                       ": Cannot allocate required sector"});
    EXPECT_EQ(Lines(orx::kTracePrint, At("Read", source) + ": fallback"),
              std::vector<std::string>{At("Read", source) + ": fallback load from 5, 3 bytes"});
    source->Release();

    // A store of one sector gives a view with a single entry. With no block allowed and no other
    // sector to take one from, the read goes to the store without a swap.
    SetLimits(0, 0);
    MemoryStore lone_store(Pattern(kSector));
    orx::IRandomAccessIO* lone = MakeSource(lone_store);
    ASSERT_NE(lone, nullptr);
    tracer.clear();
    EXPECT_EQ(ReadAll(lone, 0, 4), Pattern(4));
    EXPECT_TRUE(Lines(orx::kTracePrint, At("GetSectorData", lone) + ": swap").empty());
    lone->Release();
}

TEST_F(CacheSourceTest, WholeSectorModeWithoutABlockNeverTouchesTheStore)
{
    MemoryStore store(Pattern(kSector));
    // Whole-sector mode rules out direct access, so a missing block is an error here where an
    // ordinary view would fall back to the store.
    orx::IRandomAccessIO* source = MakeSource(store, kSector, 0, orx::kCacheSourceWholeSectors);
    ASSERT_NE(source, nullptr);
    Bytes out;
    EXPECT_EQ(ReadBytes(source, 0, 10, &out), orx::eOutOfMemory);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(WriteBytes(source, 0, Filled(10, 1)), orx::eOutOfMemory);
    EXPECT_TRUE(store.reads().empty());
    EXPECT_TRUE(store.writes().empty());
    source->Release();
}

TEST_F(CacheSourceTest, FlushWritesChangedSectorsUpToTheLogicalSizeAndDropsThoseBeyond)
{
    SetLimits(0, 2 * kSector);
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    // Writing at 4096 into an empty view also clears sector 0 as the gap, so both sectors hold
    // changes and both blocks are in use.
    ASSERT_EQ(WriteBytes(source, kSector, Filled(10, 0x44)), orx::sOk);
    ASSERT_EQ(source->SetSize(100), orx::sOk);

    // With the size cut to 100, sector 0 is written only up to that point. Sector 1 loses its
    // changed mark without a write, as the second Flush shows.
    EXPECT_EQ(source->Flush(), orx::sOk);
    EXPECT_EQ(store.writes(), (std::vector<StoreCall>{{0, 100}}))
        << "sector 1 lies beyond the logical size: nothing of it is written";
    EXPECT_EQ(store.flushes(), 1);
    EXPECT_EQ(source->Flush(), orx::sOk);
    EXPECT_EQ(store.writes().size(), 1u) << "both sectors are clean now";
    source->Release();
    // Closing finds nothing left to write either.
    EXPECT_EQ(store.writes().size(), 1u);
}

TEST_F(CacheSourceTest, WholeSectorModeWritesWholeSectors)
{
    SetLimits(0, kSector);
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store, kSector, 0, orx::kCacheSourceWholeSectors);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(WriteBytes(source, 0, Filled(10, 0x44)), orx::sOk);
    EXPECT_EQ(source->Flush(), orx::sOk);
    // Only 10 bytes are logically present, yet the full 4096 are written; an ordinary view would
    // stop at the logical size.
    EXPECT_EQ(store.writes(), (std::vector<StoreCall>{{0, kSector}}));
    source->Release();
}

TEST_F(CacheSourceTest, FlushReturnsTheFirstFailureAndKeepsTheSectorChanged)
{
    SetLimits(0, kSector);
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(WriteBytes(source, 0, Filled(10, 0x44)), orx::sOk);
    store.FailWrites(orx::eOutOfSpace);
    EXPECT_EQ(source->Flush(), orx::eOutOfSpace);
    // The store's own flush is not reached once a sector has failed to write.
    EXPECT_EQ(store.flushes(), 0);
    EXPECT_EQ(Lines(orx::kTraceError, At("SaveSector", source)),
              std::vector<std::string>{At("SaveSector", source) +
                                       ": Cannot write sector to file. error=0x80000062"});
    // Writes work again while the store's flush fails. The sector kept its changed mark, so this
    // second Flush writes its 10 bytes before the store's error comes back.
    store.FailWrites(orx::sOk);
    store.FailFlush(orx::eMediaError);
    EXPECT_EQ(source->Flush(), orx::eMediaError) << "the store's own flush result";
    EXPECT_EQ(store.bytes(), Filled(10, 0x44));
    source->Release();
}

// A sector that cannot be loaded is never served: the caller gets the store's error, and the
// block (which may hold another sector's bytes) is not kept for it.
TEST_F(CacheSourceTest, AFailedLoadIsReturnedAndNeverServedAsData)
{
    SetLimits(0, kSector);
    MemoryStore store(Pattern(2 * kSector));
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    // Gives the only block to sector 0, so the failing read of sector 1 has to take it over.
    ASSERT_EQ(ReadAll(source, 0, 1), Pattern(1));

    store.FailReads(orx::eMediaError);
    Bytes out;
    EXPECT_EQ(ReadBytes(source, kSector, 16, &out), orx::eMediaError);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Lines(orx::kTraceError, At("GetSectorData", source)),
              std::vector<std::string>{At("GetSectorData", source) +
                                       ": Cannot read sector from file. error=0x80000059"});
    EXPECT_EQ(impl().allocated_bytes(), 0u) << "the swapped block was given back";

    // A partial write needs the rest of the sector: it fails too, and nothing reaches the store.
    EXPECT_EQ(WriteBytes(source, kSector + 8, Filled(4, 0x55)), orx::eMediaError);
    // The failed write left no sector marked as changed, so there is nothing to flush and the call
    // succeeds.
    EXPECT_EQ(source->Flush(), orx::sOk);
    EXPECT_TRUE(store.writes().empty());

    store.FailReads(orx::sOk);
    // Once the store recovers, both sectors are loaded afresh; neither may show bytes left over
    // from the failed attempt.
    EXPECT_EQ(ReadAll(source, kSector, 16), Pattern(16, kSector));
    EXPECT_EQ(ReadAll(source, 0, 16), Pattern(16));
    source->Release();
    EXPECT_EQ(store.bytes(), Pattern(2 * kSector));
}

TEST_F(CacheSourceTest, ShortLoadsArePaddedWithZerosOutsideWholeSectorMode)
{
    SetLimits(0, kSector);
    MemoryStore store(Pattern(kSector));
    // The store now returns at most 100 bytes for each read, although it holds a full sector.
    store.LimitReads(100);
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    Bytes expected = Pattern(100);
    expected.resize(200, 0);
    EXPECT_EQ(ReadAll(source, 0, 200), expected);
    source->Release();

    MemoryStore whole_store(Pattern(kSector));
    whole_store.LimitReads(100);
    orx::IRandomAccessIO* whole =
        MakeSource(whole_store, kSector, 0, orx::kCacheSourceWholeSectors);
    ASSERT_NE(whole, nullptr);
    // Reads only the 100 bytes that arrived; in this mode the test expects a warning and makes no
    // claim about the rest of the sector.
    EXPECT_EQ(ReadAll(whole, 0, 100), Pattern(100));
    EXPECT_EQ(Lines(orx::kTraceWarning, At("GetSectorData", whole)),
              std::vector<std::string>{At("GetSectorData", whole) +
                                       ": Cannot read full sector from file 4096!=100"});
    whole->Release();
}

TEST_F(CacheSourceTest, WithoutABlockTheStoreIsReadAndWrittenDirectly)
{
    // No limits are set, so no sector gets a block and each access below goes to the store.
    MemoryStore store(Pattern(2 * kSector));
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);

    EXPECT_EQ(ReadAll(source, 10, 20), Pattern(20, 10));
    EXPECT_EQ(Lines(orx::kTracePrint, At("Read", source) + ": fallback"),
              std::vector<std::string>{At("Read", source) + ": fallback load from 10, 20 bytes"});

    store.LimitReads(5);
    Bytes expected = Pattern(5, 10);
    expected.resize(20, 0);
    EXPECT_EQ(ReadAll(source, 10, 20), expected) << "a short read is padded with zeros";
    // A limit of 0 lifts the restriction on reads.
    store.LimitReads(0);

    store.FailReads(orx::eMediaError);
    Bytes out;
    EXPECT_EQ(ReadBytes(source, 10, 20, &out), orx::eMediaError);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Lines(orx::kTraceError, At("Read", source)),
              std::vector<std::string>{At("Read", source) +
                                       ": Cannot read sector directly from file. "
                                       "error=0x80000059"});
    store.FailReads(orx::sOk);

    // 4094 + 5 crosses the sector border at 4096: 2 bytes belong to sector 0 and 3 to sector 1,
    // and each part is written on its own.
    ASSERT_EQ(WriteBytes(source, kSector - 2, Filled(5, 0x66)), orx::sOk);
    EXPECT_EQ(Lines(orx::kTracePrint, At("Write", source) + ": fallback"),
              (std::vector<std::string>{At("Write", source) + ": fallback write to 4094, 2 bytes",
                                        At("Write", source) + ": fallback write to 4096, 3 bytes"}))
        << "one direct write per sector";
    EXPECT_EQ(ReadAll(source, kSector - 2, 5), Filled(5, 0x66));

    store.FailWrites(orx::eOutOfSpace);
    EXPECT_EQ(WriteBytes(source, 0, Filled(5, 0x66)), orx::eOutOfSpace);
    EXPECT_EQ(Lines(orx::kTraceError, At("Write", source)),
              std::vector<std::string>{At("Write", source) +
                                       ": Cannot write sector directly to file. error=0x80000062"});
    source->Release();
}

TEST_F(CacheSourceTest, FailedCreationsLeaveNothingBehind)
{
    // `prepare` arranges the one failure of its case just before the view is created; by then the
    // fixture's cache exists, so allocation counts start at the view.
    struct Case {
        const char* what;
        orx::CacheSourceParams params;
        void (*prepare)(CacheSourceTest&, MemoryStore&);
        orx::result_t expected;
    };
    // The 2^62 sectors of one byte would need a table larger than the address space, since an
    // entry takes more than 4 bytes. Among the allocations, the first is the view itself and the
    // second its sector table.
    const Case cases[] = {
        {"sector size 0", {0, 0, 0}, [](CacheSourceTest&, MemoryStore&) {}, orx::eInvalidArg},
        {"store size unknown", {kSector, 0, 0},
         [](CacheSourceTest&, MemoryStore& store) { store.FailGetSize(orx::eMediaError); },
         orx::eMediaError},
        {"more sectors than a table holds", {1, 0, 0},
         [](CacheSourceTest&, MemoryStore& store) { store.ReportSize(std::uint64_t{1} << 62); },
         orx::eUnspecifiedError},
        {"no memory for the view", {kSector, 0, 0},
         [](CacheSourceTest& t, MemoryStore&) { t.allocator.FailAllocAt(1); }, orx::eOutOfMemory},
        {"no memory for the sector table", {kSector, 0, 0},
         [](CacheSourceTest& t, MemoryStore&) { t.allocator.FailAllocAt(2); },
         orx::eUnspecifiedError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store(Pattern(100));
        c.prepare(*this, store);
        // A marker that is only compared and never dereferenced: a failed creation must not write
        // to the caller's pointer.
        orx::IRandomAccessIO* const untouched = reinterpret_cast<orx::IRandomAccessIO*>(0x1);
        orx::IRandomAccessIO* out = untouched;
        EXPECT_EQ(cache->CreateSource(&c.params, &store, &out), c.expected);
        EXPECT_EQ(out, untouched);
        // The store is back at no references, so a view that failed halfway has let go of it.
        EXPECT_EQ(store.refs(), 0u);
        EXPECT_EQ(allocator.live_blocks(), 1u) << "only the cache is left";
        // Switches the forced failure off again before the next case.
        allocator.FailAllocAt(0);
    }
    // Each of these creations failed before the view joined the cache's list.
    EXPECT_TRUE(Lines(orx::kTraceDebug, "Register").empty());

    // These parameters are valid, so each call below fails for its one null argument alone.
    const orx::CacheSourceParams params{kSector, 0, 0};
    MemoryStore store;
    orx::IRandomAccessIO* out = nullptr;
    EXPECT_EQ(cache->CreateSource(nullptr, &store, &out), orx::eInvalidArg);
    EXPECT_EQ(cache->CreateSource(&params, nullptr, &out), orx::eInvalidArg);
    EXPECT_EQ(cache->CreateSource(&params, &store, nullptr), orx::eInvalidArg);
    EXPECT_EQ(out, nullptr);
}

TEST_F(CacheSourceTest, AViewWhoseTableCannotGrowFailsAndStopsDirectAccess)
{
    MemoryStore store(Pattern(kSector));
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    // Far more sectors than a table can hold.
    EXPECT_EQ(WriteBytes(source, std::uint64_t{1} << 40, Filled(4, 1)), orx::eUnknownException);
    // The failure is traced once, with the message of the exception that stopped the table from
    // growing.
    const std::vector<std::string> lines = Lines(orx::kTraceError, At("GetSectorEntry", source));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              At("GetSectorEntry", source) + ": Cannot resize m_sectors - vector::append");

    // Sector 0 has no block, so an ordinary view would read it from the store. The failed growth
    // marked this view as broken, which turns that path off for good.
    Bytes out;
    EXPECT_EQ(ReadBytes(source, 0, 4, &out), orx::eOutOfMemory) << "no direct access any more";
    source->Release();
}

TEST_F(CacheSourceTest, ClosingWritesChangedSectorsBackUnlessAskedNotTo)
{
    SetLimits(0, kSector);
    // The same write is closed once with write-back and once without.
    for (std::uint32_t flags : {0u, orx::kCacheSourceNoFlushOnClose}) {
        SCOPED_TRACE(flags);
        MemoryStore store;
        orx::IRandomAccessIO* source = MakeSource(store, kSector, 0, flags);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(WriteBytes(source, 0, Filled(10, 0x99)), orx::sOk);
        source->Release();
        // Without write-back the change is lost and the store stays empty. In both cases the store
        // is let go and the block's bytes return to the cache.
        EXPECT_EQ(store.bytes(), flags ? Bytes() : Filled(10, 0x99));
        EXPECT_EQ(store.refs(), 0u);
        EXPECT_EQ(impl().allocated_bytes(), 0u);
    }
}

TEST_F(CacheSourceTest, SizesAndRangesAreChecked)
{
    MemoryStore store;
    orx::IRandomAccessIO* source = MakeSource(store);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetSize(nullptr), orx::eInvalidArg);
    // The store is empty, so the 12345 reported below can only be the view's own logical size.
    EXPECT_EQ(source->SetSize(12345), orx::sOk);
    std::uint64_t size = 0;
    EXPECT_EQ(source->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, 12345u);

    EXPECT_EQ(source->Read(0, nullptr), orx::eInvalidArg);
    EXPECT_EQ(source->Write(0, nullptr), orx::eInvalidArg);
    std::uint8_t bytes[4] = {};
    // The end lies before the beginning, which must be refused rather than taken as a huge length.
    orx::ByteRange backwards{bytes + 4, bytes};
    EXPECT_EQ(source->Read(0, &backwards), orx::eInvalidArg);
    const orx::ConstByteRange data{bytes, bytes + 4};
    // 2^64 - 2 plus 4 bytes would wrap round to 2.
    EXPECT_EQ(source->Write(~std::uint64_t{0} - 1, &data), orx::eInvalidArg)
        << "the end of the write would pass the last position";
    source->Release();
}

}  // namespace
