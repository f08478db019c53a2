/*
 * Checks the file, directory, conversion and locale helpers of qd_sdk against real files in
 * temporary folders. Calls to read pass through a wrapper steered by one shared script object: a
 * test fills in the script, calls the reader, and the FileUtilities fixture resets the script
 * afterwards. Failures are checked by catching the exception and comparing its source name, throw
 * line, result code and message, so moving a throw statement in the helpers means updating the
 * numbers here. Umask and locale belong to the whole process, so the tests that change them put
 * them back.
 */
#include "oem/helpers/qd_sdk/utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx_test/temp_folder.h"

// The program's read calls go through here (linked with --wrap=read), so that a test can make
// the system deliver a file in small pieces, be interrupted, end early or fail.
extern "C" ssize_t __real_read(int descriptor, void* buffer, size_t size);

namespace {

// Shared by the read wrapper and the test bodies. With the defaults a read passes through
// unchanged and is only counted. The members are atomic one by one, not as a group, so a test
// should set them up before it starts the call under test.
struct ReadScript {
    // Bytes one call delivers at most (0: as many as asked).
    std::atomic<size_t> piece{0};
    // Calls that fail with EINTR before any data.
    std::atomic<int> interruptions{0};
    // After this many bytes every call reports the end of the file (-1: never).
    std::atomic<long> end_after{-1};
    // Non-zero: every call fails with this errno.
    std::atomic<int> error{0};
    // Bytes really handed out since the last Reset; the wrapper subtracts this from end_after to
    // find how much may still be delivered.
    std::atomic<long> delivered{0};
    // Counts each entry into the wrapper, failed calls included, so zero shows that no read was
    // attempted.
    std::atomic<int> calls{0};

    // Atomics cannot be copied, so the fields are assigned one by one. A new field has to be added
    // here too, or its value carries over into the next test.
    void Reset()
    {
        piece = 0;
        interruptions = 0;
        end_after = -1;
        error = 0;
        delivered = 0;
        calls = 0;
    }
};

// One instance for the process: the wrapper must keep the signature of read, so it has no
// parameter through which a test could pass its settings.
ReadScript read_script;

}  // namespace

// With --wrap=read the linker sends calls of read here and binds __real_read to the system's
// function. The order of the checks matters: a permanent error wins over pending interruptions,
// and both come before the limits on size, so a scripted failure consumes no data from the file.
extern "C" ssize_t __wrap_read(int descriptor, void* buffer, size_t size)
{
    ++read_script.calls;
    if (read_script.error != 0) {
        errno = read_script.error;
        return -1;
    }
    // Each interruption uses up one count: with interruptions = 2 the third call is the first to
    // reach the data.
    if (read_script.interruptions > 0) {
        --read_script.interruptions;
        errno = EINTR;
        return -1;
    }
    // Shortening the request, not the answer, leaves the file offset right behind the delivered
    // bytes, so the next call continues without a gap.
    if (read_script.piece != 0 && size > read_script.piece)
        size = read_script.piece;
    const long end_after = read_script.end_after;
    if (end_after >= 0) {
        // With piece = 4 and end_after = 6 the calls deliver 4 bytes, then 2 because 6 - 4 are
        // left, then 0 as the end of the file.
        const long left = end_after - read_script.delivered;
        if (left <= 0)
            return 0;
        if (size > static_cast<size_t>(left))
            size = static_cast<size_t>(left);
    }
    const ssize_t got = __real_read(descriptor, buffer, size);
    // Only real data is added; counting the -1 of a failed call would move the simulated end.
    if (got > 0)
        read_script.delivered += got;
    return got;
}

