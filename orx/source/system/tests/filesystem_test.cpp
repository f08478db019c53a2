/*
 * Checks file system calls on real entries in a temporary folder made for each test, and path text
 * functions on tables of cases. Utf16 turns the UTF-8 paths built with Path into the strings most
 * calls take, and effects on disk are confirmed with direct system calls instead of the code under
 * test. The working directory belongs to the whole process, so a test that changes it first makes
 * a CurrentDirectoryScope, whose destructor goes back before TearDown deletes the folder.
 */
#include "orx/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "orx/text_conversion.h"
#include "orx_test/text.h"

namespace {

namespace fs = orx::filesystem;
using orx::string_t;

using orx_test::Utf16;

// Converts a result back to bytes for comparison with what the system reports. A failed conversion
// fails the test but still returns, since an EXPECT does not leave the function.
std::string Utf8(const string_t& text)
{
    std::string out;
    EXPECT_EQ(orx::text::Utf16ToUtf8StdString(text.data(), text.data() + text.size(), out),
              orx::sOk);
    return out;
}

// Looks at the entry itself through lstat, so a link to a directory gives false here.
bool IsDirectory(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A fresh folder for each test, removed with everything in it afterwards.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset and an empty TMPDIR both fall back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orx_fs_XXXXXX";
        // mkdtemp fills in the X characters of pattern in place, so root_ is copied after the
        // call; on failure it stays empty.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    // The temporary stream closes at the end of the statement, so the file already holds its one
    // byte when the next call looks at it.
    void MakeFile(const std::string& name) const { std::ofstream(Path(name)) << "x"; }

    std::string root_;
};

// Goes back to the directory it was made in when it ends.
class CurrentDirectoryScope {
public:
    // Holds an open descriptor instead of a path, so the way back does not depend on a name that
    // could be renamed.
    CurrentDirectoryScope() : saved_(::open(".", O_RDONLY | O_DIRECTORY)) {}
    // A copy would close the same descriptor a second time.
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;
    ~CurrentDirectoryScope()
    {
        EXPECT_EQ(::fchdir(saved_), 0);
        ::close(saved_);
    }

private:
    int saved_;
};

using CreateDirectories = TempFolder;

TEST_F(CreateDirectories, AcceptsADirectoryOrALinkToOne)
{
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(Path("dir").c_str(), Path("link").c_str()), 0);
    EXPECT_EQ(fs::CreateDirectories(Utf16(Path("dir"))), orx::sOk);
    EXPECT_EQ(fs::CreateDirectories(Utf16(Path("link"))), orx::sOk);
    // lstat shows the entry itself, so this would notice a link replaced by a real directory.
    struct stat status;
    ASSERT_EQ(::lstat(Path("link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays a link";
}

TEST_F(CreateDirectories, RefusesAnythingElseInTheWay)
{
    // Five obstacles with one result: a file, a link to nothing, a link to a file, and two paths
    // that have the file as a parent.
    MakeFile("file");
    ASSERT_EQ(::symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(Path("file").c_str(), Path("to_file").c_str()), 0);
    for (const char* name : {"file", "dangling", "to_file", "file/sub", "file/sub/deeper"})
        EXPECT_EQ(fs::CreateDirectories(Utf16(Path(name))), orx::eInvalidPathName) << name;
    // The dangling link must not lead to its target being created.
    EXPECT_FALSE(IsDirectory(Path("missing")));
}

TEST_F(CreateDirectories, CreatesTheMissingParents)
{
    // With "a" already there, the call has to accept an existing parent and still create the two
    // levels below it.
    ASSERT_EQ(::mkdir(Path("a").c_str(), 0700), 0);
    EXPECT_EQ(fs::CreateDirectories(Utf16(Path("a/b/c"))), orx::sOk);
    EXPECT_TRUE(IsDirectory(Path("a/b")));
    EXPECT_TRUE(IsDirectory(Path("a/b/c")));

    // Doubled and trailing slashes add no component: "x//y/" makes just x and x/y.
    EXPECT_EQ(fs::CreateDirectories(Utf16(Path("x//y/"))), orx::sOk);
    EXPECT_TRUE(IsDirectory(Path("x/y")));
}

TEST_F(CreateDirectories, ARelativePathStartsInTheCurrentDirectory)
{
    // Made before the chdir, since it records the directory that is current at that moment.
    CurrentDirectoryScope scope;
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    EXPECT_EQ(fs::CreateDirectories(Utf16("rel/sub")), orx::sOk);
    EXPECT_TRUE(IsDirectory(Path("rel/sub")));
}

TEST(FileSystemCalls, AnEmptyPathReachesNoFile)
{
    struct stat status;
    // The five calls refuse an empty path with the same code. DirectoryIterator differs: it takes
    // an empty path as the current directory.
    const string_t empty;
    EXPECT_EQ(fs::LStat(empty, &status), orx::ePlatformError);
    EXPECT_EQ(fs::Stat(empty, &status), orx::ePlatformError);
    EXPECT_EQ(fs::MakeDirectory(empty), orx::ePlatformError);
    EXPECT_EQ(fs::RemoveFile(empty), orx::ePlatformError);
    EXPECT_EQ(fs::CreateDirectories(empty), orx::ePlatformError);
}

TEST_F(TempFolder, APathWithAZeroUnitIsRefused)
{
    MakeFile("a");
    // Cut at the zero the path would name "a" and remove it.
    string_t path = Utf16(Path("a"));
    // The explicit length of 2 carries the zero unit into the path; without it the append would
    // stop at the zero and add nothing.
    path.append(u"\0b", 2);
    struct stat status;
    EXPECT_EQ(fs::LStat(path, &status), orx::eInvalidArg);
    EXPECT_EQ(fs::RemoveFile(path), orx::eInvalidArg);
    EXPECT_EQ(fs::MakeDirectory(path), orx::eInvalidArg);
    fs::DirectoryIterator iterator;
    EXPECT_EQ(iterator.Open(path), orx::eInvalidArg);
    // Confirms that the refused RemoveFile did not delete "a" under the shortened name.
    EXPECT_EQ(::access(Path("a").c_str(), F_OK), 0);
}

TEST_F(TempFolder, StatFollowsLinksAndLStatDoesNot)
{
    // The target is a directory, so the mode alone tells whether a call looked at the link or went
    // through it.
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(Path("dir").c_str(), Path("link").c_str()), 0);
    struct stat status;
    ASSERT_EQ(fs::LStat(Utf16(Path("link")), &status), orx::sOk);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(fs::Stat(Utf16(Path("link")), &status), orx::sOk);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(fs::LStat(Utf16(Path("missing")), &status), orx::eFileNotFound);
}

TEST_F(TempFolder, FileInfoCarriesSizeModeAndUtcTimeStampsOfTheEntryItself)
{
    MakeFile("file");
    // 2024-03-05 14:07:09 UTC.
    const timespec times[2] = {{1709647629, 0}, {1709647629, 0}};
    // Sets access and modification time, in that order. The system sets the change time itself,
    // which is why that one is only checked to be positive.
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("file").c_str(), times, 0), 0);
    ASSERT_EQ(::symlink(Path("file").c_str(), Path("link").c_str()), 0);
    fs::FileInfo info{};
    ASSERT_EQ(fs::GetFileInfo(Utf16(Path("file")), &info), orx::sOk);
    EXPECT_EQ(info.Size, 1u);
    EXPECT_TRUE(S_ISREG(info.Mode));
    // Each second since 1970 counts 10000000 ticks, and a fixed offset then moves the origin:
    // 1709647629 becomes 133541212290000000.
    EXPECT_EQ(info.ModificationTime, 1709647629LL * 10000000 + 116444736000000000LL);
    EXPECT_EQ(info.AccessTime, info.ModificationTime);
    EXPECT_GT(info.ChangeTime, 0);
    ASSERT_EQ(fs::GetFileInfo(Utf16(Path("link")), &info), orx::sOk);
    EXPECT_TRUE(S_ISLNK(info.Mode));
    EXPECT_EQ(fs::GetFileInfo(Utf16(Path("missing")), &info), orx::eFileNotFound);
    EXPECT_EQ(fs::GetFileInfo(Utf16(Path("file")), nullptr), orx::eInvalidArg);
}

