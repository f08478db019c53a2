// The packet records' lists: numbers and digests in both forms, resumable digest decoding, and
// copies that reserve once and undo a failed element copy.
#include <gtest/gtest.h>

#include <string>

#include "records/sequence_instances.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/text_output.h"
#include "zaf_test/piecewise.h"
#include "zaf_test/test_allocator.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Encoded;
using zaf_test::Hex;
using zaf_test::JsonOf;
using zaf_test::OutputRecorder;
using zaf_test::XmlOf;

// Checks the lists of numbers, digests and strings: their bytes and text, decoding that stops and
// resumes, and the cost and failure of copying. Numbers and digests are appended, encoded and
// decoded again from cut input, where the caller must present the unconsumed bytes once more. The
// copy tests take their lists from a helper that draws list blocks and string texts from two
// separate allocators, so either kind can be counted or made to fail alone. TearDown expects both
// allocators to be empty again.
hvn::RAW_MD5Signature Digest(std::uint8_t first)
{
    hvn::RAW_MD5Signature digest;
    // The sum is computed as int and cut back to one byte, so a digest starting at 0xA0 runs up to
    // 0xAF, and a start above 0xF0 would wrap past zero.
    for (std::uint8_t i = 0; i < hvn::RAW_MD5Signature::kSize; ++i)
        digest.bytes[i] = static_cast<std::uint8_t>(first + i);
    return digest;
}

class SequenceInstancesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(strings_.live_blocks(), 0u);
    }

    // Makes a list of the texts "0", "1" and so on. Each text holds one block of strings_, while
    // allocator_ is touched only once the list outgrows its inline room.
    hvn::SequenceOF<hvn::String> Strings(int count)
    {
        hvn::SequenceOF<hvn::String> list(allocator_.get());
        for (int i = 0; i < count; ++i)
            list.Append(hvn::String(strings_.get(), std::to_string(i).c_str()));
        return list;
    }

    zaf_test::TestAllocator allocator_;
    zaf_test::TestAllocator strings_;  // the texts of the listed strings
};

TEST_F(SequenceInstancesTest, NumbersInEveryForm)
{
    hvn::SequenceOF<unsigned long long> numbers(allocator_.get());
    numbers.Append(0ULL);
    numbers.Append(300ULL);
    // Count 2, then 0 as one byte and 300 as two: AC holds the low seven bits, 44, with the
    // continuation bit, and 02 adds 2 * 128.
    EXPECT_EQ(Hex(Encoded(numbers)), "02 00 AC 02");
    const std::string bytes = Encoded(numbers);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        hvn::SequenceOF<unsigned long long> decoded(allocator_.get());
        const zaf_test::PiecewiseResult result = zaf_test::DecodeInTwoPieces(decoded, bytes, split);
        ASSERT_EQ(result.last.status, hvn::kCodeDone) << split;
        EXPECT_EQ(result.consumed, bytes.size()) << split;
        ASSERT_EQ(decoded.count(), 2u);
        EXPECT_EQ(decoded[1], 300u);
    }
    // A number cut short is presented again whole: nothing of it is consumed.
    hvn::SequenceOF<unsigned long long> cut(allocator_.get());
    // The three bytes are 02 00 AC. The count and the first number are consumed, and AC, whose
    // second byte is still to come, is left for the next call.
    const hvn::CodeResult partial = cut.Decode(bytes.data(), 3);
    EXPECT_EQ(partial.status, hvn::kCodeMoreInput);
    EXPECT_EQ(partial.count, 2u);

    hvn::SequenceOF<unsigned long long> seven_eight(allocator_.get());
    seven_eight.Append(7ULL);
    seven_eight.Append(8ULL);
    EXPECT_EQ(JsonOf(seven_eight), "{\n    7,\n    8,\n}");
    // The list falls back to its own tag when no name is passed; the element tag is fixed by the
    // element type.
    EXPECT_EQ(XmlOf(seven_eight), "<SequenceOF>\n    <uint64-t>7</uint64-t>\n    <uint64-t>8</uint64-t>\n</SequenceOF>");
    EXPECT_EQ(XmlOf(hvn::SequenceOF<unsigned long long>(allocator_.get()), 1, "sender_ip"),
              "\n    <sender_ip></sender_ip>");

    const std::string text = XmlOf(seven_eight, 1, "hashes");
    hvn::SequenceOF<unsigned long long> read(allocator_.get());
    // Name and depth have to match those used for writing, since the reader expects that
    // indentation and that opening tag.
    const hvn::CodeResult result = read.ReadXml(text.data(), text.size(), 1, "hashes");
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(Encoded(read), Encoded(seven_eight));
}

