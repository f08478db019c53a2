// Cloud record strings in binary: encoding, resumable decoding and hostile lengths.
#include <gtest/gtest.h>

#include "ZUtils/zaf_error.h"
#include "hvn/string.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/test_allocator.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Hex;
using zaf_test::OutputRecorder;

// Drives the binary form of hvn::String through an allocator that counts its blocks. Encoding is
// checked by recording what reaches the writer callback. Decoding is fed whole input, split input
// and lengths that cannot be met. The string keeps its own coding state between Decode calls, so a
// later piece continues where the earlier one stopped, and copying must not carry that state
// along. The fixture's allocator is shared by a test's strings and is checked for leftover blocks
// once the body is done.
class HvnStringTest : public ::testing::Test {
protected:
    // The strings local to a test body are destroyed before this runs, so a block still live here
    // was never given back.
    void TearDown() override { EXPECT_EQ(allocator_.live_blocks(), 0u); }

    zaf_test::TestAllocator allocator_;
};

TEST_F(HvnStringTest, EncodesLengthThenBytes)
{
    const std::pair<const char*, const char*> cases[] = {{"abc", "03 61 62 63"}, {"", "00"}};
    for (const auto& [text, bytes] : cases) {
        const hvn::String value(allocator_.get(), text);
        OutputRecorder recorder;
        const hvn::CodeResult written = value.Encode(OutputRecorder::Write, &recorder);
        EXPECT_EQ(Hex(recorder.output()), bytes);
        EXPECT_EQ(written.count, recorder.output().size());
        // With no writer the count is the same, so a caller can size the output before producing
        // it.
        EXPECT_EQ(value.Encode(nullptr, nullptr).count, written.count);
    }
    const hvn::String unallocated(allocator_.get());
    EXPECT_EQ(unallocated.Encode(nullptr, nullptr).count, 1u) << "no buffer is length 0";
}

TEST_F(HvnStringTest, WriterFailuresReportWhatWasWritten)
{
    const hvn::String value(allocator_.get(), "abc");
    // Encoding "abc" takes two writer calls: call 0 carries the length byte and call 1 the three
    // characters. The failing call adds nothing, so the count is 0 and then 1.
    for (std::size_t call = 0; call < 2; ++call) {
        OutputRecorder recorder;
        recorder.FailFromCall(call);
        const hvn::CodeResult result = value.Encode(OutputRecorder::Write, &recorder);
        EXPECT_EQ(result.status, hvn::kCodeFailed);
        EXPECT_EQ(result.count, call) << "the varint byte before the failing body";
    }
}

TEST_F(HvnStringTest, DecodesAcrossPieces)
{
    const std::string bytes = Bytes({0x03, 0x61, 0x62, 0x63});
    hvn::String value(allocator_.get());
    // The first piece holds only the length 3, the second brings "ab" and the last "c". Counts are
    // per call and not running totals, which is why the loop adds them to the offset.
    const std::pair<std::size_t, hvn::CodeResult> pieces[] = {
        {1, {hvn::kCodeMoreInput, 1}}, {2, {hvn::kCodeMoreInput, 2}}, {1, {hvn::kCodeDone, 1}}};
    std::size_t offset = 0;
    for (const auto& [size, expected] : pieces) {
        const hvn::CodeResult result = value.Decode(bytes.data() + offset, size);
        EXPECT_EQ(result.status, expected.status) << offset;
        EXPECT_EQ(result.count, expected.count) << offset;
        offset += result.count;
    }
    EXPECT_STREQ(value.c_str(), "abc");
    EXPECT_EQ(value.length(), 3);
    EXPECT_TRUE(value.coding_state().idle());
}

TEST_F(HvnStringTest, DecoderUsesOnlyItsOwnBytes)
{
    // Length 2 takes "xy", so 1 + 2 = 3 bytes are used and the two trailing 0x7A bytes are left to
    // the caller.
    const std::string bytes = Bytes({0x02, 0x78, 0x79, 0x7A, 0x7A});
    hvn::String value(allocator_.get(), "old text is replaced");
    const hvn::CodeResult result = value.Decode(bytes.data(), bytes.size());
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, 3u);
    EXPECT_STREQ(value.c_str(), "xy");
    EXPECT_EQ(value.Decode(nullptr, 4).status, hvn::kCodeFailed);
}