TEST_F(TempFolder, SystemErrorsComeBackThroughTheErrnoTable)
{
    MakeFile("file");
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    // mkdir reports an existing name, a missing parent and a parent that is a file as EEXIST,
    // ENOENT and ENOTDIR, and each keeps its own code. Unlike CreateDirectories, this call refuses
    // a directory that is already there and makes one level only.
    EXPECT_EQ(fs::MakeDirectory(Utf16(Path("dir"))), orx::eAlreadyExists);
    EXPECT_EQ(fs::MakeDirectory(Utf16(Path("no/such"))), orx::eFileNotFound);
    EXPECT_EQ(fs::MakeDirectory(Utf16(Path("file/sub"))), orx::ePathNotFound);
    EXPECT_EQ(fs::MakeDirectory(Utf16(Path("new"))), orx::sOk);
    EXPECT_TRUE(IsDirectory(Path("new")));

    EXPECT_EQ(fs::RemoveFile(Utf16(Path("file"))), orx::sOk);
    EXPECT_NE(::access(Path("file").c_str(), F_OK), 0);
    // The second removal finds no entry, so removing a missing file is an error and not a silent
    // success.
    EXPECT_EQ(fs::RemoveFile(Utf16(Path("file"))), orx::eFileNotFound);
}

TEST_F(TempFolder, NonAsciiNamesReachTheSystemAsUtf8)
{
    // The bytes encode one two-byte and one three-byte character, each a single UTF-16 unit. The
    // check uses the original bytes, so a name written in another encoding would not be found.
    const std::string name = "caf\xC3\xA9 \xE2\x82\xAC";
    EXPECT_EQ(fs::MakeDirectory(Utf16(Path(name))), orx::sOk);
    EXPECT_TRUE(IsDirectory(Path(name)));
}

