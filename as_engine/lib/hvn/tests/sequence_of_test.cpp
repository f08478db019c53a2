// Lists and records of several fields in binary: counts, element kinds, resumable decoding.
#include <gtest/gtest.h>

#include "hvn/sequence_of.h"
#include "hvn/string.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/sample_records.h"
#include "zaf_test/test_allocator.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Encoded;
using zaf_test::Hex;

// The block count is checked after the test's local lists and records have been destroyed.
class SequenceTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(allocator_.live_blocks(), 0u); }

    zaf_test::TestAllocator allocator_;
};

// A list starts with the number of its elements as a varint. The element appended beforehand must
// be gone after decoding, and the trailing 01 does not belong to the list.
TEST_F(SequenceTest, EmptyListIsACountOfZero)
{
    hvn::SequenceOF<hvn::String> list(allocator_.get());
    EXPECT_EQ(Hex(Encoded(list)), "00");
    list.Append(hvn::String(allocator_.get(), "x"));
    const std::string empty = Bytes({0x00, 0x01});
    const hvn::CodeResult result = list.Decode(empty.data(), empty.size());
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, 1u);
    EXPECT_EQ(list.count(), 0u) << "decoding replaces the elements";
}

// Negative numbers are written as their 64-bit two's complement pattern, so -1 takes ten bytes
// while 300 takes two. For doubles the test checks the round trip; 1.5 has an exact binary form,
// so plain equality is enough.
TEST_F(SequenceTest, NumbersOfEveryKind)
{
    hvn::SequenceOF<long long> signed_list(allocator_.get());
    signed_list.Append(-1);
    signed_list.Append(300);
    EXPECT_EQ(Hex(Encoded(signed_list)), "02 FF FF FF FF FF FF FF FF FF 01 AC 02");
    hvn::SequenceOF<long long> signed_back(allocator_.get());
    const std::string bytes = Encoded(signed_list);
    ASSERT_TRUE(signed_back.Decode(bytes.data(), bytes.size()).done());
    EXPECT_EQ(signed_back[0], -1);
    EXPECT_EQ(signed_back[1], 300);

    hvn::SequenceOF<double> doubles(allocator_.get());
    doubles.Append(1.5);
    const std::string double_bytes = Encoded(doubles);
    hvn::SequenceOF<double> doubles_back(allocator_.get());
    ASSERT_TRUE(doubles_back.Decode(double_bytes.data(), double_bytes.size()).done());
    EXPECT_EQ(doubles_back[0], 1.5);
}

// The empty middle string is a lone zero length, which must finish without waiting for text. The
// list takes 14 bytes, and later splits fall in the tail, where the first piece already holds the
// whole list.
TEST_F(SequenceTest, StringsDecodeAtEverySplit)
{
    hvn::SequenceOF<hvn::String> list(allocator_.get());
    for (const char* text : {"alpha", "", "gamma"})
        list.Append(hvn::String(allocator_.get(), text));
    const std::string bytes = Encoded(list) + "tail";
    EXPECT_EQ(Hex(bytes.substr(0, 3)), "03 05 61");
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        hvn::SequenceOF<hvn::String> decoded(allocator_.get());
        const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(decoded, bytes, split);
        ASSERT_EQ(result.last.status, hvn::kCodeDone) << split;
        EXPECT_EQ(result.consumed, bytes.size() - 4) << "only its own bytes, at " << split;
        ASSERT_EQ(decoded.count(), 3u);
        EXPECT_STREQ(decoded[2].c_str(), "gamma");
    }
}

// The writer calls are the element count, then a length and a text for each string. Failing at
// call 3 leaves the count, the length of "ab" and its two letters, so 1 + 1 + 2 = 4 bytes.
TEST_F(SequenceTest, EncoderFailuresReportWhatWasWritten)
{
    hvn::SequenceOF<hvn::String> list(allocator_.get());
    list.Append(hvn::String(allocator_.get(), "ab"));
    list.Append(hvn::String(allocator_.get(), "c"));
    const std::pair<std::size_t, std::uint64_t> failures[] = {{0, 0}, {1, 1}, {3, 4}};
    for (const auto& [call, count] : failures) {
        zaf_test::OutputRecorder recorder;
        recorder.FailFromCall(call);
        const hvn::CodeResult result = list.Encode(zaf_test::OutputRecorder::Write, &recorder);
        EXPECT_EQ(result.status, hvn::kCodeFailed) << call;
        EXPECT_EQ(result.count, count) << call;
    }
}

