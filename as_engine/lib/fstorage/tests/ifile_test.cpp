/*
 * Exercises two file classes and a memory-block class through both the ifile_* functions and
 * direct method calls. The fixture supplies a temporary folder and a counting allocator to each
 * test. Tests of heap-made objects pair ifile_new_* with ifile_delete on the same allocator, and
 * several then expect zero live blocks. The expectations also pin return conventions that differ
 * by call, such as an errno from Open but -1 from Read or Write.
 */
#include "fstorage/ifile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "orx_test/temp_folder.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/test_allocator.h"

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement; the bytes
// are in the file before a test opens it.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// True when another descriptor of the file can take an exclusive flock now.
bool FlockIsFree(const std::string& path)
{
    // A flock belongs to the open file description, so a second open conflicts with the first even
    // inside one process. Duplicating the tested descriptor would share its lock and prove
    // nothing.
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB turns a held lock into an immediate failure instead of a hang. When the probe does
    // get the lock, closing its descriptor gives it back.
    const bool free = ::flock(other, LOCK_EX | LOCK_NB) == 0;
    ::close(other);
    return free;
}

class IFileTest : public ::testing::Test {
protected:
    orx_test::TempFolder folder;
    zaf_test::TestAllocator allocator;
};

// Closing and deleting are separate steps: after ifile_close the object still exists and can be
// asked whether it is open, and ifile_delete returns its memory.
TEST_F(IFileTest, ExclusiveOpenHoldsAFlockUntilClose)
{
    const std::string path = folder.File("locked");
    SimpleFile* file = ifile_new_simple(allocator.get());
    ASSERT_EQ(ifile_open(file, path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644), 0);
    EXPECT_FALSE(FlockIsFree(path));
    EXPECT_EQ(ifile_close(file), 0);
    EXPECT_TRUE(FlockIsFree(path));
    EXPECT_FALSE(ifile_is_open(file));
    ifile_delete(allocator.get(), file);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

// No ifile_close comes first here, so deletion itself has to release the descriptor and, with it,
// the lock.
TEST_F(IFileTest, DeletingAnOpenFileClosesItAndDropsItsLock)
{
    const std::string path = folder.File("locked");
    SimpleFile* file = ifile_new_simple(allocator.get());
    ASSERT_EQ(ifile_open(file, path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644), 0);
    ifile_delete(allocator.get(), file);
    EXPECT_TRUE(FlockIsFree(path));
}

TEST_F(IFileTest, OpenFailureReturnsTheErrno)
{
    SimpleFile file;
    // Open hands back the positive errno itself, not -1, and a file that never opened counts as
    // empty.
    EXPECT_EQ(file.Open(folder.File("missing").c_str(), O_RDONLY, 0), ENOENT);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.IsEmpty());
}

TEST_F(IFileTest, ReadOfAShortFileReturnsItsLength)
{
    const std::string path = folder.File("short");
    WriteBytes(path, "0123456789");
    SimpleFile file;
    ASSERT_EQ(file.Open(path.c_str(), O_RDONLY, 0), 0);
    // The zero fill ends the string after the ten bytes read, as Read is only expected to store
    // the data.
    char buffer[64] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer), "0123456789");
    // At the end of the file a read gives 0, which keeps it apart from the -1 of a failure.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(file.IsEmpty());
}

TEST_F(IFileTest, WriteFailureIsLoggedAndReturnsMinusOne)
{
    const std::string path = folder.File("read-only");
    WriteBytes(path, "x");
    SimpleFile file;
    // A read-only descriptor makes the later write fail with EBADF without needing a full disk or
    // special permissions.
    ASSERT_EQ(file.Open(path.c_str(), O_RDONLY, 0), 0);
    zaf_test::LogCapture log;
    EXPECT_EQ(file.Write("abc", 3), -1);
    // The message text comes from strerror because it depends on the C library and locale; the
    // number 9 is EBADF on Linux.
    const std::string expected =
        std::string("Error during file writing. Details: (") + std::strerror(EBADF) + ") (errno=9)";
    EXPECT_TRUE(log.Contains(expected));
    // Writing zero bytes succeeds even on this descriptor, which refuses real writes.
    EXPECT_EQ(file.Write("abc", 0), 0);
}

