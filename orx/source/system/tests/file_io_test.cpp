/*
 * Exercises a reference-counted file stream on real descriptors, checking both the result codes
 * and the state left behind. A test stores a descriptor through descriptor(), and from then on the
 * stream owns it and closes it on the last Release. The fixture supplies a stream over an empty
 * temporary file, while the tests of failures and lifetime make further streams themselves. The
 * file offset is kept between calls, so a step depends on the reads, writes and seeks before it.
 */
#include "orx/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "orx/module_object_count.h"

namespace {

using orx::detail::FileIO;

// A stream over a new temporary file, removed again at the end.
class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkstemp overwrites the X characters in place, so this must be a writable array and path_
        // can be taken from it only after the call.
        char name[] = "/tmp/file_io_test_XXXXXX";
        const int descriptor = ::mkstemp(name);
        ASSERT_NE(descriptor, -1);
        path_ = name;
        stream_ = FileIO::Create();
        stream_->descriptor() = descriptor;
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at its assertion, and then no stream exists yet.
        if (stream_)
            stream_->Release();
        ::unlink(path_.c_str());
    }

    void WriteAll(const std::string& text)
    {
        std::uint32_t written = 0;
        ASSERT_EQ(stream_->Write(text.data(), static_cast<std::uint32_t>(text.size()), &written),
                  orx::sOk);
        ASSERT_EQ(written, text.size());
    }

    std::int64_t Position()
    {
        // Starts at -1 so that a call that stores nothing cannot pass for offset 0.
        std::int64_t position = -1;
        EXPECT_EQ(stream_->GetPosition(&position), orx::sOk);
        return position;
    }

    std::string path_;
    FileIO* stream_ = nullptr;
};

