/*
 * Tests CreateTempFile and CopyFile on real files in temporary folders. The program's own read
 * calls pass through a wrapper, which lets the copy tests count block reads and provoke short or
 * interrupted ones without a special file system. The script variables are global to the process,
 * so a test that sets them has to put them back before anything can end it early.
 */
#include "zafsdk/source/antiphishing/module_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>


#include "antiphishing_fixture.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx_test/scoped_environment.h"
#include "orx_test/temp_folder.h"

// The program's read calls (linked with --wrap=read): counted, and while a script is set,
// shortened to at most `short_read` bytes or interrupted once before the first byte.
namespace read_script {
std::atomic<int> block_reads{0};
std::atomic<std::size_t> short_read{0};
std::atomic<bool> interrupt_once{false};
}  // namespace read_script

// With --wrap=read the linker sends calls of read to __wrap_read, and __real_read is the name
// under which the real function stays reachable.
extern "C" ssize_t __real_read(int fd, void* buffer, std::size_t size);
extern "C" ssize_t __wrap_read(int fd, void* buffer, std::size_t size)
{
    // Only requests of exactly one copy block are counted, which leaves out reads of other sizes.
    // The count comes before the script, so an interrupted call counts as well.
    if (size == zafsdk::kCopyBlockSize)
        ++read_script::block_reads;
    // The exchange clears the flag while reading it, so one call fails with EINTR and the retry
    // goes through.
    if (read_script::interrupt_once.exchange(false)) {
        errno = EINTR;
        return -1;
    }
    // Zero means that there is no limit.
    if (const std::size_t most = read_script::short_read)
        size = std::min(size, most);
    return __real_read(fd, buffer, size);
}

namespace antiphishing_test {
namespace {

using zafsdk::CopyFile;
using zafsdk::CreateTempFile;

orx::string_t Utf16(const std::string& text)
{
    return qd_sdk::FromUtf8StdString(text);
}

// CreateTempFile takes the folder in `path` and replaces it there with the path of the new file.
// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::string Created(const char* prefix, const std::string& directory)
{
    orx::string_t path = Utf16(directory);
    EXPECT_EQ(CreateTempFile(Utf16(prefix), path), orx::sOk);
    return qd_sdk::ToUtf8String(path);
}

TEST(CreateTempFileTest, ANewEmptyFileOfTheFolderWithSixMoreCharacters)
{
    orx_test::TempFolder folder;
    const std::string first = Created("libheurap.so", folder.path());
    // A folder that already ends in a slash must not get a second one, or the length check below
    // would be off by one.
    const std::string second = Created("libheurap.so", folder.path() + "/");
    for (const std::string& path : {first, second}) {
        // 13 is the slash plus the 12 characters of "libheurap.so".
        ASSERT_EQ(path.compare(0, folder.path().size() + 13, folder.path() + "/libheurap.so"), 0)
            << path;
        EXPECT_EQ(path.size(), folder.path().size() + 1 + 12 + 6) << path;
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    EXPECT_NE(first, second);
}

TEST(CreateTempFileTest, WithoutAFolderTheEnvironmentOrTmpDecides)
{
    orx_test::TempFolder tmp;
    orx_test::TempFolder temp;
    struct Case {
        const char* tmp;
        const char* temp;
        std::string folder;
    };
    // TMP wins over TEMP, and /tmp is used when neither is set.
    for (const Case& c : {Case{tmp.path().c_str(), temp.path().c_str(), tmp.path()},
                          Case{nullptr, temp.path().c_str(), temp.path()},
                          Case{nullptr, nullptr, "/tmp"}}) {
        const orx_test::ScopedEnvironment tmp_variable("TMP", c.tmp);
        const orx_test::ScopedEnvironment temp_variable("TEMP", c.temp);
        const std::string path = Created("zafsdk-test-", "");
        EXPECT_EQ(path.compare(0, c.folder.size() + 13, c.folder + "/zafsdk-test-"), 0) << path;
        // Removing the file also proves that it exists, and it keeps the third case from leaving
        // one behind in /tmp.
        EXPECT_EQ(::unlink(path.c_str()), 0) << path;
    }
}

TEST(CreateTempFileTest, AMissingFolderGivesItsErrnoCode)
{
    orx_test::TempFolder folder;
    orx::string_t path = Utf16(folder.File("missing"));
    EXPECT_EQ(CreateTempFile(Utf16("x"), path), orx::eFileNotFound);
    // On failure the argument still holds the folder it came with.
    EXPECT_EQ(qd_sdk::ToUtf8String(path), folder.File("missing"));
}

TEST(CopyFileTest, CopiesEveryByteWhateverTheSize)
{
    orx_test::TempFolder folder;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32768},
                                   std::size_t{65536}, std::size_t{100001}}) {
        std::string bytes(size, '\0');
        // i * 7 alone repeats every 256 bytes and would look the same in each block. The i / 251
        // term shifts it: byte 0 is 0, while byte 32768 is 130, so a repeated or swapped block
        // shows up.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        const std::string source = folder.File("source");
        // Each size gets a destination of its own, because the copy below is asked to refuse an
        // existing one.
        const std::string copy = folder.File("copy" + std::to_string(size));
        WriteBytes(source, bytes);
        ASSERT_EQ(CopyFile(Utf16(source), Utf16(copy), true), orx::sOk) << size;
        EXPECT_EQ(ReadBytes(copy), bytes) << size;
    }
}

