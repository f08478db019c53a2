/*
 * Checks the sink that builds a prefix from a format string and hands the record on to the next
 * sink. The fixture creates it with a counting allocator, a fixed time zone and one sample record,
 * so that each expected prefix is a constant. Tests set a format and a capturing next sink, call
 * Write and compare what was captured or which result code came back. TearDown then checks that no
 * object, memory block or sink reference is left.
 */
#include "orx/trace_formatter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "orx/datetime.h"
#include "orx/module_object_count.h"
#include "orx/tracer.h"
#include "orx_test/capturing_sink.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/scoped_time_zone.h"
#include "orx_test/scriptable_locator.h"

namespace {

using orx::ITraceFormatter;
using orx::ITraceSink;

// 2015-03-07 13:05:09.042 UTC as a record's UTC time stamp.
std::int64_t SampleStamp()
{
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0, so 2 means March.
    utc.tm_year = 2015 - 1900;
    utc.tm_mon = 2;
    utc.tm_mday = 7;
    utc.tm_hour = 13;
    utc.tm_min = 5;
    utc.tm_sec = 9;
    // The constructor takes ticks of 100 nanoseconds: seconds times 10,000,000, plus 420,000 ticks
    // for the 42 milliseconds. timegm reads the fields as UTC whatever time zone the fixture has
    // set.
    return orx::DateTime(static_cast<std::int64_t>(timegm(&utc)) * 10000000 + 420000)
        .ToUtcTimeStamp();
}

class TraceFormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        // Read before the formatter exists, so that TearDown can expect the same count once it is
        // gone.
        objects_before_ = orx::ModuleObjectCount.load();
        sink_face_ = orx_test::CreateByFactory<orx::TraceFormatter, ITraceSink>(&locator_);
        ASSERT_TRUE(sink_face_);
        // QueryInterface hands out a reference of its own. It is stored through Ref() without
        // adding another, so formatter_ and sink_face_ each own one reference to the same object.
        void* out = nullptr;
        ASSERT_EQ(sink_face_->QueryInterface(ITraceFormatter::interface_id, &out), orx::sOk);
        *formatter_.Ref() = static_cast<ITraceFormatter*>(out);

        record_ = {};
        record_.message_begin = kText;
        record_.message_end = kText + std::strlen(kText);
        record_.body_begin = record_.message_begin;
        record_.body_end = record_.message_end;
        record_.thread_id = 0x1234ab;
        record_.level = 700;
        record_.time = SampleStamp();
    }

    void TearDown() override
    {
        // Both references must go before the counts are read, since either one keeps the
        // formatter, its memory and its hold on the next sink alive.
        formatter_.reset();
        sink_face_.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(next_.refs(), 0u);
    }

    std::string Format()
    {
        orx::string8_t format;
        EXPECT_EQ(formatter_->GetFormat(format), orx::sOk);
        return std::string(format.data(), format.size());
    }

    static constexpr const char* kText = "the message";
    // In POSIX notation "CET-1" is one hour ahead of UTC with no summer time, so the sample's
    // 13:05 is printed as 14:05 on any machine.
    orx_test::ScopedTimeZone zone_{"CET-1"};
    orx_test::CountingAllocator allocator_;
    orx_test::ScriptableLocator locator_;
    orx_test::CapturingSink next_;
    orx::objptr_t<ITraceSink> sink_face_;
    orx::objptr_t<ITraceFormatter> formatter_;
    orx::TraceRecord record_;
    std::int32_t objects_before_ = 0;
};

