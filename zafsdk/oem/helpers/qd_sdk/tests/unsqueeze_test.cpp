/*
 * Tests Unsqueeze, which unpacks a container and returns the range of the file data inside the
 * caller's buffer. A container is a 24-byte header with sizes and a CRC, followed by a packed
 * stream. The stream unpacks to a file record whose bytes were XORed with 0x5A: "FILE", the data
 * length, the name length, the name, the data. Builder functions each spoil one aspect, and a
 * table pairs them with the line and message of the check that must refuse them. The remaining
 * tests unpack valid containers, written by hand or by the encoders, and compare the data.
 */
#include "oem/helpers/qd_sdk/unsqueeze.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/exception.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "squeeze_fixture.h"

namespace {

using crateio_test::Bytes;
using crateio_test::BytesOf;
using crateio_test::Container;
using crateio_test::ContainerOf;
using crateio_test::FileRecord;
using crateio_test::FixCrc;
using crateio_test::LzStreamWriter;
using crateio_test::PutLe32;

// What a caller can learn from a refused container. Several checks share one message or lie close
// together, so the line tells which of them fired.
struct Failure {
    std::int32_t line;
    std::string message;
};

// The failure of Unsqueeze on `container`, or a line of -1 when it succeeded.
Failure FailureOf(const Bytes& container)
{
    std::vector<std::uint8_t> out;
    try {
        qd_sdk::Unsqueeze(container.data(), container.size(), out);
    } catch (const orx::CheckFailedException& failure) {
        // The file text has no ending and the line is compared with fixed numbers in the table
        // below, so both are part of the behaviour under test.
        EXPECT_STREQ(failure.GetFile(), "oem/helpers/qd_sdk/unsqueeze");
        return {failure.GetLine(), qd_sdk::ToUtf8String(failure.GetMessage())};
    }
    return {-1, ""};
}

// For containers that must be accepted. The range has to lie inside `out` and end where `out`
// ends, as the data is the last part of the record. The text is copied before `out` goes away.
std::string Unpack(const Bytes& container)
{
    std::vector<std::uint8_t> out;
    const auto [first, last] = qd_sdk::Unsqueeze(container.data(), container.size(), out);
    EXPECT_GE(first, out.data());
    EXPECT_EQ(last, out.data() + out.size());
    return std::string(first, last);
}

// A container of `unpacked` record bytes with a hand-made stream, CRC fixed.
Bytes ContainerWithStream(const Bytes& stream, std::uint32_t unpacked_size)
{
    // The header fields used here are the magic at 0, the unpacked size at 12, the packed size at
    // 16 and the CRC at 20. The CRC is set last because it covers the stream appended just before.
    Bytes container(24, 0);
    PutLe32(container, 0, 0x455A5153);
    PutLe32(container, 4, 1);
    PutLe32(container, 8, 24);
    PutLe32(container, 12, unpacked_size);
    PutLe32(container, 16, static_cast<std::uint32_t>(stream.size()));
    container.insert(container.end(), stream.begin(), stream.end());
    FixCrc(container);
    return container;
}

// One message for whatever goes wrong while unpacking: a broken stream, a missing end and a wrong
// recorded size look the same to the caller.
constexpr const char* kSizeMismatch =
    "Error unsqueezing data: unpacked data size does not match recorded one";

struct FailureCase {
    const char* name;
    Bytes container;
    std::int32_t line;
    const char* message;
};

// GoogleTest finds this by argument type and prints the name of the case instead of the bytes of
// the container.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// The header still records the old packed size, now one less than what follows it.
Bytes WithTrailingByte()
{
    Bytes container = ContainerOf(BytesOf("content"));
    container.push_back(0);
    return container;
}

Bytes WithoutLastByte()
{
    Bytes container = ContainerOf(BytesOf("content"));
    container.pop_back();
    return container;
}

// Byte 3 is the highest byte of the magic, as the field is stored in little-endian order. The
// first three bytes stay right, so all four have to be compared.
Bytes WithWrongMagic()
{
    Bytes container = ContainerOf(BytesOf("content"));
    container[3] = 'X';
    return container;
}

// Changes the stored CRC at offset 20 and leaves the packed data intact.
Bytes WithWrongCrc()
{
    Bytes container = ContainerOf(BytesOf("content"));
    container[20] ^= 0x01;
    return container;
}

// Offset 30 is the seventh byte of the stream, 30 - 24 = 6 counted from zero. The CRC must notice
// the change before any unpacking is tried.
Bytes WithFlippedPackedByte()
{
    Bytes container = ContainerOf(BytesOf("content"));
    container[30] ^= 0x40;
    return container;
}

// The CRC need not be set again, because it covers the packed data and not this header field. The
// container therefore passes the CRC check and fails in unpacking.
Bytes WithRecordedSize(std::uint32_t size)
{
    Bytes container = ContainerOf(BytesOf("content"));
    PutLe32(container, 12, size);
    return container;
}

// The scramble step comes before the record checks: a record whose bytes are right only before
// scrambling is refused.
Bytes UnscrambledRecord()
{
    const Bytes record = FileRecord("n", BytesOf("data"));
    // Container applies the XOR once more and the two cancel out, so the stream unpacks to the
    // plain record. Unsqueeze then scrambles it: 'F' is 0x46 and becomes 0x1C, and the magic no
    // longer matches.
    Bytes scrambled_twice = record;
    for (std::uint8_t& byte : scrambled_twice)
        byte ^= 0x5A;
    return Container(scrambled_twice);
}

// A record of `total` bytes whose length fields can claim anything; `total` must be at least 12 to
// hold them. With lengths 11 and 4 the claim is 12 + 4 + 11 = 27 bytes against 26. With 15 and
// 0xFFFFFFFF a sum in 32 bits would wrap to exactly 26, so the check has to be made without
// wrapping.
Bytes RecordWithLengths(std::uint32_t data_length, std::uint32_t name_length, std::size_t total)
{
    Bytes record(total, 'x');
    record[0] = 'F';
    record[1] = 'I';
    record[2] = 'L';
    record[3] = 'E';
    PutLe32(record, 4, data_length);
    PutLe32(record, 8, name_length);
    return Container(record);
}

// The stream is valid but ends after 4 bytes, while the header promises 26.
Bytes EarlyEndMarker()
{
    LzStreamWriter writer;
    for (char c : std::string("FILE"))
        writer.Literal(static_cast<std::uint8_t>(c ^ 0x5A));
    writer.End();
    return ContainerWithStream(writer.bytes(), 26);
}

// One byte has been written when the copy asks for 2 back. The recorded 5 equals 1 + 4, so the
// distance is the sole reason to refuse it.
Bytes BackReferenceBeforeStart()
{
    LzStreamWriter writer;
    writer.Literal('A');
    writer.Match(4, 2);
    writer.End();
    return ContainerWithStream(writer.bytes(), 5);
}

// The copy would bring the output to 201 bytes where 20 are recorded, so it must be stopped by the
// size of the output.
Bytes OverrunOfOutput()
{
    LzStreamWriter writer;
    writer.Literal('A');
    writer.Match(200, 1);
    writer.End();
    return ContainerWithStream(writer.bytes(), 20);
}

// The output reaches exactly the recorded 16 bytes, yet the stream is refused: the right size does
// not make up for a missing end marker.
Bytes MissingEndMarker()
{
    LzStreamWriter writer;
    for (int i = 0; i < 16; ++i)
        writer.Literal('A');
    return ContainerWithStream(writer.bytes(), 16);
}

// The recorded size of 8 leaves room after the two literals, so the decoder goes on and has to
// notice that the input is used up.
Bytes TruncatedBackReference()
{
    LzStreamWriter writer;
    writer.Literal('A');
    writer.Literal('B');
    Bytes stream = writer.bytes();
    // A long back-reference's flag bits with its two bytes missing.
    stream[0] |= 0x08;
    return ContainerWithStream(stream, 8);
}

// Nearly 4 GiB are promised for a single byte. The case must end in the usual mismatch. A
// std::bad_alloc from reserving that much would not be caught by FailureOf.
Bytes HugeRecordedSizeForTinyStream()
{
    LzStreamWriter writer;
    writer.Literal('A');
    writer.End();
    return ContainerWithStream(writer.bytes(), 0xFFFFFFF0u);
}

class UnsqueezeFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UnsqueezeFailures, FailWithTheirLineAndMessage)
{
    const Failure failure = FailureOf(GetParam().container);
    EXPECT_EQ(failure.line, GetParam().line);
    EXPECT_EQ(failure.message, GetParam().message);
}