TEST(CopyFileTest, ReadsBlocksUntilOneFindsTheEnd)
{
    orx_test::TempFolder folder;
    // The counts fit blocks of 32768 bytes plus a last read that returns 0: 65536 bytes take two
    // full blocks and the empty read, and 65537 take one more read for the single byte left over.
    const std::pair<std::size_t, int> cases[] = {{0, 1}, {100, 2}, {65536, 3}, {65537, 4}};
    for (const auto& [size, reads] : cases) {
        WriteBytes(folder.File("source"), std::string(size, 'm'));
        // Reset after the source is written, so that only the reads of CopyFile are counted.
        read_script::block_reads = 0;
        ASSERT_EQ(CopyFile(Utf16(folder.File("source")), Utf16(folder.File("copy")), false),
                  orx::sOk);
        EXPECT_EQ(read_script::block_reads, reads) << size;
    }
}

// Reads that return less than asked for before the end, and an interrupted one, still give the
// whole file.
TEST(CopyFileTest, ShortAndInterruptedReadsStillCopyEverything)
{
    orx_test::TempFolder folder;
    std::string bytes(70000, '\0');
    // A period of 253 does not divide the 1000 bytes of a short read: byte 1000 is 241, not 0, so
    // a lost or repeated piece changes the content.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 253);
    WriteBytes(folder.File("source"), bytes);
    read_script::short_read = 1000;
    read_script::interrupt_once = true;
    const orx::result_t copied =
        CopyFile(Utf16(folder.File("source")), Utf16(folder.File("copy")), false);
    // The script is switched off before the result is asserted, since a failing ASSERT leaves the
    // test at once and would pass the script on to the tests after it.
    read_script::short_read = 0;
    read_script::interrupt_once = false;
    ASSERT_EQ(copied, orx::sOk);
    EXPECT_EQ(ReadBytes(folder.File("copy")), bytes);
}

TEST(CopyFileTest, AnExistingDestinationIsTruncatedOrRefused)
{
    orx_test::TempFolder folder;
    const std::string source = folder.File("source");
    const std::string copy = folder.File("copy");
    WriteBytes(source, "new");
    WriteBytes(copy, "an older and longer content");
    EXPECT_EQ(CopyFile(Utf16(source), Utf16(copy), true), orx::eAlreadyExists);
    EXPECT_EQ(ReadBytes(copy), "an older and longer content");
    ASSERT_EQ(CopyFile(Utf16(source), Utf16(copy), false), orx::sOk);
    // Had the old content not been truncated, its tail would still follow the three new bytes.
    EXPECT_EQ(ReadBytes(copy), "new");
}

TEST(CopyFileTest, ANewCopyKeepsThePermissionsWithoutSetIdBits)
{
    orx_test::TempFolder folder;
    const std::string source = folder.File("source");
    WriteBytes(source, "code");
    // 06755 is 0755 plus the set-user-ID and set-group-ID bits, which the copy must drop.
    ASSERT_EQ(::chmod(source.c_str(), 06755), 0);
    // The mask decides which bits a new file can get, so it is fixed for the copy; 022 takes
    // nothing from 0755. It belongs to the whole process and is put back before the first ASSERT.
    const mode_t old_mask = ::umask(022);
    const orx::result_t copied = CopyFile(Utf16(source), Utf16(folder.File("copy")), false);
    ::umask(old_mask);
    ASSERT_EQ(copied, orx::sOk);
    struct stat status {};
    ASSERT_EQ(::stat(folder.File("copy").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// The copy reads until the end of the file and then holds it to the size that the source has:
// a copy of another length (here a file whose content is not its size) is never a success.
TEST(CopyFileTest, ACopyOfAnotherSizeThanTheSourceFails)
{
    orx_test::TempFolder folder;
    EXPECT_EQ(CopyFile(Utf16("/proc/self/status"), Utf16(folder.File("copy")), false),
              orx::eMediaError);
}

TEST(CopyFileTest, AMissingSourceGivesItsErrnoCodeAndNoCopy)
{
    orx_test::TempFolder folder;
    EXPECT_EQ(CopyFile(Utf16(folder.File("missing")), Utf16(folder.File("copy")), false),
              orx::eFileNotFound);
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_NE(::access(folder.File("copy").c_str(), F_OK), 0);
}

TEST(CopyFileTest, ADirectorySourceFails)
{
    orx_test::TempFolder folder;
    // Linux lets a directory be opened for reading and fails the read with EISDIR, so the test
    // asks for a failure without naming its code.
    EXPECT_TRUE(orx::Failed(CopyFile(Utf16(folder.path()), Utf16(folder.File("copy")), false)));
}

}  // namespace
}  // namespace antiphishing_test
