/*
 * Runs the listing, folder creation, path joining and copying helpers against real files in a
 * temporary folder. The helpers are given the fixture's counting allocator, and its teardown
 * demands that no block is left, so failing calls are leak tests too. Most listings go through one
 * function that checks the shape of the returned list, frees it and hands back sorted copies of
 * the names. Failures are provoked by missing folders, files standing where folders are needed, a
 * full device and an allocator told to refuse.
 */
#include "ZUtils/fs_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ZUtils/zaf_error.h"
#include "orx_test/file_contents.h"
#include "orx_test/temp_folder.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/test_allocator.h"

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    orx_test::WriteFileBytes(path, text);
}

bool IsFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

class FsUtilsTest : public ::testing::Test {
protected:
    // Strings and iterators local to a test body are already destroyed here, so a live block is
    // one that a call forgot to give back.
    void TearDown() override { EXPECT_EQ(allocator.live_blocks(), 0u); }

    // The listing, sorted (the walk's order is the file system's).
    std::vector<std::string> List(const std::string& path, const char* suffix, std::uint32_t maximum, int& result)
    {
        // Both outputs start with junk, a count of 99 and a pointer that is not null, so the
        // checks below show that the function sets them itself, also when it fails.
        std::uint32_t count = 99;
        char** list = reinterpret_cast<char**>(this);
        result = get_directory_file_list(allocator.get(), path.c_str(), &count, &list, suffix, maximum);
        std::vector<std::string> files;
        for (std::uint32_t i = 0; list && i < count; ++i)
            files.emplace_back(list[i]);
        if (list) {
            // The list ends with a null entry that the count does not include, so n names take n +
            // 1 slots.
            EXPECT_EQ(list[count], nullptr);
        } else {
            EXPECT_EQ(count, 0u);
        }
        // Also called with a null list, so freeing nothing has to work.
        free_file_list(allocator.get(), &list, &count);
        EXPECT_EQ(list, nullptr);
        std::sort(files.begin(), files.end());
        return files;
    }

    orx_test::TempFolder folder;
    zaf_test::TestAllocator allocator;
};

TEST_F(FsUtilsTest, OutputDirectoryCreatesTheMissingParents)
{
    // Only a exists beforehand, so the call must make b and then c, and the trailing slash must
    // not disturb it.
    ASSERT_EQ(::mkdir(folder.File("a").c_str(), 0755), 0);
    EXPECT_EQ(create_output_directory(allocator.get(), folder.File("a/b/c/").c_str()), 0);
    EXPECT_TRUE(IsFolder(folder.File("a/b")));
    EXPECT_TRUE(IsFolder(folder.File("a/b/c")));
    // Existing already is fine.
    EXPECT_EQ(create_output_directory(allocator.get(), folder.File("a/b/c").c_str()), 0);
    EXPECT_EQ(create_output_directory(allocator.get(), ""), ZAF_ERROR_WRITE);
    // A file in the way leaves the folder missing: that is no success.
    WriteText(folder.File("a/file"), "x");
    EXPECT_EQ(create_output_directory(allocator.get(), folder.File("a/file/d").c_str()), ZAF_ERROR_WRITE);
    // From here the first allocation is refused, and the result has to name memory, not writing,
    // as the cause.
    allocator.FailAfter(0);
    EXPECT_EQ(create_output_directory(allocator.get(), folder.File("a/e").c_str()), ZAF_ERROR_NO_MEMORY);
}

TEST_F(FsUtilsTest, JoinPath)
{
    // A slash is added only when the folder is not empty and ends in neither kind of slash; an
    // empty or null folder gives the bare name.
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {{"dir", "x", "dir/x"}, {"dir/", "x", "dir/x"}, {"dir\\", "x", "dir\\x"},
                 {"", "x", "x"},       {nullptr, "x", "x"},     {"/", "x", "/x"}};
    // One string serves all the cases, so each join must replace the earlier text and not add to
    // it.
    TEString<char> joined(allocator.get());
    for (const auto& c : cases) {
        join_path(c.folder, c.name, joined);
        EXPECT_STREQ(joined.c_str(), c.joined) << (c.folder ? c.folder : "(null)");
    }
}

