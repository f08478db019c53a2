// The test-database tool, run as its users run it, and its output read back through the readers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ZUtils/squeeze.h"
#include "fstorage/fstorage.h"
#include "orx_test/file_contents.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "plugin_info/zaf_dll_info.h"
#include "zaf_test/test_allocator.h"
#include "test_paths.h"

namespace {

std::string NameOf(const hvn::ZafDllInfoItems& items, std::int32_t index)
{
    hvn::ZafDllInfoItem item(items.allocator());
    if (!FindDllInfoItem(items, item, index))
        return "<none>";
    const hvn::OctetString* text = index == kDllItemSqueezeName ? item.p_squeezeName() : item.p_unsqueezeName();
    return text->c_str();
}

// Lists and storages made with the fixture's allocator must be gone when a test body ends, since
// TearDown counts the blocks still live.
class MkbasesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = folder.File("libloader.so");
        // The literal is split because E is a hex digit and would be read as part of the \x7f
        // escape. The length 20 is that one byte and the 19 characters after it. The temporary
        // stream closes at the end of the statement, so the file is complete before the tool runs.
        std::ofstream(library, std::ios::binary) << std::string("\x7f" "ELF pretend library", 20);
    }

    void TearDown() override { EXPECT_EQ(allocator.live_blocks(), 0u); }

    // The tool's exit status for the arguments separated by blanks; its output goes to a file in
    // the folder.
    int Run(const std::string& arguments)
    {
        // Splitting at blanks means that no path may contain one, and an empty string runs the
        // tool with no arguments at all.
        orx_test::ProgramOptions options;
        std::istringstream words(arguments);
        for (std::string word; words >> word;) options.arguments.push_back(word);
        options.outputFile = folder.File("out.txt");
        return orx_test::RunProgram(test_paths::kMkbases, options);
    }

    // Counts only this process's reading; the tool allocates in its own.
    zaf_test::TestAllocator allocator;
    orx_test::TempFolder folder;
    std::string library;
};

// One kind is given by name and the other as a number, to show that both reach the list.
TEST_F(MkbasesTest, BaseFileNamesThePluginsAndTheirFolder)
{
    const std::string base = folder.File("base.fsh");
    const std::string extra = folder.File("extra.bin");
    std::ofstream(extra, std::ios::binary) << "extra section bytes";
    ASSERT_EQ(Run("base " + base + " --pid 7 --plugin loader:libzafengine.so --plugin 16:libcore.so" +
                  " --working-dir /opt/plugins --section 0x300002:" + extra),
              0)
        << orx_test::ReadFileBytes(folder.File("out.txt"));

    hvn::ZafDllInfoList list(allocator.get());
    ASSERT_EQ(LoadDllInfoFromBase(allocator.get(), base.c_str(), list), 0);
    // Two plugins and the working folder, which comes last and so is at index 2 below.
    ASSERT_EQ(list.count(), 3u);
    hvn::ZafDllInfoItems loader(allocator.get());
    ASSERT_TRUE(FindLoaderDllInfo(list, loader));
    EXPECT_EQ(NameOf(loader, kDllItemUnsqueezeName), "libzafengine.so");
    hvn::ZafDllInfoItems engine(allocator.get());
    ASSERT_TRUE(FindDllInfoByLibraryId(list, engine, kLibraryEngine));
    EXPECT_EQ(NameOf(engine, kDllItemUnsqueezeName), "libcore.so");
    ASSERT_NE(list[2].p_workingDir(), nullptr);
    EXPECT_STREQ(list[2].p_workingDir()->c_str(), "/opt/plugins");

    fstorage_storage* storage = fstorage_create(allocator.get());
    // The same id that --pid gave the tool.
    const std::uint32_t pid = 7;
    ASSERT_EQ(fstorage_connect_shared(storage, base.c_str(), &pid), 0);
    fstorage_section* section = fstorage_find_section(storage, 0x300002);
    // The data is asked for before the section's data and size fields are read directly.
    ASSERT_NE(fstorage_section_data(section), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(section->data), section->size), "extra section bytes");
    // Must happen inside the test, or TearDown would find the storage's blocks still live.
    fstorage_release(storage);
}

