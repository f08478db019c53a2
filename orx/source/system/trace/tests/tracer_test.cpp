/*
 * Drives the tracer from both ends: records are asked for with AllocMessage, filled in place and
 * given back through WriteMessage, while a capturing sink shows what arrived and a counting
 * allocator shows what was allocated and freed. The fixture creates the tracer anew for each test,
 * and its teardown checks that blocks, references and the module's object count are balanced. The
 * tests rely on this teardown, so a record left unwritten or a reference not released fails the
 * test even when its own checks pass.
 */
#include "orx/tracer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "orx/datetime.h"
#include "orx/module_object_count.h"
#include "orx_test/capturing_sink.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::ITracer;
using orx::ITracerControl;
using orx::ITraceSink;

// The allocator, locator and sink are declared before tracer_, so they are destroyed after it and
// outlive the references it holds on them.
class TracerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        // Taken before the tracer exists, so the count has to come back to exactly this value once
        // the tracer is gone.
        objects_before_ = orx::ModuleObjectCount.load();
        tracer_ = orx_test::CreateByFactory<orx::Tracer, ITracer>(&locator_);
        ASSERT_TRUE(tracer_);
    }

    void TearDown() override
    {
        // Must come first: the tracer itself occupies a block and holds references on the
        // allocator and the sink, so each check below would fail while it lives.
        tracer_.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(allocator_.foreign_frees(), 0);
        EXPECT_EQ(allocator_.refs(), 0u);
        EXPECT_EQ(sink_.refs(), 0u);
    }

    // Asks for a new record at `level`; the text area or null.
    char* NewRecord(std::uint32_t level, std::uint32_t size = 512)
    {
        // A null pointer on entry is what asks for a new record; a non-null one would be taken as
        // a record to grow.
        char* record = nullptr;
        return orx::Succeeded(tracer_->AllocMessage(level, &record, size)) ? record : nullptr;
    }

    // Allocates with the default 512 bytes and does not check the text against it, so `text` must
    // not be longer. A refusal of whatever kind comes back as eNotMatched, which means a failed
    // allocation looks the same as a level refusal.
    orx::result_t WriteText(std::uint32_t level, const std::string& text)
    {
        char* record = NewRecord(level);
        if (!record)
            return orx::eNotMatched;
        std::memcpy(record, text.data(), text.size());
        // The length is given explicitly, so the copied text needs no terminator.
        return tracer_->WriteMessage(record, static_cast<std::int32_t>(text.size()));
    }

    orx_test::CountingAllocator allocator_;
    orx_test::ScriptableLocator locator_;
    orx_test::CapturingSink sink_;
    orx::objptr_t<ITracer> tracer_;
    std::int32_t objects_before_ = 0;
};