// The second length is 8 shifted left by 28, or 2147483648, just above what String accepts. The
// reported count is 1 for the element count, 2 for the first string and 5 for the refused length.
TEST_F(SequenceTest, FailedElementStopsTheList)
{
    hvn::SequenceOF<hvn::String> list(allocator_.get());
    const std::string bytes = Bytes({0x02, 0x01, 0x61, 0x80, 0x80, 0x80, 0x80, 0x08});
    const hvn::CodeResult result = list.Decode(bytes.data(), bytes.size());
    EXPECT_EQ(result.status, hvn::kCodeFailed);
    EXPECT_EQ(result.count, bytes.size());
    // A failure does not clear the list by itself. The state stays as it was until
    // ResetCodingState, which also removes the element already decoded.
    EXPECT_FALSE(list.coding_state().idle()) << "kept until reset";
    list.ResetCodingState();
    EXPECT_TRUE(list.coding_state().idle());
    EXPECT_EQ(list.count(), 0u);
}

// Copying a half-decoded list lets the copy carry on with the missing element, unlike String,
// whose copies start idle. Assignment takes the elements but not the progress, so the target's
// next Decode expects a new count.
TEST_F(SequenceTest, CopyTakesTheSourceAndAssignmentResetsFirst)
{
    zaf_test::TestAllocator other;
    hvn::SequenceOF<hvn::String> source(other.get());
    const std::string partial = Bytes({0x02, 0x01, 0x61});
    ASSERT_EQ(source.Decode(partial.data(), partial.size()).status, hvn::kCodeMoreInput);
    const hvn::SequenceOF<hvn::String> copy(source);
    EXPECT_EQ(copy.element_allocator(), other.get());
    EXPECT_EQ(copy.count(), 1u);
    EXPECT_EQ(copy.coding_state().remaining, source.coding_state().remaining) << "the state travels";

    hvn::SequenceOF<hvn::String> assigned(allocator_.get());
    assigned = source;
    EXPECT_TRUE(assigned.coding_state().idle());
    EXPECT_EQ(assigned.count(), 1u);
    EXPECT_EQ(assigned.element_allocator(), allocator_.get());
}

// Fields follow one another with no index, field length or separator, so the decoder relies on
// their fixed order. The four tag bytes have no length in front, unlike the name and the list of
// values.
TEST_F(SequenceTest, RecordOfSeveralFieldsResumesInsideAField)
{
    zaf_test::SampleFields record(allocator_.get());
    record.id = 300;
    ASSERT_EQ(record.name.Assign("nm"), ZAF_OK);
    record.delta = -2;
    record.tag = {{1, 2, 3, 4}};
    record.values.Append(7ULL);
    const std::string bytes = Encoded(record);
    EXPECT_EQ(Hex(bytes), "AC 02 02 6E 6D FE FF FF FF FF FF FF FF FF 01 01 02 03 04 01 07");
    EXPECT_EQ(record.Encode(nullptr, nullptr).count, bytes.size());
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        zaf_test::SampleFields decoded(allocator_.get());
        const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(decoded, bytes, split);
        ASSERT_EQ(result.last.status, hvn::kCodeDone) << split;
        EXPECT_EQ(result.consumed, bytes.size()) << split;
        EXPECT_EQ(decoded.id, 300u);
        EXPECT_STREQ(decoded.name.c_str(), "nm");
        EXPECT_EQ(decoded.delta, -2);
        EXPECT_EQ(decoded.tag.bytes[3], 4);
        ASSERT_EQ(decoded.values.count(), 1u);
    }
    // Cut inside the third field: the next call goes on with the third field.
    zaf_test::SampleFields decoded(allocator_.get());
    // Seven bytes hold the id (2), the name (3) and two bytes of delta. An unfinished varint is
    // not consumed, so the count is 5 and the caller must pass those two bytes again. Steps count
    // from 0, making 2 the third field.
    const hvn::CodeResult first = decoded.Decode(bytes.data(), 7);
    EXPECT_EQ(first.status, hvn::kCodeMoreInput);
    EXPECT_EQ(first.count, 5u);
    EXPECT_EQ(decoded.coding_state().step, 2);

    zaf_test::OutputRecorder recorder;
    // Call 0 writes both bytes of the id at once, and call 1, the name's length, fails.
    recorder.FailFromCall(1);
    const hvn::CodeResult failed = record.Encode(zaf_test::OutputRecorder::Write, &recorder);
    EXPECT_EQ(failed.status, hvn::kCodeFailed);
    EXPECT_EQ(failed.count, 2u) << "the first field";
}

}  // namespace
