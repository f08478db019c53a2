/*
 * Checks the byte layout and the trimming rules of a memory block that holds trace text. Each test
 * gets a fresh block with a 64-byte header and 0x20000 bytes of text, writes lines through the
 * fixture's helpers and then compares raw bytes. The state they look at is the text from offset 0,
 * the write position and the end marker that follows the last line. Tests of calls that must
 * change nothing copy the block first and compare the whole copy afterwards.
 */
#include "orx/detail/trace_memory_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using orx::trace_detail::TraceMemoryBlock;

constexpr char kEndMarker[] = "End of trace";  // 13 bytes with the zero

class TraceMemoryBlockTest : public ::testing::Test {
protected:
    // Copies by length and not up to a zero, so bytes behind the last line can be compared as
    // well.
    std::string Text(std::size_t from, std::size_t length) const
    {
        return std::string(block_.text() + from, length);
    }
    orx::result_t WriteLine(const std::string& prefix, const std::string& body)
    {
        return block_.Write(prefix.data(), prefix.size(), body.data(), body.size());
    }
    // A line of exactly `n` bytes, the newline included, made of `fill`.
    orx::result_t WriteLineOf(std::size_t n, char fill)
    {
        // The newline is one of the n bytes, so n must be at least 1; with 0 the subtraction would
        // wrap.
        return WriteLine("", std::string(n - 1, fill));
    }
    bool EndMarkerAt(std::size_t position) const
    {
        // The size includes the terminating zero, so 13 bytes must lie within the capacity from
        // this position on. The test of the cut marker reads its 12 letters through Text for that
        // reason.
        return std::memcmp(block_.text() + position, kEndMarker, sizeof kEndMarker) == 0;
    }

    // Only the address matters: the block stores it in the first eight header bytes.
    int owner_ = 0;
    TraceMemoryBlock block_{&owner_};
};

TEST_F(TraceMemoryBlockTest, FreshBlockHasHeaderAndEndMarker)
{
    // 0x20000 bytes of text plus 0x40 bytes of header.
    ASSERT_EQ(block_.size(), 0x20040u);
    EXPECT_EQ(block_.capacity(), 0x20000u);
    EXPECT_EQ(block_.position(), 0u);
    EXPECT_TRUE(EndMarkerAt(0));

    const std::uint8_t* header = block_.data();
    std::int64_t address = 0;
    // The lowest byte comes first in the header, so the loop runs from byte 7 down: bytes 34 12 00
    // ... give 0x1234. The shift is done on the unsigned type because the signed value may be
    // negative.
    for (int i = 7; i >= 0; --i)
        address = static_cast<std::int64_t>(static_cast<std::uint64_t>(address) << 8 | header[i]);
    EXPECT_EQ(address, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&owner_)));
    EXPECT_EQ(std::memcmp(header + TraceMemoryBlock::kMarkerOffset,
                          TraceMemoryBlock::ScrambledMarker(), TraceMemoryBlock::kMarkerSize),
              0);
    // The OR is zero only if all four bytes are.
    EXPECT_EQ(header[56] | header[57] | header[58] | header[59], 0);
    // A byte is promoted to int before a shift, and 0x80 or more shifted by 24 would not fit
    // there, hence the cast on the last one.
    const std::uint32_t value = header[60] | header[61] << 8 | header[62] << 16 |
                                static_cast<std::uint32_t>(header[63]) << 24;
    EXPECT_EQ(value, TraceMemoryBlock::ScrambledValue());
    // The rest of the text area is zero.
    for (std::size_t i = sizeof kEndMarker; i < block_.capacity(); ++i)
        ASSERT_EQ(block_.text()[i], '\0') << i;
}

TEST_F(TraceMemoryBlockTest, WritesPrefixBodyAndNewlineThenTheEndMarker)
{
    ASSERT_EQ(WriteLine("12:00\t", "hello"), orx::sOk);
    ASSERT_EQ(WriteLine("", ""), orx::sOk);
    // The first line takes 6 + 5 + 1 = 12 bytes, and the empty one still adds its newline, which
    // makes 13.
    EXPECT_EQ(Text(0, 13), "12:00\thello\n\n");
    EXPECT_EQ(block_.position(), 13u);
    EXPECT_TRUE(EndMarkerAt(13));
}

