/*
 * Checks the trace sink that keeps its lines in memory, from its creation by a factory to the
 * return of its memory. SetUp holds one object by two interfaces: records go in through the sink,
 * and the text is read at the address that the buffer interface reports. TearDown drops both
 * references and then compares the module's object count and the allocator's live blocks with the
 * state before. The tests cover the limits, capacity changes, parallel writers and use behind a
 * real tracer.
 */
#include "orx/trace_memory_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orx/module_object_count.h"
#include "orx/tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::ITraceMemoryBuffer;
using orx::ITraceSink;

class TraceMemoryBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The allocator has to be on offer before the object is created, and the object count has
        // to be read before it too, or TearDown would compare with a number that includes the
        // object.
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        objects_before_ = orx::ModuleObjectCount.load();
        sink_ = orx_test::CreateByFactory<orx::TraceMemoryBuffer, ITraceSink>(&locator_);
        ASSERT_TRUE(sink_);
        // QueryInterface fills a plain void pointer; the reference it counted is then handed to
        // buffer_, which releases it.
        void* out = nullptr;
        ASSERT_EQ(sink_->QueryInterface(ITraceMemoryBuffer::interface_id, &out), orx::sOk);
        *buffer_.Ref() = static_cast<ITraceMemoryBuffer*>(out);
    }

    void TearDown() override
    {
        // Either pointer keeps the object alive, so both must go before the checks.
        buffer_.reset();
        sink_.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
    }

    // Asks for the address at each call, so a test that changes the capacity does not read through
    // an old pointer. If the call fails, the result is null.
    const char* Text()
    {
        std::uintptr_t address = 0;
        EXPECT_EQ(buffer_->GetBuffer(&address), orx::sOk);
        return reinterpret_cast<const char*>(address);
    }

    orx::result_t WriteBody(const std::string& body)
    {
        // The prefix pointers stay null, which the sink must take as an empty prefix. The record
        // only points into `body`, which outlives the call.
        orx::TraceRecord record{};
        record.body_begin = body.data();
        record.body_end = body.data() + body.size();
        return sink_->Write(&record);
    }

    // Members are destroyed in reverse order, so the two object pointers go before the locator and
    // the allocator.
    orx_test::CountingAllocator allocator_;
    orx_test::ScriptableLocator locator_;
    orx::objptr_t<ITraceSink> sink_;
    orx::objptr_t<ITraceMemoryBuffer> buffer_;
    std::int32_t objects_before_ = 0;
};

TEST_F(TraceMemoryBufferTest, FreshBufferBeginsWithTheEndMarker)
{
    std::uint32_t capacity = 0;
    ASSERT_EQ(buffer_->GetCapacity(&capacity), orx::sOk);
    EXPECT_EQ(capacity, 0x20000u);
    const char* text = Text();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::memcmp(text, "End of trace", 13), 0);
    // The header in front of the text names the buffer object.
    std::int64_t owner = 0;
    // The header takes the 64 bytes before the text and begins with the owner's address, here that
    // of the object's ITraceSink face.
    std::memcpy(&owner, text - 64, 8);
    EXPECT_EQ(owner, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(sink_.get())));
}

TEST_F(TraceMemoryBufferTest, NullOutPointersAreRefused)
{
    EXPECT_EQ(buffer_->GetBuffer(nullptr), orx::eInvalidArg);
    EXPECT_EQ(buffer_->GetCapacity(nullptr), orx::eInvalidArg);
    EXPECT_EQ(sink_->Write(nullptr), orx::eInvalidArg);
}

TEST_F(TraceMemoryBufferTest, WritesPrefixBodyAndNewline)
{
    orx::TraceRecord record{};
    const char prefix[] = "INF ";
    // Set to a text of its own so that a sink which printed the message range instead of the body
    // would be noticed.
    const char message[] = "never read";
    const char body[] = "body";
    record.prefix_begin = prefix;
    record.prefix_end = prefix + 4;
    record.message_begin = message;
    record.message_end = message + 10;
    record.body_begin = body;
    record.body_end = body + 4;
    ASSERT_EQ(sink_->Write(&record), orx::sOk);
    // 9 bytes of line and 13 of marker. The length is given for the literal as well, or the string
    // would end at the embedded zero.
    EXPECT_EQ(std::string(Text(), 9 + 13), std::string("INF body\nEnd of trace\0", 22));
}

TEST_F(TraceMemoryBufferTest, LinesUpToHalfTheCapacity)
{
    // The newline counts: 65536 + 1 is over half the capacity, while 65535 + 1 is exactly half.
    EXPECT_EQ(WriteBody(std::string(65536, 'x')), orx::eBufferTooSmall);
    EXPECT_EQ(WriteBody(std::string(65535, 'x')), orx::sOk);
}