namespace {

// stat follows symbolic links, so a link to a directory counts as a directory, and a missing path
// gives false.
bool IsDirectory(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The fixture has the same name as the function under test, so the tests must write
// qd_sdk::CreateDirectory to reach the function. Each test works below a new root directory that
// is removed with its content.
class CreateDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset and an empty TMPDIR both fall back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sdk_utils_XXXXXX";
        // mkdtemp writes the unique name over the six X characters, so it needs a writable buffer,
        // and pattern holds the real path only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    // Expects CreateDirectory of `path` to throw the creation failure with `result`.
    void ExpectCreationFailure(const std::string& path, orx::result_t result)
    {
        try {
            qd_sdk::CreateDirectory(path);
            // Reached only if nothing was thrown. ADD_FAILURE records the failure without leaving
            // the function, and an exception of another type passes through to the test framework.
            ADD_FAILURE() << "expected " << path << " to be refused";
        } catch (const orx::CheckResultFailedException& e) {
            EXPECT_STREQ(e.GetFile(), "utils");
            EXPECT_EQ(e.GetLine(), 36);
            EXPECT_EQ(e.GetResult(), result);
            EXPECT_EQ(qd_sdk::ToUtf8String(e.GetMessage()),
                      "Error creating directory '" + path + "'");
        }
    }

    std::string root_;
};

TEST_F(CreateDirectory, MakesTheFolderAndItsParents)
{
    // Neither work nor updater exists yet, so both functions have to create the levels in between
    // as well.
    qd_sdk::CreateDirectory(Path("work/_zafsdk"));
    EXPECT_TRUE(IsDirectory(Path("work/_zafsdk")));
    qd_sdk::CreateDirectoryRecursive(qd_sdk::FromUtf8(Path("updater/zafsdk6/backup").c_str()));
    EXPECT_TRUE(IsDirectory(Path("updater/zafsdk6/backup")));
}

TEST_F(CreateDirectory, AcceptsAnExistingDirectoryOrALinkToOne)
{
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(Path("dir").c_str(), Path("link").c_str()), 0);
    EXPECT_NO_THROW(qd_sdk::CreateDirectory(Path("dir")));
    EXPECT_NO_THROW(qd_sdk::CreateDirectory(Path("link")));
}

