// The engine callback table: filled from the first loader's services, shared by later loaders,
// dropped with the last one; its allocation and trace callbacks; the module log behind it.
#include "engine_callbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZUtils/zaf_log.h"
#include "loader_services.h"
#include "orx_test/gate.h"

namespace {

using loader_test::LoaderServices;
using zaf_engine::EngineCallbackTable;
using zaf_engine::GContextHolder;

// The table, the log sink and the level limit belong to the whole module, not to one test. The
// fixture therefore demands that each test starts and ends without a loader and that every
// reference on its services is given back.
class EngineCallbacksTest : public ::testing::Test {
protected:
    // A loader left from an earlier test would make this test's first loader a later one, and the
    // table would hold foreign services.
    void SetUp() override { ASSERT_EQ(zaf_engine::LoaderCount(), 0u); }
    // Runs after the test body's locals are gone, so loaders made there have already been
    // destroyed when the counts are read.
    void TearDown() override
    {
        // Some tests change the limit, which would otherwise carry over into the next test.
        log_level_limit.store(kZafLogDefaultLimit);
        EXPECT_EQ(zaf_engine::LoaderCount(), 0u);
        EXPECT_EQ(first.allocator.refs(), 0u);
        EXPECT_EQ(first.tracer.refs(), 0u);
        EXPECT_EQ(second.allocator.refs(), 0u);
        EXPECT_EQ(second.tracer.refs(), 0u);
    }

    std::unique_ptr<GContextHolder> Loader(LoaderServices& services)
    {
        return std::make_unique<GContextHolder>(&services.allocator, &services.tracer);
    }