TEST_F(TraceFormatterTest, AnswersItsTwoInterfaces)
{
    void* out = nullptr;
    ASSERT_EQ(sink_face_->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, sink_face_.get());
    // Each successful query added a reference, which is given back here; otherwise the object
    // count in TearDown would not match.
    sink_face_->Release();
    ASSERT_EQ(sink_face_->QueryInterface(ITraceSink::interface_id, &out), orx::sOk);
    EXPECT_EQ(out, sink_face_.get());
    sink_face_->Release();
    EXPECT_EQ(sink_face_->QueryInterface(orx::ITracer::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TraceFormatterTest, DefaultFormatAndWithoutNextSink)
{
    EXPECT_EQ(Format(), "%X\t%I\t%p\t");
    // Without a next sink the record is dropped, and sFalse tells this apart from a delivery.
    EXPECT_EQ(sink_face_->Write(&record_), orx::sFalse);
    EXPECT_EQ(next_.count(), 0u);
}

TEST_F(TraceFormatterTest, PassesTheRecordOnWithItsPrefix)
{
    ASSERT_EQ(formatter_->SetNext(&next_), orx::sOk);
    const char old_prefix[] = "replaced";
    // A prefix already in the record is replaced, not extended.
    record_.prefix_begin = old_prefix;
    record_.prefix_end = old_prefix + 8;
    EXPECT_EQ(sink_face_->Write(&record_), orx::sOk);
    // The next sink's result becomes the result of Write. The sink still captures this record, so
    // two are counted below.
    next_.set_result(orx::eOutOfSpace);
    EXPECT_EQ(sink_face_->Write(&record_), orx::eOutOfSpace);

    const auto records = next_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].prefix, "14:05:09.042\t0x1234ab\tINF\t");
    EXPECT_EQ(records[0].message, kText);
    EXPECT_EQ(records[0].body, kText);
    EXPECT_EQ(records[0].level, 700u);
    EXPECT_EQ(records[0].time, record_.time);
    EXPECT_EQ(records[0].thread_id, record_.thread_id);
}

TEST_F(TraceFormatterTest, SdkPrefixWithAFixedClockAndTimeZone)
{
    ASSERT_EQ(formatter_->SetNext(&next_), orx::sOk);
    ASSERT_EQ(formatter_->SetFormat("%Y-%m-%d-%X\t%p\tZAFSDK\t%I\t"), orx::sOk);
    EXPECT_EQ(Format(), "%Y-%m-%d-%X\t%p\tZAFSDK\t%I\t");
    ASSERT_EQ(sink_face_->Write(&record_), orx::sOk);
    const auto records = next_.records();
    ASSERT_EQ(records.size(), 1u);
    // Text outside the % fields, such as the tabs and ZAFSDK, is copied unchanged.
    EXPECT_EQ(records[0].line(), "2015-03-07-14:05:09.042\tINF\tZAFSDK\t0x1234ab\tthe message\n");
}

TEST_F(TraceFormatterTest, NullFormatIsRefusedAndTheOldOneKept)
{
    ASSERT_EQ(formatter_->SetFormat("%p "), orx::sOk);
    EXPECT_EQ(formatter_->SetFormat(nullptr), orx::eInvalidArg);
    EXPECT_EQ(Format(), "%p ");
}

TEST_F(TraceFormatterTest, FormatThatCannotBeCopiedKeepsTheOldOne)
{
    // The copy of these 100 characters needs memory, so the failing allocator makes SetFormat fail
    // before the old format is given up.
    const std::string long_format(100, 'f');
    allocator_.FailAllAllocs();
    EXPECT_EQ(formatter_->SetFormat(long_format.c_str()), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    EXPECT_EQ(Format(), "%X\t%I\t%p\t");
}

TEST_F(TraceFormatterTest, NextSinkIsHeldByReference)
{
    orx_test::CapturingSink other;
    ASSERT_EQ(formatter_->SetNext(&next_), orx::sOk);
    EXPECT_EQ(next_.refs(), 1u);
    ITraceSink* got = nullptr;
    ASSERT_EQ(formatter_->GetNext(&got), orx::sOk);
    EXPECT_EQ(got, &next_);
    // GetNext adds a reference for the caller. Without this release next_ would still count one
    // after being replaced.
    got->Release();
    ASSERT_EQ(formatter_->SetNext(&other), orx::sOk);
    EXPECT_EQ(next_.refs(), 0u);
    ASSERT_EQ(formatter_->SetNext(nullptr), orx::sOk);
    EXPECT_EQ(other.refs(), 0u);
    // Having no next sink is a valid state: GetNext succeeds and returns null. Only a missing
    // output pointer is an error.
    ASSERT_EQ(formatter_->GetNext(&got), orx::sOk);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(sink_face_->Write(&record_), orx::sFalse);
    EXPECT_EQ(formatter_->GetNext(nullptr), orx::eInvalidArg);
}

// Formatting failures come back as result codes; nothing is passed on and the lock is free again.
TEST_F(TraceFormatterTest, PrefixThatCannotBeMadeIsAResultCode)
{
    ASSERT_EQ(formatter_->SetNext(&next_), orx::sOk);
    // This stamp cannot be turned into a time, so Write fails before the next sink is called.
    record_.time = -2;
    EXPECT_EQ(sink_face_->Write(&record_), orx::eInvalidArg);
    record_.time = SampleStamp();

    // The time takes 12 characters, and 1015 + 12 = 1027 exceeds the 1022 that a prefix can hold.
    // A field that does not fit is an error, while the plain text below is cut at 1022 and the
    // record still passed on.
    ASSERT_EQ(formatter_->SetFormat((std::string(1015, 'a') + "%X").c_str()), orx::sOk);
    EXPECT_EQ(sink_face_->Write(&record_), orx::eBufferTooSmall);
    EXPECT_EQ(next_.count(), 0u);

    ASSERT_EQ(formatter_->SetFormat(std::string(3000, 'a').c_str()), orx::sOk);
    EXPECT_EQ(sink_face_->Write(&record_), orx::sOk);
    const auto records = next_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].prefix, std::string(1022, 'a'));
    EXPECT_EQ(sink_face_->Write(nullptr), orx::eInvalidArg);
}