TEST_F(FsUtilsTest, ListingWalksSubfoldersAndListsOnlyFiles)
{
    WriteText(folder.File("f1"), "1");
    ASSERT_EQ(::mkdir(folder.File("s").c_str(), 0755), 0);
    WriteText(folder.File("s/f2"), "2");
    int result = -1;
    EXPECT_EQ(List(folder.path(), nullptr, 0, result),
              (std::vector<std::string>{folder.File("f1"), folder.File("s/f2")}));
    EXPECT_EQ(result, 0);
}

TEST_F(FsUtilsTest, ListingBySuffixAndMaximum)
{
    // The suffix must match the very end of the name, dot included: "so" lacks the dot and
    // "c.so.1" has the suffix in its middle.
    for (const char* name : {"a.so", "b.so", "so", "c.so.1", "d.txt"})
        WriteText(folder.File(name), "x");
    int result = -1;
    EXPECT_EQ(List(folder.path(), ".so", 0, result), (std::vector<std::string>{folder.File("a.so"), folder.File("b.so")}));
    // Which file comes first depends on the file system, so only the number is checked. A maximum
    // of 0, as in the other calls, means no limit.
    EXPECT_EQ(List(folder.path(), nullptr, 1, result).size(), 1u);
    EXPECT_EQ(List(folder.path(), ".none", 0, result), std::vector<std::string>{});
    EXPECT_EQ(result, 0);
}

TEST_F(FsUtilsTest, AnEmptyFolderListsNothing)
{
    int result = -1;
    EXPECT_EQ(List(folder.path(), nullptr, 0, result), std::vector<std::string>{});
    EXPECT_EQ(result, 0);
}

TEST_F(FsUtilsTest, AMissingFolderIsAReadFailure)
{
    zaf_test::LogCapture log;
    int result = -1;
    const std::string missing = folder.File("missing");
    EXPECT_EQ(List(missing, nullptr, 0, result), std::vector<std::string>{});
    EXPECT_EQ(result, ZAF_ERROR_READ);
    // Two messages are expected: one for the folder that did not open, and one from the listing,
    // which catches the exception and turns it into a return code.
    EXPECT_TRUE(log.Contains("Error opening directory " + missing + " , errno=(errno=2) (" + std::strerror(ENOENT) + ")"));
    EXPECT_TRUE(log.Contains("get_directory_file_list(" + missing + "). Exception caught:ZAF_ERROR_READ(4)"));
    std::uint32_t count = 0;
    char** list = nullptr;
    EXPECT_EQ(get_directory_file_list(allocator.get(), nullptr, &count, &list, nullptr, 0), ZAF_ERROR_INVALID_ARGUMENT);
}

TEST_F(FsUtilsTest, LinksToFilesAreListedDanglingLinksAndLinkedFoldersAreNot)
{
    WriteText(folder.File("real"), "x");
    ASSERT_EQ(::mkdir(folder.File("s").c_str(), 0755), 0);
    WriteText(folder.File("s/inner"), "y");
    ASSERT_EQ(::symlink(folder.File("real").c_str(), folder.File("s/to-file").c_str()), 0);
    ASSERT_EQ(::symlink(folder.File("gone").c_str(), folder.File("s/dangling").c_str()), 0);
    // A link back up would walk forever.
    ASSERT_EQ(::symlink(folder.path().c_str(), folder.File("s/loop").c_str()), 0);
    int result = -1;
    // A link to a file is listed under its own path, not under that of its target.
    EXPECT_EQ(List(folder.path(), nullptr, 0, result),
              (std::vector<std::string>{folder.File("real"), folder.File("s/inner"), folder.File("s/to-file")}));
    EXPECT_EQ(result, 0);
}