TEST_F(SequenceInstancesTest, DigestsAreSixteenRawBytes)
{
    hvn::SequenceOF<hvn::RAW_MD5Signature> digests(allocator_.get());
    digests.Append(Digest(0xA0));
    const std::string bytes = Encoded(digests);
    // One byte of count and 16 raw bytes; a digest has a fixed size and carries no length of its
    // own.
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(Hex(bytes.substr(0, 3)), "01 A0 A1");
    EXPECT_EQ(Hex(bytes.substr(16)), "AF");

    hvn::SequenceOF<hvn::RAW_MD5Signature> decoded(allocator_.get());
    // Eleven bytes are the count and ten bytes of the digest. A partial digest is not kept, so the
    // next call starts at offset 1 and passes the full 16 bytes again.
    const hvn::CodeResult first = decoded.Decode(bytes.data(), 11);
    EXPECT_EQ(first.status, hvn::kCodeMoreInput);
    EXPECT_EQ(first.count, 1u) << "only the count";
    const hvn::CodeResult rest = decoded.Decode(bytes.data() + 1, 16);
    EXPECT_EQ(rest.status, hvn::kCodeDone);
    EXPECT_EQ(rest.count, 16u);
    EXPECT_EQ(Encoded(decoded), bytes);

    // Only two bytes are set. The fourteen zeros expected below rely on a new digest starting out
    // zeroed.
    hvn::RAW_MD5Signature small;
    small.bytes[0] = '<';
    small.bytes[1] = 'a';
    hvn::SequenceOF<hvn::RAW_MD5Signature> one(allocator_.get());
    one.Append(small);
    // The markup character is escaped as an entity, the letter stays as it is, and each zero byte
    // becomes a numeric reference.
    EXPECT_EQ(XmlOf(one), "<SequenceOF>\n    <RAW_MD5Signature>&lt;a" + [] {
        std::string zeros;
        for (int i = 0; i < 14; ++i)
            zeros += "&#x00;";
        return zeros;
    }() + "</RAW_MD5Signature>\n</SequenceOF>");
    EXPECT_EQ(JsonOf(one), "{\n    \"RAW_MD5Signature\":\"notsupported\",\n}");

    // The text form of digests cannot be read back; an empty list can.
    const std::string text = XmlOf(one);
    hvn::SequenceOF<hvn::RAW_MD5Signature> read(allocator_.get());
    EXPECT_EQ(read.ReadXml(text.data(), text.size(), 0, nullptr).status, hvn::kCodeFailed);
    const std::string empty = "<SequenceOF></SequenceOF>";
    // The same list is used after the refused read, so a failure must not keep it from starting a
    // new one.
    EXPECT_EQ(read.ReadXml(empty.data(), empty.size(), 0, nullptr).status, hvn::kCodeDone);
}

TEST_F(SequenceInstancesTest, CopiesReserveTheSourceCountOnce)
{
    struct Case {
        int count;
        std::uint32_t capacity;
    };
    const std::uint32_t inline_capacity = hvn::SequenceOF<hvn::String>::kInlineCapacity;
    // A count equal to the inline capacity still needs no block. Beyond it the copy reserves some
    // spare room at once: 15 places for 10 strings, 660 for 600.
    const Case cases[] = {{0, inline_capacity}, {static_cast<int>(inline_capacity), inline_capacity}, {10, 15},
                          {600, 660}};
    for (const Case& c : cases) {
        const hvn::SequenceOF<hvn::String> source = Strings(c.count);
        // Taken after the source is built, so its growth is left out. The texts come from strings_
        // and don't disturb this count either.
        const std::size_t blocks = allocator_.allocations();
        const hvn::SequenceOF<hvn::String> copy(source);
        EXPECT_EQ(allocator_.allocations() - blocks, c.capacity == inline_capacity ? 0u : 1u) << c.count;
        EXPECT_EQ(copy.capacity(), c.capacity) << c.count;
        EXPECT_EQ(copy.uses_inline_room(), c.capacity == inline_capacity) << c.count;
        ASSERT_EQ(copy.count(), source.count());
        EXPECT_EQ(Encoded(copy), Encoded(source)) << c.count;
        EXPECT_EQ(copy.element_allocator(), allocator_.get());
    }
}

// Fails a copy at two points: first at an element's text, then at the block that is to hold the
// elements.
TEST_F(SequenceInstancesTest, ElementCopyThatFailsLeavesTheCopyEmpty)
{
    const hvn::SequenceOF<hvn::String> source = Strings(5);
    strings_.FailAfter(2);  // the third text
    try {
        const hvn::SequenceOF<hvn::String> copy(source);
        ADD_FAILURE() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY);
    }
    strings_.FailNone();
    EXPECT_EQ(source.count(), 5u);
    // Two texts were already copied when the third failed. C++ runs no destructor for an object
    // whose constructor threw, so the constructor itself has to release them; otherwise 7 blocks
    // would be alive.
    EXPECT_EQ(strings_.live_blocks(), 5u) << "only the source's texts";

    // Ten strings exceed the inline room, so the copy needs a block from allocator_, and that
    // first request is the one made to fail.
    const hvn::SequenceOF<hvn::String> longer = Strings(10);
    allocator_.FailAfter(0);
    try {
        const hvn::SequenceOF<hvn::String> copy(longer);
        ADD_FAILURE() << "no exception";
    } catch (const ZAFErrorException& error) {
        EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY) << "the block for the copy";
    }
    allocator_.FailNone();
}

}  // namespace