TEST(PathSeparators, PositionAfterTheLastSlash)
{
    // The expected value is the index just past the last slash, or 0 without one. In "a//b" the
    // last slash is at index 2, which gives 3.
    struct Case {
        std::string path;
        std::size_t after;
    };
    const Case cases[] = {
        {"", 0}, {"name", 0}, {"/", 1}, {"/a", 1}, {"dir/mod", 4}, {"a/b/c", 4}, {"dir/", 4},
        {"a//b", 3},
    };
    for (const auto& c : cases) {
        const char* begin = c.path.data();
        EXPECT_EQ(fs::FindLastSlash(begin, begin + c.path.size()) - begin, c.after) << c.path;
        // The paths are ASCII, so an index in bytes equals an index in UTF-16 units and both
        // functions can share one expected value.
        const string_t wide = Utf16(c.path);
        const char16_t* wide_begin = wide.data();
        EXPECT_EQ(fs::FindLastPathSeparator(wide_begin, wide_begin + wide.size()) - wide_begin,
                  c.after)
            << c.path;
    }
}

using DirectoryIterator = TempFolder;

TEST_F(DirectoryIterator, ListsTheFolderWithPathsEndingInASlash)
{
    MakeFile("one");
    MakeFile("two");
    // Given with or without a trailing slash, the stored path must end in exactly one, ready for a
    // name to be appended.
    for (const std::string& given : {root_, root_ + "/"}) {
        fs::DirectoryIterator iterator;
        ASSERT_EQ(iterator.Open(Utf16(given)), orx::sOk) << given;
        EXPECT_EQ(std::string(iterator.path().view()), root_ + "/");
        ASSERT_NE(iterator.entry(), nullptr);
        std::set<std::string> names;
        // Open has already read the first entry, so the loop starts from entry() and calls readdir
        // only for the rest; starting with readdir would lose a name. The set is needed because
        // the listing order is not fixed.
        for (dirent* entry = iterator.entry(); entry; entry = ::readdir(iterator.stream()))
            names.insert(entry->d_name);
        EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "two"}));
    }
}