// A length the string cannot hold is refused before anything is reserved or copied.
TEST_F(HvnStringTest, HostileLengthsAreRefused)
{
    // Lengths carry seven bits per byte, lowest first. In 85 80 80 80 10 the last byte adds 16 *
    // 2^28 = 2^32 to the 5. The six characters appended below would satisfy a length cut down to
    // 5, so such a cut would show up as a wrong success.
    const std::string lengths[] = {
        Bytes({0x80, 0x80, 0x80, 0x80, 0x08}),              // 2^31
        Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x07}),              // 2^31 - 1
        Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),              // 2^32 - 1: negative in 32 bits
        Bytes({0x85, 0x80, 0x80, 0x80, 0x10}),              // 2^32 + 5: 5 in the low 32 bits
        Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
    };
    for (const std::string& length : lengths) {
        hvn::String value(allocator_.get(), "kept");
        const std::string input = length + "abcdef";
        const std::size_t allocations = allocator_.allocations();
        const hvn::CodeResult result = value.Decode(input.data(), input.size());
        EXPECT_EQ(result.status, hvn::kCodeFailed) << Hex(length);
        // The count covers the length bytes alone: 5 for the first four inputs and 10 for the
        // last.
        EXPECT_EQ(result.count, length.size()) << Hex(length);
        EXPECT_EQ(allocator_.allocations(), allocations) << Hex(length);
        EXPECT_STREQ(value.c_str(), "kept");
    }
}

TEST_F(HvnStringTest, LargeAnnouncedLengthReservesOnlyWhatArrives)
{
    allocator_.RefuseAbove(1 << 16);
    hvn::String value(allocator_.get());
    // This length is two below the largest one refused in HostileLengthsAreRefused, so it is
    // accepted and the three characters present are kept as partial text.
    const std::string input = Bytes({0xFD, 0xFF, 0xFF, 0xFF, 0x07}) + "abc";  // 2^31 - 3
    const hvn::CodeResult result = value.Decode(input.data(), input.size());
    EXPECT_EQ(result.status, hvn::kCodeMoreInput);
    EXPECT_EQ(result.count, input.size());
    EXPECT_STREQ(value.c_str(), "abc");
}

TEST_F(HvnStringTest, BufferThatCannotBeHadThrows)
{
    hvn::String value(allocator_.get());
    // The failure is armed after construction, so it strikes inside Decode. Lack of memory comes
    // out as an exception, while malformed input comes back as a status.
    allocator_.FailAfter(0);
    const std::string input = Bytes({0x02, 0x61, 0x62});
    try {
        value.Decode(input.data(), input.size());
        FAIL() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
    }
}

TEST_F(HvnStringTest, CopiesStartIdleAndAssignmentKeepsTheAllocator)
{
    hvn::String partial(allocator_.get());
    // Length 3 with one character leaves the string in the middle of decoding, two characters
    // short.
    const std::string input = Bytes({0x03, 0x61});
    ASSERT_EQ(partial.Decode(input.data(), input.size()).status, hvn::kCodeMoreInput);
    const hvn::String copy(partial);
    EXPECT_TRUE(copy.coding_state().idle());
    EXPECT_FALSE(partial.coding_state().idle());
    EXPECT_STREQ(copy.c_str(), "a");

    zaf_test::TestAllocator other;
    hvn::String target(other.get());
    target = partial;
    // Assignment takes over the text only; the target stays with the allocator it was constructed
    // with.
    EXPECT_EQ(target.allocator(), other.get());
    EXPECT_TRUE(target.coding_state().idle());
    EXPECT_STREQ(target.c_str(), "a");
    partial.ResetCodingState();
    EXPECT_TRUE(partial.coding_state().idle());
    EXPECT_STREQ(partial.c_str(), "a") << "resetting keeps the text";
}

}  // namespace