// Squeezes one library twice, once under the default name and once under a given one.
TEST_F(MkbasesTest, UpdateFolderHoldsTheListAndTheSqueezedPlugins)
{
    // The test makes neither of these two nested folders, so the tool has to.
    const std::string update = folder.File("update/new");
    ASSERT_EQ(Run("update " + update + " --plugin loader:" + library + " --plugin engine:" + library + ":core.dpx"), 0)
        << orx_test::ReadFileBytes(folder.File("out.txt"));

    hvn::ZafDllInfoList list(allocator.get());
    ASSERT_EQ(LoadDllInfoFromUpdate(allocator.get(), update.c_str(), list), 0);
    hvn::ZafDllInfoItems loader(allocator.get());
    ASSERT_TRUE(FindLoaderDllInfo(list, loader));
    EXPECT_EQ(NameOf(loader, kDllItemSqueezeName), "libloader.so.sqz");
    EXPECT_EQ(NameOf(loader, kDllItemUnsqueezeName), "libloader.so");
    hvn::ZafDllInfoItems engine(allocator.get());
    ASSERT_TRUE(FindDllInfoByLibraryId(list, engine, kLibraryEngine));
    EXPECT_EQ(NameOf(engine, kDllItemSqueezeName), "core.dpx");

    // The squeezed plugin installs as the library it was made from.
    const std::string installed = folder.File("installed");
    zaf_sqz::unsqueeze_via_remove_rename(allocator.get(), (update + "/libloader.so.sqz").c_str(), installed.c_str(),
                                         "libloader.so", nullptr);
    // The result of the unpacking call is not looked at; equal bytes under the expected name are
    // the proof.
    EXPECT_EQ(orx_test::ReadFileBytes(installed + "/libloader.so"), orx_test::ReadFileBytes(library));
}

// Both commands read the same small text file, so the difference in record names comes from the
// command.
TEST_F(MkbasesTest, SqueezedFilesAndMemory)
{
    const std::string other = folder.File("other.txt");
    std::ofstream(other) << "other";
    const std::string files = folder.File("files.dpx");
    ASSERT_EQ(Run("squeeze " + files + " " + library + " " + other), 0) << orx_test::ReadFileBytes(folder.File("out.txt"));
    zaf_sqz::SqueezeEntryList entries(allocator.get());
    ASSERT_EQ(zaf_sqz::UnsqueezeFile(allocator.get(), files.c_str(), entries, nullptr), 0);
    ASSERT_EQ(entries.count(), 2u);
    // The library was given with its full path, but its record carries the file name alone, and
    // the records keep the order of the arguments.
    EXPECT_STREQ(entries[0]->name.c_str(), "libloader.so");
    EXPECT_STREQ(entries[1]->name.c_str(), "other.txt");

    const std::string memory = folder.File("memory.dpx");
    ASSERT_EQ(Run("squeeze-memory " + memory + " " + other), 0);
    zaf_sqz::SqueezeEntryList single(allocator.get());
    ASSERT_EQ(zaf_sqz::UnsqueezeFile(allocator.get(), memory.c_str(), single, nullptr), 0);
    ASSERT_EQ(single.count(), 1u);
    // The fixed record name takes the place of "other.txt", because the tool passes on only the
    // file's bytes.
    EXPECT_STREQ(single[0]->name.c_str(), "memdata");
    EXPECT_EQ(std::string(single[0]->content.begin(), single[0]->content.end()), "other");
}

TEST_F(MkbasesTest, BadCommandLinesAndFailures)
{
    const std::string base = folder.File("b.fsh");
    // Status 2 cases are refused while parsing, so files such as a and b need not exist. Status 1
    // cases parse well and fail on a file: a target in a folder that does not exist, a missing
    // section file and a missing library.
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"", 2},
        {"bogus " + base, 2},
        {"base " + base + " --plugin", 2},
        {"base " + base + " --plugin nokind:x.so", 2},
        {"base " + base + " --plugin 5", 2},
        {"base " + base + " --section 0x300001:" + library, 2},
        {"base " + base + " --pid -1", 2},
        {"squeeze-memory " + base + " a b", 2},
        {"squeeze " + base, 2},
        {"base " + folder.File("no/folder/b.fsh") + " --plugin loader:x.so", 1},
        {"base " + base + " --section 9:" + folder.File("missing"), 1},
        {"update " + folder.File("u") + " --plugin loader:" + folder.File("missing.so"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.arguments), c.status) << c.arguments;
    // Looks at the output left after the last case, where the message must carry the tool's name.
    EXPECT_NE(orx_test::ReadFileBytes(folder.File("out.txt")).find("mkbases: "), std::string::npos);
}

}  // namespace
