/*
 * Checks FileIO::Open against real files in temporary directories that the tests make afresh.
 * Paths go in as UTF-16, and each outcome is judged by the returned code together with what is
 * then found on disk. One test also moves bytes through a FileIO stream, to see which access its
 * descriptor was opened with.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orx/file_io.h"
#include "temp_directory.h"

namespace {

using orx::detail::FileIO;
using orx_test::ReadFile;
using orx_test::TempDirectory;
using orx_test::Utf16Path;
using orx_test::WriteFile;

constexpr std::uint32_t kReadWrite = FileIO::kAccessRead | FileIO::kAccessWrite;

// What opening does to a file that exists (holding "old") and to one that does not.
struct DispositionCase {
    std::uint32_t disposition;
    orx::result_t on_existing;
    const char* content_after;  // of the existing file
    orx::result_t on_missing;
};

TEST(FileIOOpen, Dispositions)
{
    // The values 0 and 6 are refused with the same code whether or not the file exists, and the
    // refusal must leave "old" intact.
    const DispositionCase cases[] = {
        {FileIO::kCreateAlways, orx::sOk, "", orx::sOk},
        {FileIO::kCreateNew, orx::eAlreadyExists, "old", orx::sOk},
        {FileIO::kOpenAlways, orx::sOk, "old", orx::sOk},
        {FileIO::kOpenExisting, orx::sOk, "old", orx::eFileNotFound},
        {FileIO::kTruncateExisting, orx::sOk, "", orx::eFileNotFound},
        {0, orx::eInvalidArg, "old", orx::eInvalidArg},
        {6, orx::eInvalidArg, "old", orx::eInvalidArg},
    };
    for (const DispositionCase& c : cases) {
        SCOPED_TRACE(c.disposition);
        TempDirectory directory;
        const std::string existing = directory.File("existing");
        WriteFile(existing, "old");
        int descriptor = -1;
        EXPECT_EQ(FileIO::Open(descriptor, Utf16Path(existing), kReadWrite, c.disposition, 0),
                  c.on_existing);
        // Read while the descriptor is still open, so an expected empty file must have been
        // truncated by the open itself.
        EXPECT_EQ(ReadFile(existing), c.content_after);
        if (descriptor != -1)
            ::close(descriptor);
        // Forgets the closed number; if the second open is refused, the check below would
        // otherwise close it again.
        descriptor = -1;
        const std::string missing = directory.File("missing");
        EXPECT_EQ(FileIO::Open(descriptor, Utf16Path(missing), kReadWrite, c.disposition, 0),
                  c.on_missing);
        // The file must exist afterwards exactly when the open succeeded, so a refused open may
        // not leave an empty file behind.
        EXPECT_EQ(::access(missing.c_str(), F_OK) == 0, orx::Succeeded(c.on_missing));
        if (descriptor != -1)
            ::close(descriptor);
    }
}

TEST(FileIOOpen, CreatedFilesGetMode0660BeforeTheUmask)
{
    TempDirectory directory;
    const std::string path = directory.File("made");
    // The mask belongs to the whole process, so it is fixed here and put back afterwards. With it,
    // 0660 & ~0022 gives the expected 0640.
    const mode_t mask = ::umask(0022);
    int descriptor = -1;
    ASSERT_EQ(FileIO::Open(descriptor, Utf16Path(path), FileIO::kAccessWrite,
                           FileIO::kCreateNew, 0),
              orx::sOk);
    ::umask(mask);
    ::close(descriptor);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(FileIOOpen, AccessBitsChooseTheOpenMode)
{
    TempDirectory directory;
    const std::string path = directory.File("data");
    WriteFile(path, "abc");
    FileIO* stream = FileIO::Create();
    // Bits above the two low ones are ignored.
    ASSERT_EQ(FileIO::Open(stream->descriptor(), Utf16Path(path), 0x10001,
                           FileIO::kOpenExisting, 0),
              orx::sOk);
    char buffer[4] = {};
    std::uint32_t moved = 0;
    // The low bits of 0x10001 are 01, so reading works and the write below must fail.
    EXPECT_EQ(stream->Read(buffer, 3, &moved), orx::sOk);
    EXPECT_EQ(std::string(buffer, moved), "abc");
    EXPECT_NE(stream->Write("x", 1, &moved), orx::sOk);
    ASSERT_EQ(FileIO::Open(stream->descriptor(), Utf16Path(path), 0x10002,
                           FileIO::kOpenExisting, 0),
              orx::sOk);
    // The low bits of 0x10002 are 10, which turns the rights round: writing works and reading
    // fails.
    EXPECT_EQ(stream->Write("x", 1, &moved), orx::sOk);
    EXPECT_NE(stream->Read(buffer, 1, &moved), orx::sOk);
    stream->Release();
    // The second open starts at offset 0 and does not truncate, so "x" replaces only the "a" of
    // "abc".
    EXPECT_EQ(ReadFile(path), "xbc");
}

TEST(FileIOOpen, PathIsConvertedToUtf8)
{
    TempDirectory directory;
    orx::string_t path = Utf16Path(directory.File(""));
    // Three UTF-16 units: one for U+00E9 and a surrogate pair for U+1F600. In UTF-8 they become
    // two and four bytes, the name looked up below.
    path.append(u"\u00e9\U0001F600", 3);
    int descriptor = -1;
    ASSERT_EQ(FileIO::Open(descriptor, path, FileIO::kAccessWrite, FileIO::kCreateNew, 0),
              orx::sOk);
    ::close(descriptor);
    EXPECT_EQ(::access(directory.File("\xC3\xA9\xF0\x9F\x98\x80").c_str(), F_OK), 0);
}

}  // namespace