// A file or a dangling link where the directory should be is not a directory: the caller would
// fail later in an unrelated place.
TEST_F(CreateDirectory, RefusesAFileInTheWay)
{
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the first check.
    std::ofstream(Path("file")) << "x";
    // symlink does not look at its target, so the link may point to a name that was never created.
    ASSERT_EQ(::symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
    ExpectCreationFailure(Path("file"), orx::eInvalidPathName);
    ExpectCreationFailure(Path("dangling"), orx::eInvalidPathName);
    // Here the file stands in the place of a parent, not of the last component, and the same
    // result is expected.
    ExpectCreationFailure(Path("file/sub"), orx::eInvalidPathName);
    // A refusal must not cost the file that is in the way: its one byte has to be there after the
    // attempts.
    std::ifstream kept(Path("file"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");
}

TEST_F(CreateDirectory, ReportsTheSystemsRefusal)
{
    // Common Linux file systems limit one name to 255 bytes, so the system refuses 300 characters,
    // and that refusal is expected as eInvalidSize.
    ExpectCreationFailure(Path(std::string(300, 'n')), orx::eInvalidSize);
}

TEST_F(CreateDirectory, TheMessageKeepsANonAsciiPath)
{
    // C3 A9 is one character in UTF-8. The message is compared after its conversion back to UTF-8,
    // so a lossy step on the way would change the text.
    const std::string file = Path("caf\xC3\xA9");
    std::ofstream(file) << "x";
    ExpectCreationFailure(file, orx::eInvalidPathName);
}

TEST_F(CreateDirectory, AMalformedPathFailsInTheConversion)
{
    try {
        // The byte F8 never occurs in valid UTF-8, so the exception has to name to_string as its
        // source, not utils.
        qd_sdk::CreateDirectory(Path("bad\xF8"));
        ADD_FAILURE() << "expected a conversion failure";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "to_string");
        EXPECT_EQ(e.GetResult(), orx::eInvalidArg);
    }
}

}  // namespace

namespace {

orx::string_t PathUtf16(const std::string& path) { return qd_sdk::FromUtf8StdString(path); }

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as given, and the temporary stream closes at once, so a read
    // that follows sees them all.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string FileBytes(const std::string& path)
{
    // A file that cannot be opened also gives an empty string, so an empty result alone does not
    // prove that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Descriptors the process has open, to see that nothing is left behind.
int OpenDescriptors()
{
    // The count includes the entries "." and ".." and the descriptor of this directory stream, so
    // it has meaning only when compared with another count taken the same way.
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (::readdir(dir))
        ++count;
    ::closedir(dir);
    return count;
}

class FileUtilities : public ::testing::Test {
protected:
    // The script outlives the fixture, so it is cleared after each test, failed or not; otherwise
    // a scripted error would hit the reads of later tests.
    void TearDown() override { read_script.Reset(); }

    std::string File(const std::string& name) const { return folder_.File(name); }

    orx_test::TempFolder folder_;
};

struct OpenCase {
    const char* name;
    const char* path;  // below the folder; "" is the empty path itself
    // Bit 1 asks for reading and bit 2 for writing, so 3 asks for both.
    std::uint32_t access;
    // 1 creates always, 2 creates only a new file, 3 opens or creates, 4 opens an existing file
    // and 5 truncates an existing file.
    std::uint32_t disposition;
    orx::result_t result;
    // The descriptor left after a failure: -1, or untouched (kPreset).
    int failed_descriptor;
};

// Differs from -1, so a descriptor the helper left alone can be told from one it has set to the
// failure value.
constexpr int kPreset = 1234;

TEST_F(FileUtilities, OpenPosixFileRefusals)
{
    WriteBytes(File("existing"), "x");
    // An invalid disposition is expected to leave the caller's descriptor as it was, while the
    // other refusals set it to -1. A missing parent and a regular file used as a parent give
    // different results.
    const OpenCase cases[] = {
        {"create new on an existing file", "existing", 3, 2, orx::eAlreadyExists, -1},
        {"open existing on a missing file", "missing", 1, 4, orx::eFileNotFound, -1},
        {"truncate existing on a missing file", "missing", 2, 5, orx::eFileNotFound, -1},
        {"below a missing directory", "nodir/file", 3, 3, orx::eFileNotFound, -1},
        {"below a regular file", "existing/file", 3, 1, orx::ePathNotFound, -1},
        {"disposition 6", "existing", 1, 6, orx::eInvalidArg, kPreset},
        {"disposition 0", "existing", 1, 0, orx::eInvalidArg, kPreset},
        {"empty path", "", 1, 4, orx::ePlatformError, -1},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty entry has to bypass File, so that the helper receives a path without any
        // characters.
        const std::string path = *c.path ? File(c.path) : std::string();
        int descriptor = kPreset;
        EXPECT_EQ(qd_sdk::OpenPosixFile(descriptor, PathUtf16(path), c.access, c.disposition, 0),
                  c.result);
        EXPECT_EQ(descriptor, c.failed_descriptor);
    }
    // Dispositions 1 and 2 were aimed below and at this file, so a helper that truncated before
    // refusing would have lost the byte.
    EXPECT_EQ(FileBytes(File("existing")), "x") << "no refusal touched the file";
    EXPECT_FALSE(std::filesystem::exists(File("missing")));
}

TEST_F(FileUtilities, OpenPosixFileDispositions)
{
    struct Case {
        const char* name;
        std::uint32_t disposition;
        bool existed;
        const char* content_after;
    };
    const Case cases[] = {
        {"create always on a missing file", 1, false, ""},
        {"create always truncates", 1, true, ""},
        {"create new", 2, false, ""},
        {"open always keeps the content", 3, true, "old"},
        {"open always creates", 3, false, ""},
        {"open existing", 4, true, "old"},
        {"truncate existing", 5, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File("file");
        // The cases share one file name, so each starts by removing what the case before left. A
        // missing file is no error for remove.
        std::filesystem::remove(path);
        if (c.existed)
            WriteBytes(path, "old");
        int descriptor = -1;
        ASSERT_EQ(qd_sdk::OpenPosixFile(descriptor, PathUtf16(path), 3, c.disposition, 0),
                  orx::sOk);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
        EXPECT_EQ(FileBytes(path), c.content_after);
    }
}

TEST_F(FileUtilities, OpenPosixFileAccessBits)
{
    WriteBytes(File("file"), "x");
    // Only the two low bits choose the mode: 4 behaves like 0 and 6 like 2, and an access of 0
    // still opens for reading.
    const std::pair<std::uint32_t, int> cases[] = {
        {0, O_RDONLY}, {1, O_RDONLY}, {2, O_WRONLY}, {3, O_RDWR}, {4, O_RDONLY}, {6, O_WRONLY},
    };
    for (const auto& [access, mode] : cases) {
        int descriptor = -1;
        ASSERT_EQ(qd_sdk::OpenPosixFile(descriptor, PathUtf16(File("file")), access, 4, 0),
                  orx::sOk);
        // F_GETFL returns status flags along with the access mode; O_ACCMODE keeps the mode alone.
        EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_ACCMODE, mode) << "access " << access;
        ::close(descriptor);
    }
}

TEST_F(FileUtilities, CreatedFilesGet0660BeforeTheUmask)
{
    // umask can be read only by setting it, so the old mask is taken here and put back at the end.
    const mode_t saved = ::umask(0);
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        ::umask(mask);
        // These three dispositions create a missing file. The file is removed before each open,
        // since an existing one would keep its old mode.
        for (const std::uint32_t disposition : {1u, 2u, 3u}) {
            const std::string path = File("created");
            std::filesystem::remove(path);
            int descriptor = -1;
            ASSERT_EQ(qd_sdk::OpenPosixFile(descriptor, PathUtf16(path), 2, disposition, 0),
                      orx::sOk);
            ::close(descriptor);
            struct stat status;
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            // A umask of 022 gives 0660 & ~022 = 0640, and 077 gives 0600.
            EXPECT_EQ(status.st_mode & 0777, 0660 & ~mask)
                << "disposition " << disposition << ", umask " << std::oct << mask;
        }
    }
    ::umask(saved);
}

TEST_F(FileUtilities, ReadFileGivesTheBytes)
{
    // The explicit length of 6 keeps the embedded zero, which would otherwise end the string after
    // "a". The other bytes would reveal a text or line-end conversion.
    const std::string bytes("a\0\xFF\r\nz", 6);
    const std::string path = File("caf\xC3\xA9.msg");
    WriteBytes(path, bytes);
    std::vector<unsigned char> content;
    qd_sdk::ReadFile(PathUtf16(path), content);
    EXPECT_EQ(std::string(content.begin(), content.end()), bytes);
    EXPECT_EQ(qd_sdk::ReadFileToString(PathUtf16(path)), bytes);

    // A vector longer than the file has to shrink to 6 bytes, so that no old values stay behind
    // the content.
    std::vector<unsigned char> longer(100, 7);
    qd_sdk::ReadFile(PathUtf16(path), longer);
    EXPECT_EQ(std::string(longer.begin(), longer.end()), bytes) << "exactly the file's bytes";
}

TEST_F(FileUtilities, AnEmptyFileIsNotRead)
{
    WriteBytes(File("empty"), "");
    std::vector<unsigned char> content = {1, 2, 3};
    // A read would now fail, so the call can succeed only by returning before it. For an empty
    // file the caller's vector keeps its old values; it is not cleared.
    read_script.error = EIO;
    qd_sdk::ReadFile(PathUtf16(File("empty")), content);
    EXPECT_EQ(read_script.calls, 0);
    EXPECT_EQ(content, (std::vector<unsigned char>{1, 2, 3}));
    // With the error gone, the check below covers only the empty result of the string version, not
    // whether it reads.
    read_script.error = 0;
    EXPECT_EQ(qd_sdk::ReadFileToString(PathUtf16(File("empty"))), "");
}

// Expects ReadFile of `path` to throw CheckResultFailedException at `line`.
void ExpectReadFailure(const std::string& path, std::int32_t line, orx::result_t result,
                       const std::string& message)
{
    std::vector<unsigned char> content;
    try {
        qd_sdk::ReadFile(PathUtf16(path), content);
        ADD_FAILURE() << "expected " << path << " to fail";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "oem/helpers/qd_sdk/utils");
        // The line tells the stages apart: one value belongs to a failed open, another to a failed
        // or short read.
        EXPECT_EQ(e.GetLine(), line);
        EXPECT_EQ(e.GetResult(), result);
        EXPECT_EQ(qd_sdk::ToUtf8String(e.GetMessage()), message);
    }
}

TEST_F(FileUtilities, ReadFileFailures)
{
    // Counted before the first failure, so a descriptor left open on one of the paths below shows
    // as a higher count at the end.
    const int descriptors = OpenDescriptors();
    ExpectReadFailure(File("missing"), 45, orx::eFileNotFound,
                      "error opening file: '" + File("missing") + "'");
    ExpectReadFailure("", 45, orx::ePlatformError, "error opening file: ''");
    ASSERT_EQ(::mkdir(File("dir").c_str(), 0700), 0);
    // A directory can be opened for reading, but read refuses it, so the failure is expected at
    // the read stage and with no message of its own.
    ExpectReadFailure(File("dir"), 56, orx::ePlatformError, "");

    WriteBytes(File("file"), "content");
    // The open still succeeds and only the read fails, which exercises the closing of the file
    // after an error.
    read_script.error = EBADF;
    ExpectReadFailure(File("file"), 56, orx::eInvalidHandle, "");
    EXPECT_EQ(OpenDescriptors(), descriptors) << "every path closes the file";
}

TEST_F(FileUtilities, AFileOf2GiBIsTooLarge)
{
    const std::string path = File("sparse");
    const int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(descriptor, 0);
    // ftruncate extends the file without writing data, so the size costs hardly any space where
    // sparse files are supported. 1 << 31 is 2147483648, one more than a signed 32-bit number
    // holds, so the shift is done in off_t.
    ASSERT_EQ(::ftruncate(descriptor, off_t{1} << 31), 0);
    ::close(descriptor);
    std::vector<unsigned char> content;
    try {
        qd_sdk::ReadFile(PathUtf16(path), content);
        ADD_FAILURE() << "expected the size to be refused";
    } catch (const orx::CheckFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "oem/helpers/qd_sdk/utils");
        EXPECT_EQ(e.GetLine(), 51);
        EXPECT_EQ(qd_sdk::ToUtf8String(e.GetMessage()), "file '" + path + "' is too large");
    }
    EXPECT_TRUE(content.empty()) << "nothing allocated for it";
}