TEST_F(TracerTest, AnswersItsTwoInterfaces)
{
    void* out = nullptr;
    // Interface id 0 yields the ITracer face. Each successful query adds a reference, which the
    // Release after it gives back.
    ASSERT_EQ(tracer_->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, tracer_.get());
    tracer_->Release();
    ASSERT_EQ(tracer_->QueryInterface(ITracer::interface_id, &out), orx::sOk);
    EXPECT_EQ(out, tracer_.get());
    tracer_->Release();
    ASSERT_EQ(tracer_->QueryInterface(ITracerControl::interface_id, &out), orx::sOk);
    auto* control = static_cast<ITracerControl*>(out);
    // Both faces work on the one tracer.
    EXPECT_EQ(control->SetLevel(321), orx::sOk);
    std::uint32_t level = 0;
    EXPECT_EQ(tracer_->GetLevel(&level), orx::sOk);
    EXPECT_EQ(level, 321u);
    control->Release();
    // Preloaded with a non-null address so that the null check proves the failed query cleared it.
    out = &level;
    EXPECT_EQ(tracer_->QueryInterface(ITraceSink::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TracerTest, MissingAllocatorFailsTheCreation)
{
    orx_test::ScriptableLocator bare;
    // A recognisable non-null value: unlike a failed QueryInterface, a failed creation leaves the
    // out pointer as it was.
    void* out = &bare;
    EXPECT_EQ(orx_test::CreateByFactory<orx::Tracer>(&bare, ITracer::interface_id, &out),
              orx::eNoInterface);
    EXPECT_EQ(out, &bare);
    // The locator's own error has to come through unchanged instead of being turned into
    // eNoInterface.
    bare.Fail(orx::IAllocator::service_id, orx::eNotReady);
    EXPECT_EQ(orx_test::CreateByFactory<orx::Tracer>(&bare, ITracer::interface_id, &out),
              orx::eNotReady);
}

TEST_F(TracerTest, StartsAtLevelAnyWithoutSink)
{
    std::uint32_t level = 0;
    EXPECT_EQ(tracer_->GetLevel(&level), orx::sOk);
    EXPECT_EQ(level, 1000u);
    // Starts non-null to show that GetSink really stores null and does not just leave the variable
    // alone.
    ITraceSink* sink = &sink_;
    EXPECT_EQ(tracer_->GetSink(&sink), orx::sOk);
    EXPECT_EQ(sink, nullptr);
    // Without a sink every record is refused, whatever its level.
    char* record = nullptr;
    EXPECT_EQ(tracer_->AllocMessage(0, &record, 512), orx::eNotMatched);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(allocator_.allocs(), 1);  // the tracer object only
}

// A record passes when its level number is not above the tracer's: at the starting level of 1000,
// 1001 is refused and 1000 admitted. Level 0 therefore passes under every setting, as long as a
// sink is present.
TEST_F(TracerTest, LevelTestAdmitsAtOrBelowTheLevel)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    // The count must not move on a refusal: the level is tested before memory is taken.
    const int allocs = allocator_.allocs();
    char* refused = nullptr;
    EXPECT_EQ(tracer_->AllocMessage(1001, &refused, 512), orx::eNotMatched);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(allocator_.allocs(), allocs);
    EXPECT_EQ(WriteText(1000, "at the level"), orx::sOk);

    ASSERT_EQ(tracer_->SetLevel(0), orx::sOk);
    EXPECT_EQ(WriteText(1, "refused"), orx::eNotMatched);
    EXPECT_EQ(WriteText(0, "level zero"), orx::sOk);

    ASSERT_EQ(tracer_->SetLevel(750), orx::sOk);
    std::uint32_t level = 0;
    EXPECT_EQ(tracer_->GetLevel(&level), orx::sOk);
    EXPECT_EQ(level, 750u);
    EXPECT_EQ(WriteText(750, "kept as given"), orx::sOk);
    EXPECT_EQ(WriteText(751, "refused"), orx::eNotMatched);

    // Five texts were offered to WriteText and two refused, so just three records may have
    // arrived, in the order they were written.
    const auto records = sink_.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].body, "at the level");
    EXPECT_EQ(records[0].level, 1000u);
    EXPECT_EQ(records[1].level, 0u);
    EXPECT_EQ(records[2].level, 750u);
}

TEST_F(TracerTest, RecordIsOneBlockWithTheLevelInFront)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    // A request for 100 bytes makes one block of 104: four bytes for the level, then the text
    // area, whose address is what the caller receives.
    char* record = NewRecord(700, 100);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(allocator_.owns(record - 4));
    EXPECT_EQ(allocator_.size_of(record - 4), 104u);
    std::uint32_t level = 0;
    std::memcpy(&level, record - 4, 4);
    EXPECT_EQ(level, 700u);
    // Writing also gives the block back; without this call the teardown would find it still live.
    EXPECT_EQ(tracer_->WriteMessage(record, 0), orx::sOk);
}

TEST_F(TracerTest, NullBufferPointerIsRefused)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    const int allocs = allocator_.allocs();
    EXPECT_EQ(tracer_->AllocMessage(100, nullptr, 512), orx::eInvalidArg);
    EXPECT_EQ(allocator_.allocs(), allocs);
}

// Passing an existing record turns AllocMessage into a resize. Level 9999 is well above the
// current 100, yet the call succeeds, because admission was settled when the record was first
// made. The level stored then, 500, is the one the sink sees.
TEST_F(TracerTest, GrowthIgnoresLevelAndSinkAndKeepsTheFirstLevel)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    char* record = NewRecord(500, 8);
    ASSERT_NE(record, nullptr);
    std::memcpy(record, "12345678", 8);
    ASSERT_EQ(tracer_->SetLevel(100), orx::sOk);
    // The block may move, so the pointer is passed by address and only its new value may be used
    // afterwards. The size is the new total, not an addition: 4096 + 4 gives the 4100 checked
    // below.
    ASSERT_EQ(tracer_->AllocMessage(9999, &record, 4096), orx::sOk);
    EXPECT_EQ(allocator_.size_of(record - 4), 4100u);
    std::memcpy(record + 8, "9", 1);
    EXPECT_EQ(tracer_->WriteMessage(record, 9), orx::sOk);
    const auto records = sink_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].body, "123456789");
    EXPECT_EQ(records[0].level, 500u);
}