TEST_F(FileIOTest, WriteSeekReadAndSizes)
{
    WriteAll("hello world");
    std::uint64_t size = 0;
    ASSERT_EQ(stream_->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(Position(), 11);

    std::int64_t position = -1;
    ASSERT_EQ(stream_->Seek(orx::kSeekFromStart, 6, &position), orx::sOk);
    EXPECT_EQ(position, 6);
    char buffer[16] = {};
    std::uint32_t read = 0;
    ASSERT_EQ(stream_->Read(buffer, sizeof buffer, &read), orx::sOk);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(std::string(buffer, read), "world");

    ASSERT_EQ(stream_->Read(buffer, sizeof buffer, &read), orx::sOk);
    EXPECT_EQ(read, 0u);  // at the end

    // 11 - 5 = 6, the offset reached from the start above; 6 more back gives 0. The null pointer
    // shows that the new position is optional for Seek.
    ASSERT_EQ(stream_->Seek(orx::kSeekFromEnd, -5, &position), orx::sOk);
    EXPECT_EQ(position, 6);
    ASSERT_EQ(stream_->Seek(orx::kSeekFromCurrent, -6, nullptr), orx::sOk);
    EXPECT_EQ(Position(), 0);

    // The second size is 2^32, which cut to 32 bits would read back as 0. Extending a file this
    // way writes no data.
    ASSERT_EQ(stream_->SetSize(5), orx::sOk);
    ASSERT_EQ(stream_->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, 5u);
    ASSERT_EQ(stream_->SetSize(0x100000000ull), orx::sOk);  // past 4 GiB: 64-bit offsets
    ASSERT_EQ(stream_->GetSize(&size), orx::sOk);
    EXPECT_EQ(size, 0x100000000ull);
    EXPECT_EQ(stream_->Flush(), orx::sOk);
}

TEST_F(FileIOTest, AnUnknownOriginIsRefusedAndKeepsThePosition)
{
    WriteAll("abc");
    // 77 is a marker: a refused seek must leave the caller's variable alone as well as the real
    // offset, which is 3 after three bytes.
    std::int64_t position = 77;
    EXPECT_EQ(stream_->Seek(3, 0, &position), orx::eInvalidArg);
    EXPECT_EQ(position, 77);
    EXPECT_EQ(Position(), 3);
}

TEST_F(FileIOTest, SystemFailuresGiveTheMappedErrno)
{
    std::int64_t position = 0;
    EXPECT_EQ(stream_->Seek(orx::kSeekFromStart, -1, &position), orx::eInvalidArg);  // EINVAL
    // File offsets are signed 64-bit values, so all ones is -1, a negative length.
    EXPECT_EQ(stream_->SetSize(0xFFFFFFFFFFFFFFFFull), orx::eInvalidArg);

    FileIO* closed = FileIO::Create();
    char byte = 0;
    // The 9 shows that a failed read stores 0 instead of leaving the count untouched.
    std::uint32_t count = 9;
    EXPECT_EQ(closed->Read(&byte, 1, &count), orx::eInvalidHandle);  // EBADF on descriptor -1
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(closed->Write(&byte, 1, &count), orx::eInvalidHandle);
    std::uint64_t size = 0;
    EXPECT_EQ(closed->GetSize(&size), orx::eInvalidHandle);
    EXPECT_EQ(closed->Flush(), orx::eInvalidHandle);
    closed->Release();
}

TEST_F(FileIOTest, AFullDeviceIsReportedAsOutOfSpace)
{
    FileIO* full = FileIO::Create();
    // /dev/full can be opened for writing but fails each write with ENOSPC, so no disk has to be
    // filled.
    full->descriptor() = ::open("/dev/full", O_WRONLY);
    ASSERT_NE(full->descriptor(), -1);
    const char text[] = "data";
    std::uint32_t written = 9;
    EXPECT_EQ(full->Write(text, 4, &written), orx::eOutOfSpace);  // ENOSPC
    EXPECT_EQ(written, 0u);
    full->Release();
}

TEST_F(FileIOTest, NullOutPointersAreRefused)
{
    char byte = 0;
    EXPECT_EQ(stream_->Read(&byte, 1, nullptr), orx::eInvalidArg);
    std::uint32_t count = 0;
    EXPECT_EQ(stream_->Read(nullptr, 1, &count), orx::eInvalidArg);
    EXPECT_EQ(stream_->Write(nullptr, 1, &count), orx::eInvalidArg);
    EXPECT_EQ(stream_->Write(&byte, 1, nullptr), orx::eInvalidArg);
    EXPECT_EQ(stream_->GetPosition(nullptr), orx::eInvalidArg);
    EXPECT_EQ(stream_->GetSize(nullptr), orx::eInvalidArg);
    // With zero bytes wanted a null buffer is accepted, so the refusal depends on the size too.
    EXPECT_EQ(stream_->Read(nullptr, 0, &count), orx::sOk);
}

TEST_F(FileIOTest, QueryInterfaceAnswersIObjectAndIIO)
{
    void* out = nullptr;
    ASSERT_EQ(stream_->QueryInterface(0x0000000A, &out), orx::sOk);
    EXPECT_EQ(out, static_cast<orx::IIO*>(stream_));
    ASSERT_EQ(stream_->QueryInterface(0, &out), orx::sOk);
    // Each successful query added a reference: 1 from Create plus 2 makes 3, so the releases
    // return 2 and 1, leaving the last one to TearDown.
    EXPECT_EQ(stream_->Release(), 2u);
    EXPECT_EQ(stream_->Release(), 1u);
    // A non-null start value proves that a failed query clears the pointer.
    out = &out;
    EXPECT_EQ(stream_->QueryInterface(0xFCBEDE64, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(FileIOTest, TheLastReleaseClosesTheDescriptorAndUncountsTheStream)
{
    // Compared relatively, because the fixture's own stream is already counted.
    const std::int32_t before = orx::ModuleObjectCount.load();
    FileIO* stream = FileIO::Create();
    EXPECT_EQ(orx::ModuleObjectCount.load(), before + 1);
    const int descriptor = ::open(path_.c_str(), O_RDONLY);
    ASSERT_NE(descriptor, -1);
    stream->descriptor() = descriptor;
    stream->AddRef();
    EXPECT_EQ(stream->Release(), 1u);
    // F_GETFD succeeds only on an open descriptor, which makes it a probe that leaves the file
    // alone.
    EXPECT_NE(::fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(stream->Release(), 0u);
    errno = 0;
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);
}

}  // namespace
