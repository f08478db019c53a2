/*
 * Tests PartStream, a read-only orx::IIO over a range of bytes in memory, here the ten digits of a
 * string. The fixture makes a fresh stream for each test, and ReadAt seeks before it reads, so its
 * result does not depend on earlier calls. Positions may lie past the end, where reads succeed
 * with no bytes.
 */
#include "zafsdk/source/antiphishing/part_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/objptr.h"

namespace antiphishing_test {
namespace {

using zafsdk::PartStream;

class PartStreamTest : public ::testing::Test {
protected:
    PartStreamTest()
    {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
        *stream.Ref() = PartStream::Create(begin, begin + bytes.size());
    }
    std::string ReadAt(std::int64_t position, std::uint32_t count)
    {
        EXPECT_EQ(stream->Seek(orx::kSeekFromStart, position, nullptr), orx::sOk);
        std::string out(count, '\0');
        // A start value that no read here can return: had Read not set the count, the resize below
        // would give a string of 12345 characters.
        std::uint32_t read = 12345;
        EXPECT_EQ(stream->Read(&out[0], count, &read), orx::sOk);
        out.resize(read);
        return out;
    }

    // The stream is created from pointers into this text. As the earlier member it is built first
    // and destroyed last, so they stay valid as long as the stream lives.
    const std::string bytes = "0123456789";
    orx::objptr_t<orx::IIO> stream;
};

TEST_F(PartStreamTest, ReadsCopyWhatIsLeftAndMoveOn)
{
    EXPECT_EQ(ReadAt(0, 4), "0123");
    std::string rest(20, '\0');
    std::uint32_t read = 0;
    // Six bytes are left after the first four, so asking for 20 gives 6. The next read gives 0 and
    // still succeeds: the end is not an error.
    ASSERT_EQ(stream->Read(&rest[0], 20, &read), orx::sOk);
    EXPECT_EQ(rest.substr(0, read), "456789");
    EXPECT_EQ(stream->Read(&rest[0], 20, &read), orx::sOk);
    EXPECT_EQ(read, 0u);
    std::uint64_t size = 0;
    ASSERT_EQ(stream->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, 10u);
}

TEST_F(PartStreamTest, SeeksLandAtZeroBelowTheStartAndStayPastTheEnd)
{
    struct Case {
        std::uint32_t origin;
        std::int64_t offset;
        std::int64_t expected;
    };
    // With ten bytes, -2 from the end is 8 and 5 from the end is 15. The unknown origin 7 counts
    // from the start, and INT64_MAX from the end stays at INT64_MAX instead of overflowing.
    const Case cases[] = {{orx::kSeekFromStart, 3, 3},   {orx::kSeekFromStart, -1, 0},
                          {orx::kSeekFromCurrent, 2, 5}, {orx::kSeekFromEnd, -2, 8},
                          {orx::kSeekFromEnd, 5, 15},    {7, 4, 4},
                          {orx::kSeekFromCurrent, -100, 0},
                          {orx::kSeekFromEnd, INT64_MAX, INT64_MAX}};
    std::int64_t position = -1;
    ASSERT_EQ(stream->Seek(orx::kSeekFromStart, 3, nullptr), orx::sOk);
    for (const Case& c : cases) {
        // Relative seeks start from 3 whatever the row before left behind: 3 + 2 is 5, and 3 - 100
        // stops at 0.
        if (c.origin == orx::kSeekFromCurrent) {
            ASSERT_EQ(stream->Seek(orx::kSeekFromStart, 3, nullptr), orx::sOk);
        }
        ASSERT_EQ(stream->Seek(c.origin, c.offset, &position), orx::sOk);
        EXPECT_EQ(position, c.expected) << c.origin << " " << c.offset;
        std::int64_t now = -1;
        ASSERT_EQ(stream->GetPosition(&now), orx::sOk);
        EXPECT_EQ(now, c.expected);
    }
    EXPECT_EQ(ReadAt(15, 4), "");
    // Cut to 32 bits this position would be 0 and the read would return "0123".
    EXPECT_EQ(ReadAt(std::int64_t{1} << 32, 4), "");
    EXPECT_EQ(ReadAt(-5, 2), "01");
}

TEST_F(PartStreamTest, ItIsReadOnlyAndAnswersOnlyItsStreamInterface)
{
    std::uint32_t written = 0;
    EXPECT_EQ(stream->Write("x", 1, &written), orx::eNotSupported);
    EXPECT_EQ(stream->SetSize(0), orx::eNotSupported);
    EXPECT_EQ(stream->Flush(), orx::sOk);
    EXPECT_EQ(ReadAt(0, 10), bytes);
    for (const orx::iid_t iid : {orx::iid_t{0}, orx::IIO::interface_id}) {
        void* out = nullptr;
        ASSERT_EQ(stream->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, static_cast<void*>(stream.get()));
        // Each successful query adds a reference, which is given back here.
        stream->Release();
    }
    // A start value other than null shows that a refused query clears the pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(stream->QueryInterface(0x23E78F4D, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST(PartStreamEmptyTest, AnEmptyPartReadsNothing)
{
    orx::objptr_t<orx::IIO> stream;
    *stream.Ref() = PartStream::Create(nullptr, nullptr);
    char buffer[4];
    std::uint32_t read = 9;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), orx::sOk);
    EXPECT_EQ(read, 0u);
}

}  // namespace
}  // namespace antiphishing_test