// The cases follow the order of the checks, and a container meant for a later check has to pass
// the earlier ones. A header alone, 24 bytes, gets as far as unpacking and fails there for want of
// an end marker, while 23 bytes are too small. An empty record does unpack and is refused later,
// since a record needs 12 bytes before its name. The names become part of the test names, so they
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Containers, UnsqueezeFailures,
    ::testing::Values(
        FailureCase{"Empty", {}, 165, "Invalid squeezed data: too small"},
        FailureCase{"TwentyThreeBytes", Bytes(23, 0), 165, "Invalid squeezed data: too small"},
        FailureCase{"WrongMagic", WithWrongMagic(), 167,
                    "Invalid squeeze header: magic does not match"},
        FailureCase{"TrailingByte", WithTrailingByte(), 168,
                    "Invalid squeeze header: actual packed size does not match recorded one"},
        FailureCase{"MissingPackedByte", WithoutLastByte(), 168,
                    "Invalid squeeze header: actual packed size does not match recorded one"},
        FailureCase{"HeaderOnlyWithPackedSizeZero", ContainerWithStream({}, 0), 172, kSizeMismatch},
        FailureCase{"WrongCrc", WithWrongCrc(), 169,
                    "Invalid squeeze header: CRC of packed data does not match recorded one"},
        FailureCase{"DamagedPackedByte", WithFlippedPackedByte(), 169,
                    "Invalid squeeze header: CRC of packed data does not match recorded one"},
        FailureCase{"RecordedSizeTooLarge", WithRecordedSize(40), 172, kSizeMismatch},
        FailureCase{"RecordedSizeTooSmall", WithRecordedSize(10), 172, kSizeMismatch},
        FailureCase{"EarlyEndMarker", EarlyEndMarker(), 172, kSizeMismatch},
        FailureCase{"BackReferenceBeforeStart", BackReferenceBeforeStart(), 172, kSizeMismatch},
        FailureCase{"OverrunOfOutput", OverrunOfOutput(), 172, kSizeMismatch},
        FailureCase{"MissingEndMarker", MissingEndMarker(), 172, kSizeMismatch},
        FailureCase{"TruncatedBackReference", TruncatedBackReference(), 172, kSizeMismatch},
        FailureCase{"HugeRecordedSize", HugeRecordedSizeForTinyStream(), 172, kSizeMismatch},
        FailureCase{"RecordTooSmall", Container(BytesOf("FILE1234")), 175,
                    "Invalid unsqueezed file header: too small"},
        FailureCase{"EmptyRecord", Container({}), 175, "Invalid unsqueezed file header: too small"},
        FailureCase{"RecordMagicBeforeScrambleStep", UnscrambledRecord(), 177,
                    "Invalid unsqueezed file header: magic does not match"},
        FailureCase{"DataLengthTooLarge", RecordWithLengths(11, 4, 26), 178,
                    "Invalid Unsqueezed data: actual size does not math recorded one in file "
                    "header"},
        FailureCase{"NameLengthWrapsAround", RecordWithLengths(15, 0xFFFFFFFFu, 26), 178,
                    "Invalid Unsqueezed data: actual size does not math recorded one in file "
                    "header"}),
    [](const auto& info) { return std::string(info.param.name); });