TEST_F(DirectoryIterator, AnEmptyPathIsTheCurrentDirectory)
{
    CurrentDirectoryScope scope;
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    fs::DirectoryIterator iterator;
    ASSERT_EQ(iterator.Open(string_t()), orx::sOk);
    EXPECT_EQ(std::string(iterator.path().view()), "./");
    EXPECT_NE(iterator.stream(), nullptr);
}

// A directory that lists nothing at all, not even "." and "..": the removed current directory.
TEST_F(DirectoryIterator, AListingWithoutEntriesIsNotFound)
{
    // Saves the way back before the current directory is removed; otherwise later tests would run
    // in a directory that no longer exists.
    CurrentDirectoryScope scope;
    ASSERT_EQ(::mkdir(Path("gone").c_str(), 0700), 0);
    ASSERT_EQ(::chdir(Path("gone").c_str()), 0);
    ASSERT_EQ(::rmdir(Path("gone").c_str()), 0);
    fs::DirectoryIterator iterator;
    // Opening succeeds at system level here and the listing is empty, hence a different code from
    // the eFileNotFound of a missing folder.
    EXPECT_EQ(iterator.Open(string_t()), orx::eNotFound);
    EXPECT_EQ(iterator.stream(), nullptr);
    EXPECT_EQ(iterator.entry(), nullptr);
}

TEST_F(DirectoryIterator, AFailedOpenLeavesItClosed)
{
    MakeFile("file");
    fs::DirectoryIterator iterator;
    // The first open succeeds so that the failing one has a stream to drop: a failure must not
    // leave the earlier listing in place.
    ASSERT_EQ(iterator.Open(Utf16(root_)), orx::sOk);
    EXPECT_EQ(iterator.Open(Utf16(Path("missing"))), orx::eFileNotFound);
    EXPECT_EQ(iterator.stream(), nullptr);
    EXPECT_EQ(iterator.Open(Utf16(Path("file"))), orx::ePathNotFound);
    EXPECT_EQ(iterator.stream(), nullptr);
}