TEST_F(TraceMemoryBlockTest, LineLongerThanHalfTheCapacityIsRefused)
{
    ASSERT_EQ(WriteLine("a", "b"), orx::sOk);
    const std::vector<std::uint8_t> before(block_.data(), block_.data() + block_.size());
    // Half of 0x20000 is 65536, so this line is one byte too long.
    EXPECT_EQ(WriteLineOf(65537, 'x'), orx::eBufferTooSmall);
    // Prefix and body would each fit alone, but the limit holds for their sum with the newline,
    // here 70001.
    EXPECT_EQ(WriteLine(std::string(40000, 'p'), std::string(30000, 'b')), orx::eBufferTooSmall);
    EXPECT_EQ(std::vector<std::uint8_t>(block_.data(), block_.data() + block_.size()), before);

    // The limit itself is allowed. The position then also counts the three bytes of "ab" and its
    // newline.
    EXPECT_EQ(WriteLineOf(65536, 'x'), orx::sOk);
    EXPECT_EQ(block_.position(), 3u + 65536u);
}

TEST_F(TraceMemoryBlockTest, OverflowKeepsExactlyTheNewestHalfBeforeTheNewLine)
{
    // Lines of varying length and content, so that a wrong cut shows.
    std::string all;
    // Stops with less than 1000 bytes free. The lines are far shorter than that, so nothing is
    // trimmed inside the loop and `all` mirrors the block; the 2001 bytes that follow are then
    // sure to overflow.
    for (int i = 0; block_.position() + 1000 <= block_.capacity(); ++i) {
        const std::string body =
            std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26);
        ASSERT_EQ(WriteLine("p", body), orx::sOk);
        all += "p" + body + "\n";
    }
    const std::string last(2000, 'z');
    ASSERT_EQ(WriteLine("", last), orx::sOk);

    // The cut goes by bytes and not by lines, so the kept 65536 bytes may begin in the middle of a
    // line. The new line comes on top, which gives a position of 65536 + 2001 = 67537.
    const std::string expected = all.substr(all.size() - 65536) + last + "\n";
    EXPECT_EQ(block_.position(), expected.size());
    EXPECT_EQ(Text(0, expected.size()), expected);
    EXPECT_TRUE(EndMarkerAt(expected.size()));
    // Before the cut the old text reached past 130000, so this fails if its tail is not cleared.
    for (std::size_t i = expected.size() + sizeof kEndMarker; i < block_.capacity(); ++i)
        ASSERT_EQ(block_.text()[i], '\0') << i;
}

TEST_F(TraceMemoryBlockTest, EndMarkerIsCutAtTheCapacity)
{
    // With 24 bytes a line may have 12, the length of both lines below.
    ASSERT_EQ(block_.SetCapacity(24), orx::sOk);
    ASSERT_EQ(WriteLineOf(12, 'q'), orx::sOk);
    EXPECT_EQ(Text(12, 12), "End of trace");
    // 12 + 12 fills the capacity exactly. That is no overflow yet, so both lines stay and no room
    // is left for the marker.
    ASSERT_EQ(WriteLineOf(12, 'r'), orx::sOk);
    EXPECT_EQ(block_.position(), 24u);
    EXPECT_EQ(Text(0, 24), std::string(11, 'q') + "\n" + std::string(11, 'r') + "\n");
}

TEST_F(TraceMemoryBlockTest, SetCapacityToTheCurrentValueChangesNothing)
{
    ASSERT_EQ(WriteLine("x", "y"), orx::sOk);
    const std::vector<std::uint8_t> before(block_.data(), block_.data() + block_.size());
    EXPECT_EQ(block_.SetCapacity(0x20000), orx::sOk);
    EXPECT_EQ(std::vector<std::uint8_t>(block_.data(), block_.data() + block_.size()), before);
}

