#include "zafsdk/source/updater/folder_manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "orx_test/temp_folder.h"

namespace folder_manifest_test {
namespace {

namespace fs = std::filesystem;
using zafsdk::FolderEntry;
using zafsdk::FolderManifest;

void Put(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class FolderManifestTest : public testing::Test {
protected:
    orx_test::TempFolder folder;
    const fs::path a = folder.File("a");
    const fs::path b = folder.File("b");
};

TEST_F(FolderManifestTest, FoldersWithTheSameFilesAndContentHaveOneIdentity)
{
    Put(a / "rules.txt", "word 150 - pills\n");
    Put(a / "sub" / "big.dat", std::string(300000, 'x'));
    // Written in another order, later, to other inodes.
    Put(b / "sub" / "big.dat", std::string(300000, 'x'));
    Put(b / "rules.txt", "word 150 - pills\n");
    const FolderManifest first = FolderManifest::Of(a.string());
    const FolderManifest second = FolderManifest::Of(b.string());
    EXPECT_EQ(first.file_count(), 2u);
    EXPECT_EQ(first.Identity(), second.Identity());
    ASSERT_EQ(first.entries().size(), 2u);
    EXPECT_EQ(first.entries()[0].path, "rules.txt");
    EXPECT_EQ(first.entries()[1].path, "sub/big.dat");
    EXPECT_EQ(first.entries()[1].size, 300000u);
}

TEST_F(FolderManifestTest, AnyDifferenceInNamesOrContentChangesTheIdentity)
{
    Put(a / "rules.txt", "word 150 - pills\n");
    Put(a / "big.dat", std::string(1000, 'x'));
    const FolderManifest whole = FolderManifest::Of(a.string());
    struct Case {
        const char* name;
        const char* file;
        std::string content;
    };
    const Case cases[] = {
        {"ByteChanged", "big.dat", std::string(999, 'x') + "y"},
        {"Cut", "big.dat", std::string(500, 'x')},
        {"ExtraFile", ".big.dat.part", "x"},
        {"Moved", "sub/rules.txt", "word 150 - pills\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(b);
        fs::create_directories(b);
        fs::copy(a, b, fs::copy_options::recursive);
        if (std::string(c.name) == "Moved")
            fs::remove(b / "rules.txt");
        Put(b / c.file, c.content);
        EXPECT_NE(FolderManifest::Of(b.string()).Identity(), whole.Identity());
    }
}

TEST_F(FolderManifestTest, AMissingFolderAndAnEmptyOneHoldNothing)
{
    const FolderManifest missing = FolderManifest::Of(folder.File("none"));
    fs::create_directories(a / "empty" / "deeper");
    const FolderManifest empty = FolderManifest::Of(a.string());
    EXPECT_TRUE(missing.empty());
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(missing.Identity(), empty.Identity());
    Put(b / "x", "");
    EXPECT_NE(FolderManifest::Of(b.string()).Identity(), empty.Identity());
}

TEST_F(FolderManifestTest, ALinkIsItsTargetTextAndIsNeverFollowed)
{
    Put(a / "target.dat", "content");
    ASSERT_EQ(::symlink("target.dat", (a / "link").c_str()), 0);
    ASSERT_EQ(::symlink("missing.dat", (a / "dangling").c_str()), 0);
    const FolderManifest with_links = FolderManifest::Of(a.string());
    ASSERT_EQ(with_links.file_count(), 3u);
    EXPECT_EQ(with_links.entries()[1].kind, 'l');
    EXPECT_EQ(with_links.entries()[1].size, std::string("target.dat").size());
    fs::remove(a / "link");
    ASSERT_EQ(::symlink("other.dat", (a / "link").c_str()), 0);
    EXPECT_NE(FolderManifest::Of(a.string()).Identity(), with_links.Identity());
}

// The digest of an earlier manifest is taken over only for a file that is as it was then, and
// that had last changed well before that manifest was taken.
TEST_F(FolderManifestTest, OnlyFilesThatStayedAsTheyWereAreNotReadAgain)
{
    Put(a / "stable.dat", "stable");
    Put(a / "fresh.dat", "fresh");
    const FolderManifest read = FolderManifest::Of(a.string());
    // The same status, an invented digest, taken long after the last change: taken over.
    std::vector<FolderEntry> entries = read.entries();
    for (FolderEntry& entry : entries)
        entry.digest.fill(0x5a);
    const FolderManifest later(entries, read.taken_ns() + 10'000'000'000);
    EXPECT_NE(FolderManifest::Of(a.string(), &later).Identity(), read.Identity());
    // Taken right after the last change: read again.
    const FolderManifest racy(entries, read.taken_ns());
    EXPECT_EQ(FolderManifest::Of(a.string(), &racy).Identity(), read.Identity());
    // A status that changed: read again.
    Put(a / "fresh.dat", "fresH");
    const FolderManifest changed = FolderManifest::Of(a.string(), &later);
    ASSERT_EQ(changed.entries().size(), 2u);
    EXPECT_NE(changed.entries()[0].digest, entries[0].digest);  // fresh.dat
    EXPECT_EQ(changed.entries()[1].digest, entries[1].digest);  // stable.dat
}

// A file rewritten in place with content of the same size right after a manifest was taken
// has the same size and may show the same times: the next manifest still sees the change.
TEST_F(FolderManifestTest, ARewriteRightAfterAManifestIsSeenByTheNext)
{
    Put(a / "rules.txt", "first");
    const FolderManifest before = FolderManifest::Of(a.string());
    std::ofstream(a / "rules.txt", std::ios::binary | std::ios::in | std::ios::out) << "fixed";
    EXPECT_NE(FolderManifest::Of(a.string(), &before).Identity(), before.Identity());
}

}  // namespace
}  // namespace folder_manifest_test