// Unlike plain realloc, a failed growth does not leave the old record with the caller: it is freed
// and the pointer set to null, so there is nothing left to write or release.
TEST_F(TracerTest, FailedGrowthFreesTheRecord)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    char* record = NewRecord(500);
    ASSERT_NE(record, nullptr);
    allocator_.FailReallocs(true);
    EXPECT_EQ(tracer_->AllocMessage(500, &record, 1024), orx::eOutOfMemory);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(allocator_.live_blocks(), 1u);  // the tracer object only
    allocator_.FailReallocs(false);

    record = NewRecord(500);
    ASSERT_NE(record, nullptr);
    // Adding the four level bytes to this size would wrap to 3 in 32 bits. The request has to fail
    // instead of producing a tiny block, and it frees the record like any failed growth.
    EXPECT_EQ(tracer_->AllocMessage(500, &record, 0xFFFFFFFFu), orx::eOutOfMemory);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(sink_.count(), 0u);
}

TEST_F(TracerTest, FailedAllocationOfANewRecord)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    allocator_.FailAllocAt(1);
    char* record = nullptr;
    EXPECT_EQ(tracer_->AllocMessage(500, &record, 512), orx::eOutOfMemory);
    EXPECT_EQ(record, nullptr);
    // The same wrap for a new record: 0xFFFFFFFD + 4 would come to 1 in 32 bits.
    EXPECT_EQ(tracer_->AllocMessage(500, &record, 0xFFFFFFFDu), orx::eOutOfMemory);
    EXPECT_EQ(record, nullptr);
}

TEST_F(TracerTest, FilledRecordReachesTheSink)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    char* record = NewRecord(700);
    ASSERT_NE(record, nullptr);
    std::strcpy(record, "zero-terminated");
    const orx::DateTime before = orx::DateTime::Current();
    // A length of -1 makes the tracer measure the text up to its terminating zero.
    EXPECT_EQ(tracer_->WriteMessage(record, -1), orx::sOk);
    const orx::DateTime after = orx::DateTime::Current();

    const auto records = sink_.records();
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.message, "zero-terminated");
    EXPECT_EQ(r.body, "zero-terminated");
    EXPECT_TRUE(r.prefix_null);
    EXPECT_TRUE(r.category_null);
    EXPECT_EQ(r.context_number, 0u);
    EXPECT_EQ(r.level, 700u);
    EXPECT_EQ(r.process_id, getpid());
    EXPECT_EQ(r.thread_id, static_cast<std::int64_t>(static_cast<std::intptr_t>(pthread_self())));
    // The record's time lies a fixed offset above DateTime ticks. Adding it to the readings taken
    // just before and after the call brackets the time the tracer stamped.
    EXPECT_GE(r.time, before.ticks() + 116444736000000000LL);
    EXPECT_LE(r.time, after.ticks() + 116444736000000000LL);
}

TEST_F(TracerTest, LengthZeroPassesEmptyRanges)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    char* record = NewRecord(700);
    ASSERT_NE(record, nullptr);
    std::strcpy(record, "not part of it");
    // Zero is a real length, not a request to measure: the terminated text in the buffer is
    // ignored. The sink still gets a non-null pointer with an empty range.
    EXPECT_EQ(tracer_->WriteMessage(record, 0), orx::sOk);
    const auto records = sink_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "");
    EXPECT_EQ(records[0].body, "");
    EXPECT_FALSE(records[0].message_null);
}

// The sink's code, be it a failure or sFalse, is handed to the caller as it is. The record is gone
// in both cases, so a caller must not write it again after an error.
TEST_F(TracerTest, SinkResultIsReturnedAndTheRecordFreedAllTheSame)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    sink_.set_result(orx::eOutOfSpace);
    EXPECT_EQ(WriteText(700, "line"), orx::eOutOfSpace);
    sink_.set_result(orx::sFalse);
    EXPECT_EQ(WriteText(700, "line"), orx::sFalse);
    EXPECT_EQ(allocator_.live_blocks(), 1u);
}

TEST_F(TracerTest, RecordAdmittedBeforeTheSinkWentIsFreedWithSFalse)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    char* record = NewRecord(700);
    ASSERT_NE(record, nullptr);
    // The sink goes away between admission and writing. WriteMessage looks for the sink afresh,
    // finds none, frees the record and reports sFalse.
    ASSERT_EQ(tracer_->SetSink(nullptr), orx::sOk);
    EXPECT_EQ(sink_.refs(), 0u);
    EXPECT_EQ(tracer_->WriteMessage(record, 3), orx::sFalse);
    // One allocation more than frees: the tracer object itself.
    EXPECT_EQ(allocator_.allocs(), allocator_.frees() + 1);
    // Level 0 passes the level test, so this refusal can only come from the missing sink.
    EXPECT_EQ(NewRecord(0), nullptr);
    EXPECT_EQ(sink_.count(), 0u);
}

