/*
 * Runs the input stream made by MakeIIOInputStream against a scripted orx::IIO that lives on the
 * test's stack. The script fixes the result code and whether out values are written, and the
 * recorded arguments show what was passed on. Together the tests pin down which answers of the
 * stream count: Read follows the result code, while Seek and Size look only at the out value.
 */
#include "zafsdk/source/antiphishing/iio_input_stream.h"

#include <gtest/gtest.h>

namespace antiphishing_test {
namespace {

// A stream that answers with chosen codes and out values, and records what it was asked.
class ScriptedStream final : public orx::IIO {
public:
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    orx::result_t QueryInterface(orx::iid_t, void**) override { return orx::eNoInterface; }
    orx::result_t Read(void*, std::uint32_t size, std::uint32_t* read) override
    {
        asked = size;
        // Half of the request is reported, so that a returned count can be told from the count
        // asked for.
        if (write_out)
            *read = size / 2;
        return code;
    }
    orx::result_t Write(const void*, std::uint32_t, std::uint32_t*) override
    {
        return orx::eNotSupported;
    }
    orx::result_t Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position) override
    {
        seek_origin = origin;
        if (write_out)
            *position = offset;
        return code;
    }
    orx::result_t GetPosition(std::int64_t*) override { return orx::eNotImplemented; }
    orx::result_t GetSize(std::uint64_t* size) override
    {
        if (write_out)
            *size = 77;
        return code;
    }
    orx::result_t SetSize(std::uint64_t) override { return orx::eNotSupported; }
    orx::result_t Flush() override { return orx::sOk; }

    std::uint32_t refs = 0;
    orx::result_t code = orx::sOk;
    bool write_out = true;
    std::uint32_t asked = 0;
    // Starts at a value other than the 0 the test expects, so that a match proves that Seek was
    // called.
    std::uint32_t seek_origin = 99;
};

TEST(IIOInputStreamTest, ForwardsToTheStreamAndKeepsAReference)
{
    ScriptedStream stream;
    {
        // The input stream takes one reference here and gives it back when the inner scope ends,
        // where Release only counts down and deletes nothing.
        const auto input = zafsdk::MakeIIOInputStream(&stream);
        EXPECT_EQ(stream.refs, 1u);
        EXPECT_EQ(input->Seek(40), 40);
        EXPECT_EQ(stream.seek_origin, 0u);
        EXPECT_EQ(input->Size(), 77u);
        char buffer[8];
        EXPECT_EQ(input->Read(buffer, 8), 4);
        // Only the low 32 bits of the count reach the stream.
        EXPECT_EQ(input->Read(buffer, (std::uint64_t{1} << 32) + 6), 3);
        // 2^32 + 6 keeps 6 in its low 32 bits, and half of that is the 3 returned above.
        EXPECT_EQ(stream.asked, 6u);
    }
    EXPECT_EQ(stream.refs, 0u);
}

TEST(IIOInputStreamTest, OnlyTheOutValuesOfSeekAndSizeCountAndAFailedReadIsMinusOne)
{
    ScriptedStream stream;
    const auto input = zafsdk::MakeIIOInputStream(&stream);
    stream.code = orx::eUnexpected;
    EXPECT_EQ(input->Seek(5), 5);
    EXPECT_EQ(input->Size(), 77u);
    char buffer[8];
    EXPECT_EQ(input->Read(buffer, 8), -1);
    stream.code = orx::sOk;
    stream.write_out = false;
    // The stream reports success but leaves the position unwritten, so success alone is not enough
    // for Seek to return an offset.
    EXPECT_EQ(input->Seek(5), -1);
    EXPECT_EQ(input->Size(), static_cast<std::uint64_t>(-1));
}

}  // namespace
}  // namespace antiphishing_test