// The system may deliver a file in pieces and interrupt a read: the content still arrives whole.
TEST_F(FileUtilities, ReadFileGoesOnUntilTheSizeIsIn)
{
    std::string bytes;
    // The low byte of i * 7 repeats only after 256 steps, so a lost, doubled or swapped piece of 3
    // bytes would change the result.
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    WriteBytes(File("file"), bytes);
    read_script.piece = 3;
    read_script.interruptions = 2;
    EXPECT_EQ(qd_sdk::ReadFileToString(PathUtf16(File("file"))), bytes);
    // 1000 bytes in pieces of 3 take 334 calls, plus the 2 interrupted ones, so a count above 300
    // proves that the script took effect.
    EXPECT_GT(read_script.calls, 300);
}

// A file that ends before the size it had when opened (it shrank meanwhile) is a failure, not
// content with zeros in place of its tail.
TEST_F(FileUtilities, AFileThatEndsEarlyFails)
{
    WriteBytes(File("file"), "0123456789");
    // The file keeps its 10 bytes on disk; only the wrapper ends it after 6, as if it had shrunk
    // between the size check and the reads.
    read_script.piece = 4;
    read_script.end_after = 6;
    ExpectReadFailure(File("file"), 56, orx::eMediaError,
                      "file '" + File("file") + "' ended before its size was read");
}

