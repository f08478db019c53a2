/*
 * Runs Unsqueeze from whole containers to their content and checks its result code, its output,
 * what it leaves of the input and what it traces. The refusal cases are a table: each entry builds
 * one faulty container, and a single parameterised test expects one error line with that entry's
 * text. The entries follow the order of the checks in Unsqueeze, and each container is sound up to
 * the check it aims at, since an earlier fault would give another text. The tests after the table
 * cover accepted records, trailing bytes and the tracer's level.
 */
#include "unsqueeze.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "orx_test/capturing_tracer.h"
#include "squeeze_fixture.h"

namespace {

using crateio::ByteVector;
using crateio::Unsqueeze;
using crateio_test::Bytes;
using crateio_test::BytesOf;
using crateio_test::Container;
using crateio_test::ContainerOf;
using crateio_test::FileRecord;
using crateio_test::PutLe32;

// The two texts differ, so a test that finds one of them in the output can tell a replaced output
// from one left alone.
const Bytes kContent = BytesOf("the deterministic anti-phishing base");
const Bytes kUntouched = BytesOf("left as it was");

// One refusal case. `make` builds the container only when the test calls it, so registering the
// table builds none; `trace` is the complete text of the expected line, not a part of it.
struct RefusedContainer {
    const char* name;
    std::function<Bytes()> make;
    const char* trace;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedContainer; without it a failure would print the struct as raw bytes.
void PrintTo(const RefusedContainer& c, std::ostream* os) { *os << c.name; }

class UnsqueezeRefuses : public ::testing::TestWithParam<RefusedContainer> {};

TEST_P(UnsqueezeRefuses, TracesItsReasonAndLeavesTheOutput)
{
    const RefusedContainer& c = GetParam();
    orx_test::CapturingTracer tracer;
    ByteVector input = crateio_test::VectorOf(c.make());
    // The output starts with content, because an empty one could not show whether a refusal had
    // cleared it.
    ByteVector output = crateio_test::VectorOf(kUntouched);
    EXPECT_EQ(Unsqueeze(input, output, &tracer), orx::sFalse);
    EXPECT_EQ(crateio_test::BytesIn(output), kUntouched);
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    // This has to be an ASSERT: the lines below index lines[0], which does not exist when nothing
    // was traced.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text, c.trace);
}

// Overwrites one little-endian word in a copy of the container. Set `fix_crc` when the packed
// bytes or their count change, or the CRC check will refuse the container before the intended
// check is reached; edits to other header words do not need it.
Bytes Patched(Bytes bytes, std::size_t at, std::uint32_t value, bool fix_crc = false)
{
    PutLe32(bytes, at, value);
    if (fix_crc)
        crateio_test::FixCrc(bytes);
    return bytes;
}

// A record whose name size field says `name_size` over `tail` bytes of name and content.
Bytes RecordWithNameSize(std::uint32_t name_size, std::uint32_t content_size, Bytes tail)
{
    Bytes record = BytesOf("FILE");
    // The head must have its 12 bytes before the sizes are written at offsets 4 and 8. Neither
    // size is derived from `tail`, so the caller can make them disagree.
    record.resize(12);
    PutLe32(record, 4, content_size);
    PutLe32(record, 8, name_size);
    record.insert(record.end(), tail.begin(), tail.end());
    return record;
}

// Two valid records of 12 + 1 + 3 = 16 bytes each. The first one's sizes account for 16 of the 32
// unpacked bytes, which is why Unsqueeze refuses the pair.
Bytes TwoRecords()
{
    Bytes records = FileRecord("a", BytesOf("one"));
    const Bytes second = FileRecord("b", BytesOf("two"));
    records.insert(records.end(), second.begin(), second.end());
    return records;
}

// Shared by the cases where 12 + name size + content size differs from the unpacked size;
// Unsqueeze does not tell a second record from a damaged size.
constexpr const char* kStep11 =
    "crtio\tPacked IO with more than one file are not supported (or current IO is corrupted)";

INSTANTIATE_TEST_SUITE_P(
    Steps, UnsqueezeRefuses,
    ::testing::Values(
        RefusedContainer{"shorter_than_the_header", [] { return Bytes(23, 0); },
                         "crtio\tSize of a file is less than required"},
        RefusedContainer{"empty", [] { return Bytes{}; },
                         "crtio\tSize of a file is less than required"},
        RefusedContainer{"wrong_magic", [] { return Patched(ContainerOf(kContent), 0, 0x455A5154); },
                         "crtio\tSqueezed file's signature is wrong"},
        RefusedContainer{"version_2",
                         [] { return Patched(ContainerOf(kContent), crateio_test::kVersionAt, 2); },
                         "crtio\tFile has been squeezed by not supported version of squeeze"},
        RefusedContainer{"header_only_announcing_one_packed_byte",
                         [] {
                             Bytes header = ContainerOf(kContent);
                             // Exactly 24 bytes pass the length check, so the refusal comes from
                             // the one packed byte that is announced but not there.
                             header.resize(24);
                             return Patched(header, crateio_test::kCompressedSizeAt, 1);
                         },
                         "crtio\tFile size is less than dwCompressedSize value"},
        RefusedContainer{"packed_size_beyond_the_input",
                         [] {
                             const Bytes c = ContainerOf(kContent);
                             // The packed data is size - 24 bytes long, so size - 23 announces one
                             // byte too many.
                             return Patched(c, crateio_test::kCompressedSizeAt,
                                            static_cast<std::uint32_t>(c.size() - 23));
                         },
                         "crtio\tFile size is less than dwCompressedSize value"},
        RefusedContainer{"packed_size_near_4_gib",
                         [] {
                             // 0xFFFFFFF0 + 24 is 8 in 32 bits, which would seem to fit the input,
                             // so this passes only if the size check does not wrap.
                             return Patched(ContainerOf(kContent), crateio_test::kCompressedSizeAt,
                                            0xFFFFFFF0u);
                         },
                         "crtio\tFile size is less than dwCompressedSize value"},
        RefusedContainer{"wrong_crc",
                         [] {
                             const Bytes c = ContainerOf(kContent);
                             // Flipping one bit of the right CRC gives a wrong value whatever the
                             // packed bytes are.
                             return Patched(c, crateio_test::kCrcAt, crateio_test::PackedCrc(c) ^ 1);
                         },
                         "crtio\tCRC check failed"},
        RefusedContainer{"stream_ends_before_the_original_size",
                         [] {
                             const Bytes c = ContainerOf(kContent);
                             // One byte more than the stream yields is still within reach of the
                             // packed size, so the fault shows only when the decoder runs out of
                             // input.
                             return Patched(c, crateio_test::kOriginalSizeAt,
                                            crateio_test::GetLe32(c, crateio_test::kOriginalSizeAt) + 1);
                         },
                         "crtio\tDecoded length not equal to dwOriginalSize"},
        RefusedContainer{"stream_writes_more_than_the_original_size",
                         [] {
                             const Bytes c = ContainerOf(kContent);
                             // Now the buffer is one byte too small for the record, and the
                             // decoder must refuse rather than write past its end.
                             return Patched(c, crateio_test::kOriginalSizeAt,
                                            crateio_test::GetLe32(c, crateio_test::kOriginalSizeAt) - 1);
                         },
                         "crtio\tDecoded length not equal to dwOriginalSize"},
        // No allocation for a size the packed bytes cannot reach.
        RefusedContainer{"original_size_out_of_reach",
                         [] {
                             // At 86 unpacked bytes per packed byte this size would need about 50
                             // MB of packed data. CheckSqueezed refuses it, with the same text as
                             // a failed decoding.
                             return Patched(ContainerOf(kContent), crateio_test::kOriginalSizeAt,
                                            0xFFFFFFFFu);
                         },
                         "crtio\tDecoded length not equal to dwOriginalSize"},
        RefusedContainer{"packed_stream_broken",
                         [] {
                             Bytes c = ContainerOf(kContent);
                             // Losing the last packed byte would already fail the size and CRC
                             // checks, so both fields are brought into line and only the decoder
                             // can notice.
                             c.resize(c.size() - 1);
                             return Patched(c, crateio_test::kCompressedSizeAt,
                                            static_cast<std::uint32_t>(c.size() - 24), true);
                         },
                         "crtio\tDecoded length not equal to dwOriginalSize"},
        RefusedContainer{"fewer_than_12_unpacked_bytes", [] { return Container(Bytes(11, 'F')); },
                         "crtio\tFile size is less than file header"},
        RefusedContainer{"original_size_0", [] { return Container({}); },
                         "crtio\tFile size is less than file header"},
        RefusedContainer{"record_magic_wrong",
                         [] {
                             Bytes record = FileRecord("n", kContent);
                             // The sizes stay right and only the record's magic turns into "FILX",
                             // so no other check can be the one that refuses.
                             record[3] = 'X';
                             return Container(record);
                         },
                         "crtio\tFile is broken: signature is wrong"},
        RefusedContainer{"name_size_all_ones",
                         [] { return Container(RecordWithNameSize(0xFFFFFFFFu, 0, BytesOf("x"))); },
                         kStep11},
        RefusedContainer{"name_size_beyond_the_data",
                         [] { return Container(RecordWithNameSize(4, 0, BytesOf("abc"))); },
                         kStep11},
        // 12 + B + A wraps to the unpacked size in 32 bits; it must not pass for it.
        RefusedContainer{"sizes_that_wrap_around",
                         [] { return Container(RecordWithNameSize(0xFFFFFFF4u, 15, BytesOf("abc"))); },
                         kStep11},
        RefusedContainer{"content_size_short_of_the_data",
                         [] { return Container(RecordWithNameSize(0, 2, BytesOf("abc"))); },
                         kStep11},
        RefusedContainer{"two_records", [] { return Container(TwoRecords()); }, kStep11}),
    [](const ::testing::TestParamInfo<RefusedContainer>& info) {
        // The name becomes part of the test's name, so it must be unique in the table and hold
        // only letters, digits and underscores.
        return std::string(info.param.name);
    });

TEST(Unsqueeze, GivesTheContentOfTheRecord)
{
    // Both encoders must lead to the same content, so the reader may not depend on how the stream
    // was packed.
    for (crateio_test::Encoder encode :
         {crateio_test::EncodeLiterals, crateio_test::SqueezeCompressed}) {
        orx_test::CapturingTracer tracer;
        ByteVector input = crateio_test::VectorOf(ContainerOf(kContent, "bases/phish.db", encode));
        ByteVector output = crateio_test::VectorOf(kUntouched);
        EXPECT_EQ(Unsqueeze(input, output, &tracer), orx::sOk);
        EXPECT_EQ(crateio_test::BytesIn(output), kContent);
        // The output takes over the block that Unsqueeze made, which has no allocator.
        EXPECT_EQ(output.allocator(), nullptr);
        EXPECT_TRUE(tracer.lines().empty());
    }
}

TEST(Unsqueeze, RecordShapesAtTheEdges)
{
    // The last row is the smallest record accepted: 12 + 0 + 0 = 12 bytes. Both rows with empty
    // content also show that success empties an output that held something.
    struct {
        const char* name;
        Bytes record;
        Bytes content;
    } const table[] = {
        {"no_name", RecordWithNameSize(0, 5, BytesOf("whole")), BytesOf("whole")},
        {"empty_content", FileRecord("empty", {}), {}},
        {"name_only_header", RecordWithNameSize(0, 0, {}), {}},
    };
    for (const auto& row : table) {
        ByteVector input = crateio_test::VectorOf(Container(row.record));
        ByteVector output = crateio_test::VectorOf(kUntouched);
        EXPECT_EQ(Unsqueeze(input, output, nullptr), orx::sOk) << row.name;
        EXPECT_EQ(crateio_test::BytesIn(output), row.content) << row.name;
    }
}

TEST(Unsqueeze, DropsTrailingBytesFromTheInput)
{
    const Bytes container = ContainerOf(kContent);
    Bytes padded = container;
    const Bytes tail = crateio_test::PseudoRandomBytes(100, 5);
    padded.insert(padded.end(), tail.begin(), tail.end());
    ByteVector input = crateio_test::VectorOf(padded);
    ByteVector output;
    EXPECT_EQ(Unsqueeze(input, output, nullptr), orx::sOk);
    EXPECT_EQ(crateio_test::BytesIn(output), kContent);
    // Only the 100 added bytes go; the input is left as header plus packed data, byte for byte the
    // container before padding.
    EXPECT_EQ(input.size(), padded.size() - 100);
    EXPECT_EQ(crateio_test::BytesIn(input), container);
}

TEST(Unsqueeze, InputStaysCutWhenALaterStepFails)
{
    Bytes container = ContainerOf(kContent);
    PutLe32(container, crateio_test::kCrcAt, 0);
    // Copied after the CRC is spoilt and before the tail is added, so it is just what must remain
    // of the input.
    const Bytes cut = container;
    container.insert(container.end(), 5, 0xAB);
    ByteVector input = crateio_test::VectorOf(container);
    ByteVector output;
    EXPECT_EQ(Unsqueeze(input, output, nullptr), orx::sFalse);
    EXPECT_EQ(crateio_test::BytesIn(input), cut);
    EXPECT_TRUE(output.empty());
}

TEST(Unsqueeze, TracesOnlyWhatTheTracerAccepts)
{
    orx_test::CapturingTracer tracer(orx::kTraceCritical);
    // Five bytes are too short for a header, and that refusal does not cut the input, so the
    // second call below sees the same bytes.
    ByteVector input = crateio_test::VectorOf(Bytes(5, 0));
    ByteVector output;
    EXPECT_EQ(Unsqueeze(input, output, &tracer), orx::sFalse);
    EXPECT_TRUE(tracer.lines().empty());
    // Without a tracer the result is the same.
    EXPECT_EQ(Unsqueeze(input, output, nullptr), orx::sFalse);
}

}  // namespace