// Records are formatted under the read lock while the format and the next sink change.
TEST_F(TraceFormatterTest, WritesWhileTheConfigurationChanges)
{
    orx_test::CapturingSink other;
    ASSERT_EQ(formatter_->SetNext(&next_), orx::sOk);
    std::atomic<bool> stop{false};
    std::atomic<int> bad_results{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop) {
                const orx::result_t result = sink_face_->Write(&record_);
                // sFalse is expected now and then, because every third round of the loop below
                // removes the next sink.
                if (result != orx::sOk && result != orx::sFalse)
                    ++bad_results;
            }
        });
    for (int i = 0; i < 500; ++i) {
        formatter_->SetFormat(i % 2 ? "%p %I " : "%Y-%m-%d-%X\t%p\t");
        formatter_->SetNext(i % 3 == 0 ? nullptr : (i % 3 == 1 ? &next_ : &other));
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();
    // The loop's last round has i = 499, and 499 % 3 = 1 leaves next_ in place; this call releases
    // it whatever the number of rounds.
    formatter_->SetNext(nullptr);
    EXPECT_EQ(bad_results, 0);
    EXPECT_EQ(other.refs(), 0u);
    // Only the three complete formats may appear, the last being the default that was in force
    // before the first SetFormat. A mixture would mean that a format changed while a prefix was
    // being made.
    for (const auto& record : next_.records())
        ASSERT_TRUE(record.prefix == "INF 0x1234ab " ||
                    record.prefix == "2015-03-07-14:05:09.042\tINF\t" ||
                    record.prefix == "14:05:09.042\t0x1234ab\tINF\t")
            << record.prefix;
}

TEST_F(TraceFormatterTest, RecordsOfTheTracerHaveNoCategoryAndContextZero)
{
    orx::objptr_t<orx::ITracer> tracer =
        orx_test::CreateByFactory<orx::Tracer, orx::ITracer>(&locator_);
    ASSERT_TRUE(tracer);
    ASSERT_EQ(formatter_->SetNext(&next_), orx::sOk);
    ASSERT_EQ(formatter_->SetFormat("[%C][%D][%p]"), orx::sOk);
    ASSERT_EQ(tracer->SetSink(sink_face_.get()), orx::sOk);
    char* record = nullptr;
    ASSERT_EQ(tracer->AllocMessage(300, &record, 512), orx::sOk);
    std::strcpy(record, "traced");
    // With -1 the tracer finds the text's end itself: only "traced" arrives, although 512 was
    // asked for.
    EXPECT_EQ(tracer->WriteMessage(record, -1), orx::sOk);
    tracer.reset();
    const auto records = next_.records();
    ASSERT_EQ(records.size(), 1u);
    // %C yields nothing and %D yields 0 for a record from the tracer, and level 300 is shown as
    // ERR.
    EXPECT_EQ(records[0].line(), "[][0][ERR]traced\n");
}

}  // namespace