TEST_F(IFileTest, PositionedTransfersLeaveThePositionAlone)
{
    const std::string path = folder.File("positioned");
    SimpleFile file;
    ASSERT_EQ(file.Open(path.c_str(), O_RDWR | O_CREAT, 0644), 0);
    // Writing four bytes at offset 4 of an empty file makes it 8 bytes long, with a gap of zeros
    // in front. The position must still be 0 afterwards.
    EXPECT_EQ(file.WriteAt(4, "tail", 4), 4);
    EXPECT_EQ(file.Seek(0, SEEK_CUR), 0);
    char buffer[4] = {};
    EXPECT_EQ(file.ReadAt(4, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "tail");
    // Cutting the 8-byte file to 2 is confirmed by seeking to its end.
    EXPECT_EQ(file.Truncate(2), 0);
    EXPECT_EQ(file.Seek(0, SEEK_END), 2);
}

// A file that exactly fills its page is expected to map one page more: with 4096-byte pages, 4096
// bytes of content give a map length of 8192.
TEST_F(IFileTest, MapOfAWholePageFileTakesOnePageMore)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::string path = folder.File("page");
    std::string content(static_cast<std::size_t>(page), '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    WriteBytes(path, content);

    MemMapFile* file = ifile_new_mem_map(allocator.get());
    ASSERT_EQ(ifile_open(file, path.c_str(), O_RDONLY, 0600), 0);
    ASSERT_NE(file->GetMap(), nullptr);
    EXPECT_EQ(file->map_length(), 2 * static_cast<std::uint32_t>(page));
    void* pointer = nullptr;
    EXPECT_EQ(ifile_seek_ptr(file, 100, SEEK_SET, &pointer), 100);
    EXPECT_EQ(pointer, static_cast<std::uint8_t*>(file->GetMap()) + 100);
    // The fill pattern stores i * 7 modulo 256, so offset 100 holds 700 - 512 = 188.
    EXPECT_EQ(*static_cast<std::uint8_t*>(pointer), static_cast<std::uint8_t>(100 * 7));
    // The same size again keeps the mapping.
    void* map = file->GetMap();
    EXPECT_EQ(file->Map(0), map);
    ifile_delete(allocator.get(), file);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST_F(IFileTest, MemMapFileWithoutADescriptorWorksInMemory)
{
    MemMapFile file;
    // Starting from a non-null pointer shows that the failing SeekPtr really writes null.
    void* pointer = &file;
    EXPECT_EQ(file.SeekPtr(0, SEEK_SET, &pointer), -1);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(file.Read(&pointer, 1), -1);
    EXPECT_TRUE(file.IsEmpty());

    // A copied block alone makes the object open, though it has no descriptor.
    ASSERT_NE(file.MapCopy("abcdef", 6), nullptr);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.IsEmpty());
    char buffer[8] = {};
    // Two before the end of six bytes is position 4, so a request for 8 bytes yields only the last
    // two.
    EXPECT_EQ(file.Seek(-2, SEEK_END), 4);
    EXPECT_EQ(file.Read(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer), "ef");
    EXPECT_EQ(file.Seek(1, SEEK_SET), 1);
    // The write replaces bytes 1 to 3 in place, turning "abcdef" into "aXYZef".
    EXPECT_EQ(file.Write("XYZ", 3), 3);
    EXPECT_EQ(file.SeekPtr(0, SEEK_SET, &pointer), 0);
    EXPECT_EQ(std::string(static_cast<char*>(pointer), 6), "aXYZef");
    EXPECT_EQ(file.Seek(0, 7), -1);
    file.Unmap();
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(IFileTest, MemBufferTransfersStopAtTheBlockEnd)
{
    char block[10] = {};
    MemBuffer* buffer = ifile_new_mem_buffer(allocator.get(), block, sizeof block);
    EXPECT_TRUE(ifile_is_open(buffer));
    EXPECT_EQ(ifile_seek(buffer, 8, SEEK_SET), 8);
    // From position 8 of a 10-byte block only two of the five bytes fit; the short count reports
    // that and nothing lands past the block.
    EXPECT_EQ(ifile_write(buffer, "12345", 5), 2);
    EXPECT_EQ(std::string(block + 8, 2), "12");
    char out[4] = {};
    EXPECT_EQ(ifile_read(buffer, out, 4), 0);
    // A position beyond the end is accepted, but it has no bytes: reads give 0 and the pointer
    // form returns 20 with a null pointer.
    EXPECT_EQ(ifile_seek(buffer, 20, SEEK_SET), 20);
    EXPECT_EQ(ifile_read(buffer, out, 4), 0);
    void* pointer = &out;
    EXPECT_EQ(ifile_seek_ptr(buffer, 20, SEEK_SET, &pointer), 20);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(ifile_seek_ptr(buffer, 9, SEEK_SET, &pointer), 9);
    EXPECT_EQ(pointer, block + 9);
    // Before the start there is no position.
    EXPECT_EQ(ifile_seek(buffer, -1, SEEK_SET), -1);
    // The refused seek left the position at 9, where the last successful one put it.
    EXPECT_EQ(ifile_seek(buffer, 0, SEEK_CUR), 9);
    EXPECT_EQ(ifile_read_at(buffer, 0, out, 1), -1);
    EXPECT_EQ(ifile_sync(buffer), 1);
    // The block lives on the stack, so deleting the buffer may release only the object made by the
    // allocator.
    ifile_delete(allocator.get(), buffer);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST_F(IFileTest, MemBufferTruncateZeroFillsInsideTheBlockOnly)
{
    char block[10];
    std::memset(block, 'x', sizeof block);
    MemBuffer buffer(allocator.get(), block, sizeof block);
    // Here 0 means refused and 1 means done, unlike SimpleFile, whose Truncate returns 0 on
    // success. Sizes 11 and -1 lie outside the 10-byte block and must leave it untouched.
    EXPECT_EQ(buffer.Truncate(11), 0);
    EXPECT_EQ(buffer.Truncate(-1), 0);
    EXPECT_EQ(std::string(block, 10), std::string(10, 'x'));
    EXPECT_EQ(buffer.Truncate(0), 1);
    EXPECT_EQ(std::string(block, 10), std::string(10, '\0'));
}

TEST_F(IFileTest, MemBufferWithoutABlockIsClosedAndEmpty)
{
    // The size of 10 counts for nothing without a block: writing fails with -1, while reading just
    // finds no data.
    MemBuffer buffer(allocator.get(), nullptr, 10);
    EXPECT_FALSE(buffer.IsOpen());
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.Write("a", 1), -1);
    char out[1];
    EXPECT_EQ(buffer.Read(out, 1), 0);
}

TEST_F(IFileTest, CreationWithoutMemoryThrows)
{
    allocator.FailAfter(0);
    char block[1];
    // Turns the outcome into a number, with 0 for a call that did not throw. Only
    // ZAFErrorException is caught, so another exception type still fails the test.
    const auto code = [](auto make) {
        try {
            make();
        } catch (const ZAFErrorException& error) {
            return error.code();
        }
        return 0;
    };
    EXPECT_EQ(code([&] { ifile_new_simple(allocator.get()); }), ZAF_ERROR_NO_MEMORY);
    EXPECT_EQ(code([&] { ifile_new_mem_map(allocator.get()); }), ZAF_ERROR_NO_MEMORY);
    EXPECT_EQ(code([&] { ifile_new_mem_buffer(allocator.get(), block, 1); }), ZAF_ERROR_NO_MEMORY);
}

TEST_F(IFileTest, AttachAdoptsADescriptor)
{
    SimpleFile file;
    EXPECT_EQ(file.Attach(-1), -1);
    const int descriptor = ::open(folder.File("attached").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(file.Attach(descriptor), 0);
    EXPECT_EQ(file.descriptor(), descriptor);
    SimpleFile other;
    // Ownership moves: the descriptor number stays the same, and the source ends up closed so that
    // two objects do not hold it.
    other.TakeFrom(file);
    EXPECT_EQ(other.descriptor(), descriptor);
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