    // As fixture members the services outlive every loader that a test body keeps in a local
    // variable.
    LoaderServices first;
    LoaderServices second;
};

TEST_F(EngineCallbacksTest, EngineLevelsMapToTraceLevels)
{
    // The mapping has a gap: 2 gives 300 but 3 gives 500. Inputs outside 1 to 7 give 0, and so
    // does 400, which shows that a number in the trace scale is not taken as an engine level.
    const struct {
        int engine;
        std::uint32_t trace;
    } cases[] = {{1, 200}, {2, 300}, {3, 500}, {4, 600}, {5, 700}, {6, 800},
                 {7, 900}, {0, 0},   {8, 0},   {-1, 0},  {400, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(zaf_engine::EngineLevelToTraceLevel(c.engine), c.trace) << c.engine;
}

TEST_F(EngineCallbacksTest, FirstLoaderFillsTheTableWithItsServices)
{
    auto loader = Loader(first);
    const EngineCallbackTable* table = loader->table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->trace, &zaf_engine::ORXTraceCallback);
    EXPECT_EQ(table->tracer, &first.tracer);
    ASSERT_NE(table->allocation, nullptr);
    EXPECT_EQ(table->allocation->malloc_fn, &zaf_engine::ORXMalloc);
    EXPECT_EQ(table->allocation->realloc_fn, &zaf_engine::ORXRealloc);
    EXPECT_EQ(table->allocation->free_fn, &zaf_engine::ORXFree);
    // user_data is an untyped pointer, so the test compares it with the address of the IAllocator
    // interface, which may differ from the address of the whole object.
    EXPECT_EQ(table->allocation->user_data, static_cast<orx::IAllocator*>(&first.allocator));
    EXPECT_EQ(log_sink.load(), &zaf_engine::ORXTraceCallback);
    // The module keeps one reference on each service of the table.
    EXPECT_EQ(first.allocator.refs(), 1u);
    EXPECT_EQ(first.tracer.refs(), 1u);
}

TEST_F(EngineCallbacksTest, LaterLoadersShareTheTableUntilTheLastOneGoes)
{
    auto one = Loader(first);
    auto two = Loader(second);
    EXPECT_EQ(two->table(), one->table());
    EXPECT_EQ(two->table()->tracer, &first.tracer);
    EXPECT_EQ(two->table()->allocation->user_data,
              static_cast<orx::IAllocator*>(&first.allocator));
    // A later loader only shares the table, so its own services get no reference at all.
    EXPECT_EQ(second.allocator.refs(), 0u);

    one.reset();  // the second loader still lives: the references stay
    EXPECT_EQ(first.allocator.refs(), 1u);
    EXPECT_EQ(first.tracer.refs(), 1u);
    zaf_engine::ORXTraceCallback(2, "still here", 10);
    EXPECT_TRUE(first.Traced(orx::kTraceError, "still here"));

    // The last loader gives back the references on the first loader's services, although that
    // loader went earlier.
    two.reset();
    EXPECT_EQ(first.allocator.refs(), 0u);
    EXPECT_EQ(first.tracer.refs(), 0u);

    // With no loader the trace callback discards its text.
    first.tracer.clear();
    zaf_engine::ORXTraceCallback(2, "dropped", 7);
    EXPECT_TRUE(first.tracer.lines().empty());

    // The next first loader fills the table with its own services.
    auto three = Loader(second);
    EXPECT_EQ(three->table()->tracer, &second.tracer);
    EXPECT_EQ(three->table()->allocation->user_data,
              static_cast<orx::IAllocator*>(&second.allocator));
    zaf_engine::ORXTraceCallback(5, "third", 5);
    EXPECT_TRUE(second.Traced(orx::kTraceInfo, "third"));
    EXPECT_TRUE(first.tracer.lines().empty());
}

TEST_F(EngineCallbacksTest, AfterTheLastLoaderTheTableReachesNoService)
{
    // The temporary loader dies at the end of this statement. The table pointer stays readable
    // because the table is the module's and not the loader's; only its contents are cleared.
    const EngineCallbackTable* table = Loader(first)->table();
    // The last loader has gone: the module gave back its references.
    const ZafAllocator* allocation = table->allocation;
    EXPECT_EQ(table->tracer, nullptr);
    EXPECT_EQ(allocation->user_data, nullptr);
    // The callbacks stay callable with a null user_data and answer null, as for a failed
    // allocation.
    EXPECT_EQ(allocation->malloc_fn(allocation->user_data, 8), nullptr);
    EXPECT_EQ(allocation->realloc_fn(allocation->user_data, nullptr, 8), nullptr);
    // Shows that the nulls came from the callbacks and not from a failing allocator.
    EXPECT_EQ(first.allocator.allocs(), 0);
}

// A tracer whose AllocMessage stops at a gate, so that a line is in flight while loaders go.
class TracerHeldInAlloc final : public orx::ITracer {
public:
    // The count is atomic because the test thread and the engine thread both change it. Reaching
    // zero deletes nothing, as the tracer lives on the test's stack.
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    orx::result_t QueryInterface(orx::iid_t, void**) override { return orx::eNoInterface; }
    orx::result_t AllocMessage(std::uint32_t, char** record, std::uint32_t size) override
    {
        // `entered` opens before the wait: the test opens `proceed` only after it has seen
        // `entered`, so the reverse order would leave both sides waiting.
        entered.Open();
        EXPECT_TRUE(proceed.Wait());
        // The record handed out points into this buffer and a second call would replace it, so the
        // class serves one line at a time.
        buffer.assign(size, '\0');
        *record = buffer.data();
        return orx::sOk;
    }
    orx::result_t WriteMessage(char* record, std::int32_t length) override
    {
        written.assign(record, static_cast<std::size_t>(length));
        return orx::sOk;
    }
    orx::result_t SetSink(orx::ITraceSink*) override { return orx::eNotImplemented; }
    orx::result_t GetSink(orx::ITraceSink**) override { return orx::eNotImplemented; }
    orx::result_t SetLevel(std::uint32_t) override { return orx::eNotImplemented; }
    orx::result_t GetLevel(std::uint32_t*) override { return orx::eNotImplemented; }

    std::atomic<std::uint32_t> refs{0};
    orx_test::Gate entered;
    orx_test::Gate proceed;
    std::vector<char> buffer;
    std::string written;
};

// The engine thread is held inside AllocMessage while the last loader goes. The module's reference
// is then gone and only the line's own remains, which keeps the tracer usable until the line is
// written.
TEST_F(EngineCallbacksTest, ALineInFlightKeepsItsTracerWhenTheLastLoaderGoes)
{
    TracerHeldInAlloc tracer;
    auto loader = std::make_unique<GContextHolder>(&first.allocator, &tracer);
    std::thread engine_thread([] { zaf_engine::ORXTraceCallback(2, "late line", 9); });
    // Without this wait the loader could go before the callback took its tracer, and the line
    // would be discarded.
    ASSERT_TRUE(tracer.entered.Wait());
    loader.reset();
    EXPECT_EQ(tracer.refs.load(), 1u) << "the line holds a reference of its own";
    // Opened only after reset() has returned, so the test also shows that the last loader does not
    // wait for a line in flight.
    tracer.proceed.Open();
    // The join makes it sound to read `written`, a plain string filled by the other thread.
    engine_thread.join();
    EXPECT_EQ(tracer.written, "late line");
    EXPECT_EQ(tracer.refs.load(), 0u);
}

TEST_F(EngineCallbacksTest, TraceCallbackCopiesUpToTheTextsEndAndPadsWithZeros)
{
    auto loader = Loader(first);
    // The length says 6 but the text ends after 3 characters: the record keeps its 6 bytes, and
    // the last three are zeros.
    zaf_engine::ORXTraceCallback(6, "abc", 6);
    ASSERT_EQ(first.tracer.lines().size(), 1u);
    EXPECT_EQ(first.tracer.lines()[0].level, orx::kTraceDebug);
    // The explicit size is needed, because a string made from the literal alone would end at the
    // first zero.
    EXPECT_EQ(first.tracer.lines()[0].text, std::string("abc\0\0\0", 6));

    first.tracer.clear();
    zaf_engine::ORXTraceCallback(3, "abcdef", 2);  // at most `length` bytes
    ASSERT_EQ(first.tracer.lines().size(), 1u);
    EXPECT_EQ(first.tracer.lines()[0].text, "ab");
    EXPECT_EQ(first.tracer.lines()[0].level, orx::kTraceWarning);
}

TEST_F(EngineCallbacksTest, TraceCallbackHonoursTheTracersLevel)
{
    first.tracer.SetLevel(orx::kTraceError);
    auto loader = Loader(first);
    // Engine level 6 maps to 800, beyond the tracer's limit, and is dropped; level 2 maps to 300,
    // the limit itself, and passes.
    zaf_engine::ORXTraceCallback(6, "debug", 5);
    zaf_engine::ORXTraceCallback(2, "error", 5);
    ASSERT_EQ(first.tracer.lines().size(), 1u);
    EXPECT_EQ(first.tracer.lines()[0].text, "error");
    // The dropped line must not leave behind a record that was allocated but never written.
    EXPECT_EQ(first.tracer.open_records(), 0u);
}

TEST_F(EngineCallbacksTest, ModuleLogReachesTheTracerUpToTheLevelLimit)
{
    auto loader = Loader(first);
    // The limit is inclusive: at 6 the debug line still passes, while the flood line does not.
    log_level_limit.store(6);
    log_debug("debug record %d", 6);
    log_flood("flood record");
    EXPECT_TRUE(first.Traced(orx::kTraceDebug, "debug record 6"));
    EXPECT_EQ(first.tracer.lines().size(), 1u);

    first.tracer.clear();
    // At limit 0 even a critical line is dropped, yet a line of level 0 passes because it does not
    // exceed the limit. It arrives as kTraceNone, the value for levels outside 1 to 7.
    log_level_limit.store(0);
    log_critical("critical record");
    log_at_level(0, "quiet record");
    ASSERT_EQ(first.tracer.lines().size(), 1u);
    EXPECT_EQ(first.tracer.lines()[0].text, "quiet record");
    EXPECT_EQ(first.tracer.lines()[0].level, orx::kTraceNone);
}

TEST_F(EngineCallbacksTest, AllocationCallbacksGoToTheFirstLoadersAllocator)
{
    auto loader = Loader(first);
    const ZafAllocator* allocation = loader->table()->allocation;
    void* block = allocation->malloc_fn(allocation->user_data, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(first.allocator.owns(block));
    std::memset(block, 7, 10);
    void* grown = allocation->realloc_fn(allocation->user_data, block, 100);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(first.allocator.size_of(grown), 100u);
    // Index 9 is the last of the 10 bytes set above, so the whole old content has survived the
    // growth.
    EXPECT_EQ(static_cast<unsigned char*>(grown)[9], 7);
    allocation->free_fn(allocation->user_data, grown);
    EXPECT_EQ(first.allocator.live_blocks(), 0u);

    // The failure is meant for one allocation only: the block `kept` is then allocated normally.
    first.allocator.FailAllocAt(1);
    EXPECT_EQ(allocation->malloc_fn(allocation->user_data, 10), nullptr);
    first.allocator.FailReallocs(true);
    void* kept = allocation->malloc_fn(allocation->user_data, 4);
    // A failed realloc returns null but leaves the old block with its owner, so `kept` must still
    // be freed below.
    EXPECT_EQ(allocation->realloc_fn(allocation->user_data, kept, 8), nullptr);
    EXPECT_TRUE(first.allocator.owns(kept));
    allocation->free_fn(allocation->user_data, kept);
}

// An allocator whose operations throw, as a C++ allocator may.
class ThrowingAllocator final : public orx::IAllocator {
public:
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    orx::result_t QueryInterface(orx::iid_t, void**) override { return orx::eNoInterface; }
    // The two operations throw different exceptions, so each expected trace line shows its own
    // callback name and text.
    void* Alloc(std::uint32_t) override { throw std::bad_alloc(); }
    void* Realloc(void*, std::uint32_t) override { throw std::length_error("too long"); }
    void Free(void*) override {}
    std::uint32_t refs = 0;
};

TEST_F(EngineCallbacksTest, AllocatorExceptionsBecomeNullWithTheirLine)
{
    ThrowingAllocator throwing;
    {
        // The inner scope ends the loader before the count of `throwing` is read; the allocator
        // has to outlive the loader that refers to it.
        GContextHolder loader(&throwing, &first.tracer);
        const ZafAllocator* allocation = loader.table()->allocation;
        EXPECT_EQ(allocation->malloc_fn(allocation->user_data, 8), nullptr);
        EXPECT_EQ(allocation->realloc_fn(allocation->user_data, nullptr, 8), nullptr);
        EXPECT_TRUE(first.Traced(orx::kTraceError,
                                 "Exception in (ORXMalloc), content (std::bad_alloc)"))
            << first.tracer.joined();
        EXPECT_TRUE(first.Traced(orx::kTraceError, "Exception in (ORXRealloc), content (too long)"));
    }
    EXPECT_EQ(throwing.refs, 0u);
}

TEST_F(EngineCallbacksTest, SizesBeyondTheAllocatorsRangeAreRefused)
{
    // Where size_t has 32 bits, no size exceeds the allocator's range, and the sum below would
    // wrap.
    if (sizeof(std::size_t) <= sizeof(std::uint32_t))
        GTEST_SKIP() << "every size fits the allocator on this target";
    auto loader = Loader(first);
    const ZafAllocator* allocation = loader->table()->allocation;
    // This is 4294967295 + 2 = 4294967297. Cut to 32 bits it would be 1, and a one-byte block
    // would pass for the huge one. The zero count below shows that the size is refused before the
    // allocator is called.
    const std::size_t too_big = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 2;
    EXPECT_EQ(allocation->malloc_fn(allocation->user_data, too_big), nullptr);
    EXPECT_EQ(first.allocator.allocs(), 0);
}

}  // namespace