TEST_F(TraceMemoryBlockTest, GrowingKeepsTheTextAndRewritesTheHeader)
{
    ASSERT_EQ(WriteLine("", "kept"), orx::sOk);
    // The header holds nothing that depends on the capacity, so its 64 bytes must be the same
    // after the growth.
    const std::vector<std::uint8_t> header(block_.data(), block_.data() + 64);
    ASSERT_EQ(block_.SetCapacity(0x40000), orx::sOk);
    EXPECT_EQ(block_.size(), 0x40040u);
    EXPECT_EQ(block_.capacity(), 0x40000u);
    EXPECT_EQ(Text(0, 5), "kept\n");
    EXPECT_TRUE(EndMarkerAt(5));
    EXPECT_EQ(std::vector<std::uint8_t>(block_.data(), block_.data() + 64), header);
    // The added half of the text area has to be zero too.
    for (std::size_t i = 0x20000; i < 0x40000; ++i)
        ASSERT_EQ(block_.text()[i], '\0') << i;
}

TEST_F(TraceMemoryBlockTest, ShrinkingBelowThePositionKeepsTheNewestHalfOfTheNewCapacity)
{
    std::string all;
    for (int i = 0; i < 100; ++i) {
        const std::string body = "line " + std::to_string(i);
        ASSERT_EQ(WriteLine("", body), orx::sOk);
        all += body + "\n";
    }
    // The text is 10 * 7 + 90 * 8 = 790 bytes long; were it 100 or less, the shrink would cut
    // nothing and the test would prove nothing.
    ASSERT_LT(100u, block_.position());
    ASSERT_EQ(block_.SetCapacity(100), orx::sOk);
    EXPECT_EQ(block_.size(), 164u);
    // Half of the new capacity is kept, not as much as would fit: 50 bytes, the end of the text.
    EXPECT_EQ(block_.position(), 50u);
    EXPECT_EQ(Text(0, 50), all.substr(all.size() - 50));
    EXPECT_TRUE(EndMarkerAt(50));
    for (std::size_t i = 50 + sizeof kEndMarker; i < 100; ++i)
        ASSERT_EQ(block_.text()[i], '\0') << i;
}

TEST_F(TraceMemoryBlockTest, ShrinkingAboveThePositionKeepsEverything)
{
    ASSERT_EQ(WriteLine("", "short"), orx::sOk);
    ASSERT_EQ(block_.SetCapacity(1000), orx::sOk);
    EXPECT_EQ(block_.position(), 6u);
    EXPECT_EQ(Text(0, 6), "short\n");
    EXPECT_TRUE(EndMarkerAt(6));
}

TEST_F(TraceMemoryBlockTest, CapacityWhoseBlockSizeOverflowsIsRefused)
{
    ASSERT_EQ(WriteLine("", "x"), orx::sOk);
    const std::vector<std::uint8_t> before(block_.data(), block_.data() + block_.size());
    // With the 0x40 header bytes this capacity comes to exactly 2^32, one more than 32 bits can
    // hold.
    EXPECT_EQ(block_.SetCapacity(0xFFFFFFC0u), orx::eInvalidArg);
    EXPECT_EQ(block_.SetCapacity(0xFFFFFFFFu), orx::eInvalidArg);
    EXPECT_EQ(std::vector<std::uint8_t>(block_.data(), block_.data() + block_.size()), before);
}

TEST_F(TraceMemoryBlockTest, ZeroCapacityRefusesEveryLine)
{
    ASSERT_EQ(block_.SetCapacity(0), orx::sOk);
    EXPECT_EQ(block_.position(), 0u);
    // Even an empty line needs a byte for its newline, and half of zero leaves none.
    EXPECT_EQ(WriteLine("", ""), orx::eBufferTooSmall);
}

TEST_F(TraceMemoryBlockTest, FailedGrowthLeavesEverythingAsItWas)
{
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "only a 32-bit process is sure to fail a 4 GiB allocation";
    ASSERT_EQ(WriteLine("", "x"), orx::sOk);
    const std::vector<std::uint8_t> before(block_.data(), block_.data() + block_.size());
    // 0xFFFFFF00 + 0x40 still fits in 32 bits, so the size is not refused as invalid and the
    // allocation itself has to fail.
    EXPECT_EQ(block_.SetCapacity(0xFFFFFF00u), orx::eOutOfMemory);
    EXPECT_EQ(block_.capacity(), 0x20000u);
    EXPECT_EQ(std::vector<std::uint8_t>(block_.data(), block_.data() + block_.size()), before);
}

}  // namespace