TEST_F(TracerTest, BadLengthIsRefusedAndTheRecordFreed)
{
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    char* record = NewRecord(700);
    ASSERT_NE(record, nullptr);
    // Of the negative lengths, -1 has a meaning and -2 is refused. The record is consumed even
    // then, as the single live block below shows.
    EXPECT_EQ(tracer_->WriteMessage(record, -2), orx::eInvalidArg);
    EXPECT_EQ(tracer_->WriteMessage(nullptr, 3), orx::eInvalidArg);
    EXPECT_EQ(allocator_.live_blocks(), 1u);
    EXPECT_EQ(sink_.count(), 0u);
}

// SetSink takes one reference and drops the one on the sink it replaces; GetSink adds another for
// its caller, who has to release it.
TEST_F(TracerTest, SinkIsHeldByReference)
{
    orx_test::CapturingSink second;
    ASSERT_EQ(tracer_->SetSink(&sink_), orx::sOk);
    EXPECT_EQ(sink_.refs(), 1u);
    ITraceSink* got = nullptr;
    ASSERT_EQ(tracer_->GetSink(&got), orx::sOk);
    EXPECT_EQ(got, &sink_);
    EXPECT_EQ(sink_.refs(), 2u);
    got->Release();
    ASSERT_EQ(tracer_->SetSink(&second), orx::sOk);
    EXPECT_EQ(sink_.refs(), 0u);
    EXPECT_EQ(second.refs(), 1u);
    // Released here because `second` is destroyed at the end of this body, before the teardown
    // runs.
    tracer_.reset();
    EXPECT_EQ(second.refs(), 0u);
}

// The root service locator makes its default tracer from the same class on the process heap.
TEST_F(TracerTest, SameClassOnTheProcessHeap)
{
    const int allocs = allocator_.allocs();
    void* out = nullptr;
    ASSERT_EQ((orx::InitializingObjectFactory<orx::SimpleObjectFactory>::CreateInstance<
                  orx::Tracer>(&locator_, ITracerControl::interface_id, &out)),
              orx::sOk);
    // Takes over the reference that CreateInstance returned, without adding one.
    orx::objptr_t<ITracerControl> heap_tracer;
    *heap_tracer.Ref() = static_cast<ITracerControl*>(out);
    // An unchanged count proves the object did not come from the allocator service.
    EXPECT_EQ(allocator_.allocs(), allocs);
    ASSERT_EQ(heap_tracer->SetSink(&sink_), orx::sOk);
    void* tracer_face = nullptr;
    ASSERT_EQ(heap_tracer->QueryInterface(ITracer::interface_id, &tracer_face), orx::sOk);
    auto* tracer = static_cast<ITracer*>(tracer_face);
    char* record = nullptr;
    ASSERT_EQ(tracer->AllocMessage(700, &record, 16), orx::sOk);
    EXPECT_TRUE(allocator_.owns(record - 4));  // records still come from the allocator service
    EXPECT_EQ(tracer->WriteMessage(record, 0), orx::sOk);
    // Gives back the reference from QueryInterface; the reset that follows then drops the last one
    // and destroys the tracer.
    tracer->Release();
    heap_tracer.reset();
    EXPECT_EQ(sink_.count(), 1u);
}

TEST_F(TracerTest, NullOutPointersAreRefused)
{
    EXPECT_EQ(tracer_->GetSink(nullptr), orx::eInvalidArg);
    EXPECT_EQ(tracer_->GetLevel(nullptr), orx::eInvalidArg);
}

// Four threads write while the main thread switches 2000 times between no sink and two sinks. A
// writer may see sOk, eNotMatched when no sink was set at allocation, or sFalse when it vanished
// before the write. Other results are counted and checked after the join.
TEST_F(TracerTest, SinkCanBeReplacedWhileRecordsAreInFlight)
{
    orx_test::CapturingSink second;
    std::atomic<bool> stop{false};
    std::atomic<int> bad_results{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop) {
                const orx::result_t result = WriteText(700, "in flight");
                if (result != orx::sOk && result != orx::sFalse && result != orx::eNotMatched)
                    ++bad_results;
            }
        });
    for (int i = 0; i < 2000; ++i)
        tracer_->SetSink(i % 3 == 0 ? nullptr : (i % 3 == 1 ? &sink_ : &second));
    stop = true;
    for (auto& writer : writers)
        writer.join();
    // The last switch, i = 1999, has remainder 1 and leaves sink_ installed; it is removed once
    // the writers have ended, so both sinks should be unreferenced.
    tracer_->SetSink(nullptr);
    EXPECT_EQ(bad_results, 0);
    EXPECT_EQ(second.refs(), 0u);
    EXPECT_EQ(allocator_.live_blocks(), 1u);
}

}  // namespace