TEST(SmallConversions, ToHex)
{
    // 00 and 10 show that each byte gives two digits, leading zero included, in lower case.
    EXPECT_EQ(qd_sdk::ToHex(std::vector<unsigned char>{0x00, 0xAB, 0x10}), "00ab10");
    EXPECT_EQ(qd_sdk::ToHex(std::vector<unsigned char>{}), "");
    const unsigned char all_nibbles[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xCD, 0xEF, 0xFF};
    EXPECT_EQ(qd_sdk::ToHex(all_nibbles, sizeof(all_nibbles)), "0123456789cdefff");
}

TEST(SmallConversions, ErrorCodeToString)
{
    // Unlike ToHex, this drops leading zeros. The code with all bits set has to print as eight
    // digits, not as a negative number.
    const std::pair<orx::result_t, const char*> cases[] = {
        {orx::eInvalidArg, "0x80000046"}, {5, "0x5"}, {0, "0x0"},
        {static_cast<orx::result_t>(0xFFFFFFFFu), "0xffffffff"}, {0x1000, "0x1000"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(qd_sdk::ErrorCodeToString(code), text);
}

TEST(SmallConversions, StringEraseAll)
{
    struct Case {
        std::string text;
        const char* set;
        std::string result;
    };
    // The set is a list of single characters, not a substring: ";\r\n" removes the lone semicolon
    // from "a;b". Case matters, an empty set removes nothing, and a zero byte does not end the
    // text.
    const Case cases[] = {
        {"a\r\n\r\nb", "\r\n", "ab"},
        {"a;b", ";\r\n", "ab"},
        {"\rlone\ncr\r", "\r\n", "lonecr"},
        {"mail@example.org", "\r\n", "mail@example.org"},
        {"a;b", "", "a;b"},
        {"", "\r\n", ""},
        {"A;a", "a", "A;"},
        {std::string("a\0b", 3), ";", std::string("a\0b", 3)},
        {";;;", ";", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qd_sdk::string_erase_all(c.text, c.set), c.result) << c.text;
}

TEST(SmallConversions, CurrentExceptionToText)
{
    // CurrentExceptionToText needs an exception that is being handled, so it is called inside the
    // catch block.
    const auto text_of = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return qd_sdk::CurrentExceptionToText();
        }
        return std::string("nothing thrown");
    };
    // A framework exception gives its type, message, result code and throw site; a standard one
    // gives only its what() text, and any other type a fixed phrase.
    EXPECT_EQ(text_of([] {
                  throw orx::CheckResultFailedException("utils", 45, orx::eFileNotFound)
                      << "error opening file: 'x'";
              }),
              "CheckResultFailedException - error opening file: 'x': 0x80010102 (" +
                  qd_sdk::ToUtf8String(orx::ResultCodeToString(orx::eFileNotFound)) +
                  "). At utils(45) ");
    EXPECT_EQ(text_of([] { throw std::runtime_error("boom"); }), "boom");
    EXPECT_EQ(text_of([] { throw 5; }), "Unexpected exception");
}

// The tests change the process's locale and environment, and put both back.
class InitLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null locale only asks for the current one. A later setlocale call may overwrite the
        // returned text, so it is copied into a string.
        saved_locale_ = std::setlocale(LC_CTYPE, nullptr);
        const char* all = std::getenv("LC_ALL");
        saved_all_ = all ? all : "";
        // Tells an unset variable from an empty one, which the saved string alone cannot do.
        had_all_ = all != nullptr;
    }
    void TearDown() override
    {
        if (had_all_)
            ::setenv("LC_ALL", saved_all_.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
        std::setlocale(LC_CTYPE, saved_locale_.c_str());
    }

    static std::string Current() { return std::setlocale(LC_CTYPE, nullptr); }

    std::string saved_locale_;
    std::string saved_all_;
    bool had_all_ = false;
};

TEST_F(InitLocale, TheCLocaleIsReplacedFromTheEnvironment)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // InitLocale is expected to act only when the process is still in the C locale, so that state
    // is set first. LC_ALL outranks LC_CTYPE and LANG, which keeps the rest of the environment out
    // of the result.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    qd_sdk::InitLocale();
    EXPECT_EQ(Current(), "C.UTF-8");
}

TEST_F(InitLocale, AnotherLocaleIsLeftAlone)
{
    // A locale other than C counts as already chosen, so the different name in LC_ALL must not
    // replace it.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ::setenv("LC_ALL", "POSIX", 1);
    qd_sdk::InitLocale();
    EXPECT_EQ(Current(), "C.UTF-8");
}

TEST_F(InitLocale, AnEnvironmentWithoutALocaleKeepsC)
{
    ::setenv("LC_ALL", "C", 1);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    qd_sdk::InitLocale();
    EXPECT_EQ(Current(), "C");
}

TEST_F(InitLocale, OtherCategoriesAreNotTouched)
{
    // LC_NUMERIC sets the decimal point for functions such as printf and strtod, so a change here
    // would alter how the whole process formats and parses numbers.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    qd_sdk::InitLocale();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

}  // namespace