TEST(ExecutableDirectory, IsTheFolderOfTheRunningProgram)
{
    std::string directory;
    ASSERT_EQ(fs::GetExecutableDirectory(directory), orx::sOk);
    // On Linux /proc/self/exe links to the running program, which gives an expected value that
    // does not depend on the tested function.
    EXPECT_EQ(directory, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(ExecutableDirectory, TakenFromTheLinkText)
{
    struct Case {
        std::string link;
        std::string directory;
    };
    // The slash before the program name is dropped unless it is the root, and a link without a
    // slash gives an empty directory. The last link has 4095 characters, the longest one accepted
    // here.
    const Case cases[] = {
        {"/opt/app/bin/prog", "/opt/app/bin"},
        {"/prog", "/"},
        {"prog", ""},
        {std::string(4095, 'a').replace(0, 1, "/"), "/"},
    };
    for (const auto& c : cases) {
        // Preset so that the "prog" case proves the output is really overwritten with an empty
        // text.
        std::string directory = "unchanged";
        ASSERT_EQ(fs::ExecutableDirectoryFromLink(c.link, directory), orx::sOk) << c.link;
        EXPECT_EQ(directory, c.directory) << c.link;
    }
    // A text that fills the whole buffer may have been cut.
    std::string directory = "unchanged";
    // One character longer than the longest case above, 4096 in all; the refusal must also leave
    // the output as it was.
    EXPECT_EQ(fs::ExecutableDirectoryFromLink("/" + std::string(4095, 'a'), directory),
              orx::eUnspecifiedError);
    EXPECT_EQ(directory, "unchanged");
}

TEST(MakeAbsolute, JoinsToTheDirectoryAndCollapsesDots)
{
    struct Case {
        std::string directory;
        std::string path;
        std::string absolute;
    };
    // In "../../../../x" three steps up use up bin, app and opt; the fourth has nothing left to
    // remove and stays, giving "/../x". In "a/../../b/" the first step cancels "a", the second is
    // kept and the trailing slash goes, giving "../b".
    const Case cases[] = {
        {"/opt/app/bin", "zaflog.conf", "/opt/app/bin/zaflog.conf"},
        {"/opt/app/bin", "../etc/x.conf", "/opt/app/etc/x.conf"},
        {"/opt/app/bin", "/etc/x.conf", "/etc/x.conf"},
        {"/", "zaflog.conf", "/zaflog.conf"},
        // An absolute path is returned as it is, dots and all.
        {"/opt/app/bin", "/etc/../x//y/", "/etc/../x//y/"},
        {"/opt/app/bin/", "./a//b/.", "/opt/app/bin/a/b"},
        {"/opt/app/bin", "a/b/../../c", "/opt/app/bin/c"},
        {"/opt/app/bin", "../../../../x", "/../x"},
        {"/opt/app/bin", "", "/opt/app/bin"},
        // Without a directory the path stays relative.
        {"", "zaflog.conf", "zaflog.conf"},
        {"", "a/../../b/", "../b"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs::MakeAbsoluteToDirectory(c.directory, c.path), c.absolute)
            << c.directory << " + " << c.path;
}

TEST(MakeAbsolute, ToTheExecutable)
{
    std::string directory;
    ASSERT_EQ(fs::GetExecutableDirectory(directory), orx::sOk);
    EXPECT_EQ(fs::MakeAbsoluteToExecutable("zaflog.conf"), directory + "/zaflog.conf");
    EXPECT_EQ(fs::MakeAbsoluteToExecutable("/etc/x.conf"), "/etc/x.conf");
}

using CurrentDirectory = TempFolder;

TEST_F(CurrentDirectory, ReadsTheProcessDirectoryAsUtf16)
{
    CurrentDirectoryScope scope;
    // The last four bytes are one character outside the 16-bit range, so the UTF-16 result must
    // hold a surrogate pair.
    const std::string name = Path("r\xC3\xA9pertoire \xF0\x9F\x93\x81");
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(name.c_str()), 0);
    // Compared with getcwd instead of name, because the temporary folder may be reached through a
    // link, which getcwd resolves.
    char expected[4096];
    ASSERT_NE(::getcwd(expected, sizeof expected), nullptr);
    string_t out(u"replaced");
    ASSERT_EQ(orx::GetCurrentDirectory(out), orx::sOk);
    EXPECT_EQ(Utf8(out), expected);
}

TEST_F(CurrentDirectory, ARemovedDirectoryIsNotFound)
{
    CurrentDirectoryScope scope;
    ASSERT_EQ(::mkdir(Path("gone").c_str(), 0700), 0);
    ASSERT_EQ(::chdir(Path("gone").c_str()), 0);
    ASSERT_EQ(::rmdir(Path("gone").c_str()), 0);
    // A failure must leave the caller's string alone, while the successful test above replaces its
    // content.
    string_t out(u"kept");
    EXPECT_EQ(orx::GetCurrentDirectory(out), orx::eFileNotFound);
    EXPECT_EQ(std::u16string(out.view()), u"kept");
}

TEST_F(CurrentDirectory, ANameThatIsNotUtf8IsRefused)
{
    CurrentDirectoryScope scope;
    // The byte 0xF8 cannot occur in UTF-8, so the conversion has to fail; no replacement character
    // is put in its place.
    const std::string name = Path("not utf-8 \xF8");
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(name.c_str()), 0);
    string_t out;
    EXPECT_EQ(orx::GetCurrentDirectory(out), orx::eInvalidArg);
}

}  // namespace