// The record takes 12 + 4 + 10 = 26 bytes and the data starts at 12 + 4 = 16. The buffer keeps the
// record's header and name; the returned range just skips them.
TEST(Unsqueeze, NameOfFourAndDataOfTenNeedTwentySixBytesAndGiveTheDataAtSixteen)
{
    const Bytes record = FileRecord("name", BytesOf("0123456789"));
    ASSERT_EQ(record.size(), 26u);
    const Bytes container = Container(record);
    std::vector<std::uint8_t> out;
    const auto [first, last] = qd_sdk::Unsqueeze(container.data(), container.size(), out);
    EXPECT_EQ(out.size(), 26u);
    EXPECT_EQ(first, out.data() + 16);
    EXPECT_EQ(std::string(first, last), "0123456789");
}

// A data length of zero is valid. Unpack also checks that the empty range lies at the end of the
// buffer.
TEST(Unsqueeze, EmptyFileDataGivesAnEmptyRange)
{
    EXPECT_EQ(Unpack(ContainerOf({}, "empty")), "");
}

// Text with repeats at several distances, to give an encoder something to refer back to. A round
// adds 11 bytes and the digit at its end runs from 0 to 6, so the whole repeats after 77 bytes.
// The last round is cut to the size asked for.
Bytes Repeating(std::size_t size)
{
    Bytes content;
    for (std::size_t i = 0; content.size() < size; ++i)
        for (char c : std::string("abcabcabd-") + std::to_string(i % 7))
            content.push_back(static_cast<std::uint8_t>(c));
    content.resize(size);
    return content;
}

