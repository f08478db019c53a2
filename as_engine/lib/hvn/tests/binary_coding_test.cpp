// Varints and raw byte runs.
#include <gtest/gtest.h>

#include <limits>

#include "hvn/binary_coding.h"
#include "zaf_test/output_recorder.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Hex;
using zaf_test::OutputRecorder;

// Each byte carries seven bits, lowest group first, with the high bit set when more follow. For
// 300 the low group is 44, stored as AC, and the rest is 2. The largest 64-bit value needs nine
// full groups and one last bit, hence ten bytes.
TEST(VarintTest, EncodesLeastSignificantGroupFirstInOneCall)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "00"},
        {127, "7F"},
        {128, "80 01"},
        {300, "AC 02"},
        {std::numeric_limits<std::uint64_t>::max(), "FF FF FF FF FF FF FF FF FF 01"},
    };
    for (const auto& [value, bytes] : cases) {
        OutputRecorder recorder;
        const hvn::CodeResult written = hvn_varint_encode(value, OutputRecorder::Write, &recorder);
        EXPECT_EQ(Hex(recorder.output()), bytes) << value;
        // The failure tests for strings, lists and records count writer calls, so a varint split
        // over two calls would shift their expected numbers.
        EXPECT_EQ(recorder.calls(), 1u) << value;
        EXPECT_EQ(written.status, hvn::kCodeDone);
        EXPECT_EQ(written.count, recorder.output().size());
        const hvn::CodeResult measured = hvn_varint_encode(value, nullptr, nullptr);
        EXPECT_EQ(measured.count, written.count) << "a null writer only measures";

        // Starting from 1 shows that the decoder really stores the result in the case where the
        // value is 0.
        std::uint64_t decoded = 1;
        const hvn::CodeResult read = hvn_varint_decode(&decoded, recorder.output().data(), recorder.output().size());
        EXPECT_EQ(read.status, hvn::kCodeDone);
        EXPECT_EQ(read.count, recorder.output().size());
        EXPECT_EQ(decoded, value);
    }
}

// Call numbers start at 0, so the very first write fails and no byte is counted.
TEST(VarintTest, WriterFailureIsAnError)
{
    OutputRecorder recorder;
    recorder.FailFromCall(0);
    const hvn::CodeResult result = hvn_varint_encode(300, OutputRecorder::Write, &recorder);
    EXPECT_EQ(result.status, hvn::kCodeFailed);
    EXPECT_EQ(result.count, 0u);
}

TEST(VarintTest, DecodesOnlyWholeVarints)
{
    std::uint64_t value = 0;
    // AC has its continuation bit set, so the varint is unfinished. A count of 0 tells the caller
    // to keep the byte and offer it again with the next one.
    const std::string cut = Bytes({0xAC});
    EXPECT_EQ(hvn_varint_decode(&value, cut.data(), cut.size()).status, hvn::kCodeMoreInput);
    EXPECT_EQ(hvn_varint_decode(&value, cut.data(), cut.size()).count, 0u) << "nothing consumed";
    const std::string whole = Bytes({0xAC, 0x02, 0x55});
    const hvn::CodeResult read = hvn_varint_decode(&value, whole.data(), whole.size());
    EXPECT_EQ(read.status, hvn::kCodeDone);
    EXPECT_EQ(read.count, 2u) << "only its own bytes";
    EXPECT_EQ(value, 300u);

    const std::string empty;
    // No input is a reason to wait, while a null input or a null result pointer is an error.
    EXPECT_EQ(hvn_varint_decode(&value, "", 0).status, hvn::kCodeMoreInput);
    EXPECT_EQ(hvn_varint_decode(&value, nullptr, 3).status, hvn::kCodeFailed);
    EXPECT_EQ(hvn_varint_decode(nullptr, whole.data(), whole.size()).status, hvn::kCodeFailed);
}

// The tenth byte, 0x81, sits at shift 63, so its low bit becomes the top bit of the result. The
// two bytes after it lie beyond 64 bits and add nothing, yet they are consumed so that the next
// field starts in the right place.
TEST(VarintTest, LongerVarintsKeepTheLowSixtyFourBits)
{
    // Twelve bytes: 1, then ten continuation groups of zero ... with the top groups dropped.
    const std::string long_form = Bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x80, 0x00});
    std::uint64_t value = 0;
    const hvn::CodeResult read = hvn_varint_decode(&value, long_form.data(), long_form.size());
    EXPECT_EQ(read.status, hvn::kCodeDone);
    EXPECT_EQ(read.count, 12u);
    EXPECT_EQ(value, 1u | (std::uint64_t{1} << 63));
}

TEST(FixedBytesTest, CopiesExactlyTheWantedBytes)
{
    const std::string source = "abcdef";
    char destination[4] = {};
    EXPECT_EQ(hvn_decode_fixed_bytes(destination, 4, source.data(), 3, nullptr).status, hvn::kCodeMoreInput);
    // Unlike the varint decoder, a length of 0 is a failure here and not a request for more input.
    EXPECT_EQ(hvn_decode_fixed_bytes(destination, 4, source.data(), 0, nullptr).status, hvn::kCodeFailed);
    EXPECT_EQ(hvn_decode_fixed_bytes(destination, 4, nullptr, 6, nullptr).status, hvn::kCodeFailed);
    const hvn::CodeResult read = hvn_decode_fixed_bytes(destination, 4, source.data(), 6, nullptr);
    EXPECT_EQ(read.status, hvn::kCodeDone);
    EXPECT_EQ(read.count, 4u);
    EXPECT_EQ(std::string(destination, 4), "abcd");
    // The optional check refuses the bytes by returning -1, which it does here because the first
    // one is 'a'. The count still covers the four bytes examined.
    const hvn::CodeResult refused = hvn_decode_fixed_bytes(
        destination, 4, source.data(), 6, [](const void* bytes) { return *static_cast<const char*>(bytes) == 'a' ? -1 : 0; });
    EXPECT_EQ(refused.status, hvn::kCodeFailed);
    EXPECT_EQ(refused.count, 4u);

    OutputRecorder recorder;
    EXPECT_EQ(hvn_write_bytes("xyz", 3, OutputRecorder::Write, &recorder).count, 3u);
    EXPECT_EQ(recorder.output(), "xyz");
    // The recorder has already seen call 0 from the write above, so call 1 is the next write. A
    // failed run counts as nothing written.
    recorder.FailFromCall(1);
    const hvn::CodeResult failed = hvn_write_bytes("xyz", 3, OutputRecorder::Write, &recorder);
    EXPECT_EQ(failed.status, hvn::kCodeFailed);
    EXPECT_EQ(failed.count, 0u);
}

}  // namespace