TEST_F(TraceMemoryBufferTest, CapacityChangesThroughTheInterface)
{
    ASSERT_EQ(WriteBody("first"), orx::sOk);
    const char* before = Text();
    EXPECT_EQ(buffer_->SetCapacity(0x20000), orx::sOk);
    // Setting the capacity it already has must not move the text, so the address stays the same.
    EXPECT_EQ(Text(), before);
    // The new capacity is smaller, but the six bytes of text are far below it and survive.
    ASSERT_EQ(buffer_->SetCapacity(0x100), orx::sOk);
    std::uint32_t capacity = 0;
    ASSERT_EQ(buffer_->GetCapacity(&capacity), orx::sOk);
    EXPECT_EQ(capacity, 0x100u);
    EXPECT_EQ(std::string(Text(), 6), "first\n");
    EXPECT_EQ(buffer_->SetCapacity(0xFFFFFFFFu), orx::eInvalidArg);
}

TEST_F(TraceMemoryBufferTest, ConcurrentWritersLoseNoLine)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([this, t] {
            const std::string body = "writer " + std::to_string(t);
            for (int i = 0; i < 1000; ++i)
                EXPECT_EQ(WriteBody(body), orx::sOk);
        });
    for (auto& writer : writers)
        writer.join();
    // Each line is "writer N" plus a newline, 9 bytes, so the total is 36000. That is below the
    // capacity of 131072, and no line may be missing because of trimming.
    const std::string text(Text(), 4 * 1000 * 9);
    for (int t = 0; t < 4; ++t) {
        const std::string line = "writer " + std::to_string(t) + "\n";
        std::size_t count = 0;
        // The search includes the newline, so a line torn by another writer would lower the count.
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 1000u) << t;
    }
    // The marker directly behind the last byte shows that nothing was written beyond the 36000.
    EXPECT_EQ(std::memcmp(Text() + text.size(), "End of trace", 13), 0);
}

TEST_F(TraceMemoryBufferTest, FinalSinkOfTheTracer)
{
    orx::objptr_t<orx::ITracer> tracer =
        orx_test::CreateByFactory<orx::Tracer, orx::ITracer>(&locator_);
    ASSERT_TRUE(tracer);
    ASSERT_EQ(tracer->SetSink(sink_.get()), orx::sOk);
    char* record = nullptr;
    ASSERT_EQ(tracer->AllocMessage(700, &record, 512), orx::sOk);
    std::strcpy(record, "kept in memory");
    EXPECT_EQ(tracer->WriteMessage(record, -1), orx::sOk);
    // The buffer has references of its own in the fixture, so its text can still be read after the
    // tracer is gone.
    tracer.reset();
    // The line is 14 characters and a newline, with no prefix before it, followed by the 13 bytes
    // of the marker.
    EXPECT_EQ(std::string(Text(), 15 + 13), std::string("kept in memory\nEnd of trace\0", 28));
}

// The object itself lives in a block of the locator's allocator, and goes back to it.
TEST_F(TraceMemoryBufferTest, ObjectMemoryComesFromTheAllocator)
{
    // A cast to void pointer yields the start of the complete object, the address to look up in
    // the allocator; an interface pointer may point further inside.
    const void* object = dynamic_cast<const void*>(sink_.get());
    ASSERT_TRUE(allocator_.owns(object));
    EXPECT_GE(allocator_.size_of(object), sizeof(orx::TraceMemoryBuffer));
    buffer_.reset();
    sink_.reset();
    // From here on the address is only compared, as the object no longer exists.
    EXPECT_FALSE(allocator_.owns(object));
    EXPECT_EQ(allocator_.foreign_frees(), 0);

    // Without memory for the object nothing else is asked for, and the caller gets nothing.
    orx_test::ScriptableLocator starved;
    orx_test::CountingAllocator empty;
    starved.Provide(orx::IAllocator::service_id, &empty);
    empty.FailAllocAt(1);
    // Gives `out` a known address that is not null, so that both overwriting and clearing it would
    // show.
    int untouched = 0;
    void* out = &untouched;
    EXPECT_EQ(orx_test::CreateByFactory<orx::TraceMemoryBuffer>(&starved, ITraceSink::interface_id,
                                                                 &out),
              orx::eOutOfMemory);
    EXPECT_EQ(out, &untouched) << "a failed creation leaves the caller's pointer alone";
    // One request, the one that failed: creation stopped there.
    EXPECT_EQ(empty.allocs(), 1);
    EXPECT_EQ(empty.live_blocks(), 0u);
    EXPECT_EQ(empty.refs(), 0u);
}

}  // namespace