// A hand-written stream with every form of step. Decoding runs on the scrambled bytes, and the
// scramble step works byte by byte, so copies of scrambled bytes unscramble to copies of the
// plain ones.
TEST(Unsqueeze, LiteralsShortAndLongBackReferencesIncludingOverlappingCopies)
{
    // 2 + 5 + 8 + 21 = 36 bytes, one part for each step written below, except the one that copies
    // nothing.
    const std::string tail =
        std::string("ab") + "ababa" + std::string(8, 'a') + std::string(21, 'a');
    Bytes head = FileRecord("n", {});
    // The record was made without data, so its data length is set by hand to the 36 bytes that the
    // stream adds. Otherwise the check of the lengths would refuse it.
    PutLe32(head, 4, static_cast<std::uint32_t>(tail.size()));

    LzStreamWriter writer;
    for (std::uint8_t byte : head)
        writer.Literal(static_cast<std::uint8_t>(byte ^ 0x5A));
    // These two bytes are what the copies grow from: the copy of 5 from 2 back turns "ab" into
    // "ab" and "ababa". That leaves 'a' as the last byte, which the copies from 1 back then
    // repeat.
    writer.Literal('a' ^ 0x5A);
    writer.Literal('b' ^ 0x5A);
    writer.ShortMatch(1, 1, 256 - 2);  // length 5 from 2 back, overlapping what it writes
    writer.LongMatch(0xFF, 0xF8 | 6);  // offset -1, length 8
    writer.LongMatch(0xFE, 0xF8, 1);   // the extra byte 1 copies nothing
    writer.LongMatch(0xFF, 0xF8, 20);  // offset -1, length 21
    writer.End();
    // 13 bytes of record header and name and 36 of data make a recorded size of 49.
    const Bytes container =
        ContainerWithStream(writer.bytes(), static_cast<std::uint32_t>(head.size() + tail.size()));
    EXPECT_EQ(Unpack(container), tail);
}

// Runs the same content through both encoders, from a single byte up to 70000, which is more than
// a 16-bit count can hold.
TEST(Unsqueeze, ContainersOfTheWritersRoundTrip)
{
    for (std::size_t size : {1u, 2u, 300u, 9000u, 70000u}) {
        const Bytes content = Repeating(size);
        const std::string text(content.begin(), content.end());
        EXPECT_EQ(Unpack(ContainerOf(content, "f", crateio_test::EncodeLiterals)), text) << size;
        EXPECT_EQ(Unpack(ContainerOf(content, "f", crateio_test::SqueezeCompressed)), text) << size;
    }
}

// Builds the container step by step instead of through ContainerOf. The scrambling has to come
// before the packing, and the recorded size is that of the whole record, 12 + 8 + 20000 = 20020
// bytes, not that of the content.
TEST(Unsqueeze, ContainerOfTheDatabaseToolsEncoderRoundTrips)
{
    const Bytes content = Repeating(20000);
    Bytes scrambled = FileRecord("file.dat", content);
    const std::uint32_t unpacked_size = static_cast<std::uint32_t>(scrambled.size());
    for (std::uint8_t& byte : scrambled)
        byte ^= 0x5A;
    const Bytes packed = crateio_test::SqueezeCompressed(scrambled);
    EXPECT_EQ(Unpack(ContainerWithStream(packed, unpacked_size)),
              std::string(content.begin(), content.end()));
}

}  // namespace