TEST_F(FsUtilsTest, RunningOutOfMemoryWhileListingFreesTheList)
{
    for (const char* name : {"a", "b", "c"})
        WriteText(folder.File(name), "x");
    // Round n lets n allocations through before one fails, so the failure moves through the
    // listing step by step. Rounds that allow enough memory succeed, which the checks accept as
    // well.
    for (std::size_t successes = 0; successes < 12; ++successes) {
        allocator.FailAfter(successes);
        std::uint32_t count = 0;
        char** list = nullptr;
        const int result = get_directory_file_list(allocator.get(), folder.path().c_str(), &count, &list, nullptr, 0);
        allocator.FailNone();
        if (result != 0) {
            EXPECT_EQ(result, ZAF_ERROR_NO_MEMORY);
            EXPECT_EQ(list, nullptr);
        }
        free_file_list(allocator.get(), &list, &count);
        EXPECT_EQ(allocator.live_blocks(), 0u) << successes;
    }
}

TEST_F(FsUtilsTest, IteratorArguments)
{
    // A constructor has no result to return, so this turns its exception into a comparable code,
    // with 0 for an iterator that was built.
    const auto code = [&](const ZafAllocator* with, const char* path) {
        try {
            DirectoryIterator walk(with, path);
        } catch (const ZAFErrorException& error) {
            return error.code();
        }
        return 0;
    };
    EXPECT_EQ(code(allocator.get(), nullptr), ZAF_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(nullptr, folder.path().c_str()), ZAF_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(allocator.get(), folder.File("missing").c_str()), ZAF_ERROR_READ);
    EXPECT_EQ(code(allocator.get(), folder.path().c_str()), 0);
}

TEST_F(FsUtilsTest, CopyFileMakesAMissingTargetFolder)
{
    const std::string source = folder.File("source");
    // The bytes run through all 256 values again and again, beginning with zero, so a copy that
    // treated the content as text would stop at once.
    std::string content(1500, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i);
    WriteText(source, content);
    zaf_test::LogCapture log(ZAF_LOG_INFO);
    const std::string target = folder.File("new/folder/target");
    EXPECT_EQ(copy_file(allocator.get(), source.c_str(), target.c_str()), 0);
    EXPECT_EQ(orx_test::ReadFileBytes(target), content);
    EXPECT_TRUE(log.Contains("Copying " + source + " to " + target));
}

TEST_F(FsUtilsTest, CopyFileFailures)
{
    zaf_test::LogCapture log;
    const std::string missing = folder.File("missing");
    EXPECT_EQ(copy_file(allocator.get(), missing.c_str(), folder.File("t").c_str()), ZAF_ERROR_READ);
    EXPECT_TRUE(log.Contains("Error opening file " + missing));

    const std::string source = folder.File("source");
    WriteText(source, "x");
    // The target's folder exists but the target cannot be opened there (it is a folder).
    ASSERT_EQ(::mkdir(folder.File("taken").c_str(), 0755), 0);
    EXPECT_EQ(copy_file(allocator.get(), source.c_str(), folder.File("taken").c_str()), ZAF_ERROR_WRITE);
    EXPECT_TRUE(log.Contains("Error opening file " + folder.File("taken")));
    // A path ending in a slash cannot be opened as a regular file, whether its folder exists or
    // not.
    EXPECT_EQ(copy_file(allocator.get(), source.c_str(), "no-folder-part-in-a-missing-place/"), ZAF_ERROR_WRITE);
    // A full disk.
    EXPECT_EQ(copy_file(allocator.get(), source.c_str(), "/dev/full"), ZAF_ERROR_WRITE);
    // The device opens normally and refuses only the data, so the message speaks of writing, not
    // of opening as in the cases above.
    EXPECT_TRUE(log.Contains("Error writing file /dev/full"));
}

}  // namespace
