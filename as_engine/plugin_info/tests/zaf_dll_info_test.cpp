/*
 * Pins down the plugin list from its bytes up to the two places it is read from. The first tests
 * fix the encoded form of each record and decode the same bytes back. The next ones search decoded
 * lists by library kind and by attribute number. The last ones write real section files and update
 * folders into a temporary folder and read them through the loading functions, failures included.
 * Records in the tests take their memory from the fixture's allocator, which must have no live
 * block left when a test ends.
 */
#include "plugin_info/zaf_dll_info.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ZUtils/squeeze.h"
#include "fstorage/fstorage.h"
#include "orx_test/temp_folder.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/test_allocator.h"

namespace {

using zaf_test::Bytes;
using zaf_test::Hex;

// Collects the output through the recorder's write callback and returns it as hex, so a failed
// comparison shows readable bytes. A failed encode is reported, but the bytes written so far are
// still returned.
template <class Record>
std::string Encoded(const Record& record)
{
    zaf_test::OutputRecorder out;
    EXPECT_TRUE(record.Encode(zaf_test::OutputRecorder::Write, &out).done());
    return Hex(out.output());
}

// Requires the record to use up the whole input. The assertion leaves this helper only, so after a
// failed decode the calling test still runs on with whatever the record holds.
template <class Record>
void Decode(Record& record, const std::string& bytes)
{
    const hvn::CodeResult result = record.Decode(bytes.data(), bytes.size());
    ASSERT_EQ(result.status, hvn::kCodeDone) << Hex(bytes);
    EXPECT_EQ(result.count, bytes.size());
}

// The bytes of the examples: an entry with a loader id and the name "ab", and a folder "x".
const std::string kLoaderId = Bytes({0x05, 0x01, 0x01});
// An alternative is written as its number, the length of its value and the value: 03, three bytes,
// then the loader id 05 01 01 nested inside.
const std::string kLibraryIdItem = Bytes({0x03, 0x03, 0x05, 0x01, 0x01});
const std::string kNameItem = Bytes({0x02, 0x03, 0x02, 0x61, 0x62});
// The length 0B is 11: one byte for the item count 02, five for the library id item and five for
// the name item. The constants build on one another, so their order in the file matters.
const std::string kEntry = Bytes({0x01, 0x0B, 0x02}) + kLibraryIdItem + kNameItem;
const std::string kFolderEntry = Bytes({0x02, 0x02, 0x01, 0x78});
const std::string kList = Bytes({0x02}) + kEntry + kFolderEntry;

// An attribute list entry with a library id of `kind` (flag byte `flag`) and the name `name`,
// the id placed first or last.
std::string Entry(int kind, const std::string& name, bool id_last = false, int flag = 1)
{
    // The kind and the lengths below are written as single bytes. This holds for values under 128;
    // a larger one would need a second byte, as 300 does in the version example.
    const std::string id = Bytes({0x03, 0x03, kind, 0x01, flag});
    const std::string name_item = Bytes({0x02, static_cast<int>(name.size()) + 1, static_cast<int>(name.size())}) + name;
    const std::string major = Bytes({0x04, 0x01, 0x05});
    const std::string items = Bytes({0x03}) + (id_last ? major + name_item + id : id + major + name_item);
    // For "first.so" the items take 20 bytes: 1 for the count, 5 for the id, 3 for the version and
    // 11 for the name, whose eight characters follow a number and two lengths.
    return Bytes({0x01, static_cast<int>(items.size())}) + items;
}

// A list has no number or length of its own, just the count of entries and then the entries one
// after another.
std::string List(const std::vector<std::string>& entries)
{
    std::string list = Bytes({static_cast<int>(entries.size())});
    for (const std::string& entry : entries)
        list += entry;
    return list;
}

// Gives a text that no test uses as a library name when the attribute is missing, so a failed
// search shows up in the comparison instead of reading a null name.
std::string UnsqueezeNameOf(const hvn::ZafDllInfoItems& items)
{
    hvn::ZafDllInfoItem item(items.allocator());
    if (!FindDllInfoItem(items, item, kDllItemUnsqueezeName))
        return "<none>";
    return item.p_unsqueezeName()->c_str();
}

class DllInfoTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed but before the fixture's members are,
    // so a block still live here was leaked by a record or by a loading function.
    void TearDown() override { EXPECT_EQ(allocator.live_blocks(), 0u); }

    // A section file holding `bytes` in section `id`.
    std::string WriteBase(const std::string& name, std::uint32_t id, const std::string& bytes)
    {
        const std::string path = folder.File(name);
        // Creates an empty file first, because the connect below passes O_RDWR without O_CREAT.
        std::ofstream(path, std::ios::binary).flush();
        fstorage_storage* storage = fstorage_create(allocator.get());
        EXPECT_EQ(fstorage_connect(storage, path.c_str(), O_RDWR, 0644, FSTORAGE_MODE_READ_WRITE, nullptr), 0);
        EXPECT_EQ(fstorage_section_write(fstorage_get_section(storage, id), bytes.data(),
                                         static_cast<std::uint32_t>(bytes.size())),
                  0);
        EXPECT_EQ(fstorage_close(storage), 0);
        fstorage_release(storage);
        return path;
    }

    // An update folder whose list container holds `bytes` as its one file.
    std::string WriteUpdate(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder.File(name);
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
        // The file name must be the one UpdateListPath appends to a folder, otherwise the reader
        // would not find the container.
        EXPECT_EQ(zaf_sqz::SqueezeMemory(allocator.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                         (path + "/ubllist_nix.set.dpx").c_str(), nullptr),
                  0);
        return path;
    }

    zaf_test::TestAllocator allocator;
    orx_test::TempFolder folder;
};

TEST_F(DllInfoTest, ByteFormsOfTheRecords)
{
    const ZafAllocator* a = allocator.get();
    hvn::ZafDllInfoId id(a);
    id.SetChoice(kLibraryLoader);
    // Choosing the kind is enough: the flag is encoded as 01 without being set here.
    EXPECT_EQ(Encoded(id), "05 01 01");

    hvn::ZafDllInfoItem library(a);
    library.SetChoice(kDllItemLibraryId);
    library.p_libraryId()->SetChoice(kLibraryLoader);
    EXPECT_EQ(Encoded(library), "03 03 05 01 01");

    hvn::ZafDllInfoItem name(a);
    name.SetChoice(kDllItemUnsqueezeName);
    name.p_unsqueezeName()->Assign("ab");
    EXPECT_EQ(Encoded(name), "02 03 02 61 62");

    hvn::ZafDllInfoItem major(a);
    major.SetChoice(kDllItemLoaderMajorVersion);
    *major.p_loaderMajorVersion() = 5;
    EXPECT_EQ(Encoded(major), "04 01 05");
    *major.p_loaderMajorVersion() = 300;
    // 300 is 2 * 128 + 44. The low seven bits come first with the continuation bit set, 44 + 128 =
    // AC, then 02, and the length before them grows to 2.
    EXPECT_EQ(Encoded(major), "04 02 AC 02");

    hvn::ZafDllInfoFull entry(a);
    entry.SetChoice(kDllInfoAttributes);
    entry.p_dllInfo()->Append(library);
    entry.p_dllInfo()->Append(name);
    EXPECT_EQ(Encoded(entry), Hex(kEntry));

    hvn::ZafDllInfoFull folder_entry(a);
    folder_entry.SetChoice(kDllInfoWorkingDir);
    folder_entry.p_workingDir()->Assign("x");
    EXPECT_EQ(Encoded(folder_entry), "02 02 01 78");

    hvn::ZafDllInfoList list(a);
    list.Append(entry);
    list.Append(folder_entry);
    EXPECT_EQ(Encoded(list), "02 01 0B 02 03 03 05 01 01 02 03 02 61 62 02 02 01 78");
}

// Reads back the bytes that the encoding test produces. The pointer checks are assertions because
// an accessor gives null when the record holds another alternative, and the lines after them
// dereference it.
TEST_F(DllInfoTest, DecodedListHasTheExamplesFields)
{
    hvn::ZafDllInfoList list(allocator.get());
    Decode(list, kList);
    ASSERT_EQ(list.count(), 2u);
    ASSERT_NE(list[0].p_dllInfo(), nullptr);
    const hvn::ZafDllInfoItems& items = *list[0].p_dllInfo();
    ASSERT_EQ(items.count(), 2u);
    ASSERT_NE(items[0].p_libraryId(), nullptr);
    EXPECT_EQ(items[0].p_libraryId()->GetChoice(), kLibraryLoader);
    ASSERT_NE(items[0].p_libraryId()->p_loaderId(), nullptr);
    EXPECT_TRUE(*items[0].p_libraryId()->p_loaderId());
    EXPECT_STREQ(items[1].p_unsqueezeName()->c_str(), "ab");
    EXPECT_STREQ(list[1].p_workingDir()->c_str(), "x");
    EXPECT_STREQ(list[1].TypeName(), "ZafDllInfoFull");
    EXPECT_STREQ(items[0].TypeName(), "ZafDllInfoItem");
}

TEST_F(DllInfoTest, LoaderIsTheFirstLibraryOfKindFive)
{
    // A library's kind is the number of the chosen id alternative, not its flag, so an id with
    // flag byte 0 still counts. The id may stand anywhere among the attributes, and with two
    // loaders the earlier entry wins.
    const struct {
        const char* name;
        std::vector<std::string> entries;
        bool found;
        const char* library;
    } cases[] = {
        {"only a folder", {kFolderEntry}, false, ""},
        {"two loaders", {Entry(5, "first.so"), Entry(5, "second.so")}, true, "first.so"},
        {"id after other attributes", {kFolderEntry, Entry(5, "late.so", true)}, true, "late.so"},
        {"engine kind only", {Entry(16, "engine.so")}, false, ""},
        {"engine then loader", {Entry(16, "engine.so"), Entry(5, "loader.so")}, true, "loader.so"},
        {"flag byte zero", {Entry(5, "zero.so", false, 0)}, true, "zero.so"},
    };
    for (const auto& c : cases) {
        hvn::ZafDllInfoList list(allocator.get());
        Decode(list, List(c.entries));
        hvn::ZafDllInfoItems attributes(allocator.get());
        EXPECT_EQ(FindLoaderDllInfo(list, attributes), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(UnsqueezeNameOf(attributes), c.library) << c.name;
        } else {
            // A search that finds nothing does not touch the output list, which is still as empty
            // as it was created.
            EXPECT_EQ(attributes.count(), 0u) << c.name;
        }
    }
}

TEST_F(DllInfoTest, FindingOtherKindsAndItems)
{
    hvn::ZafDllInfoList list(allocator.get());
    Decode(list, List({Entry(5, "loader.so"), Entry(16, "engine.so")}));
    hvn::ZafDllInfoItems attributes(allocator.get());
    ASSERT_TRUE(FindDllInfoByLibraryId(list, attributes, kLibraryEngine));
    EXPECT_EQ(UnsqueezeNameOf(attributes), "engine.so");
    // The failed search leaves the engine's attributes in place, and the item searches below rely
    // on them.
    EXPECT_FALSE(FindDllInfoByLibraryId(list, attributes, kLibraryLemnis));
    hvn::ZafDllInfoItem item(allocator.get());
    ASSERT_TRUE(FindDllInfoItem(attributes, item, kDllItemLoaderMajorVersion));
    EXPECT_EQ(*item.p_loaderMajorVersion(), 5u);
    EXPECT_FALSE(FindDllInfoItem(attributes, item, kDllItemSqueezeName));
    // Searching into the list that is found leaves it as it is.
    hvn::ZafDllInfoItems& own = *list[0].p_dllInfo();
    EXPECT_TRUE(FindLoaderDllInfo(list, own));
    EXPECT_EQ(own.count(), 3u);
}

TEST_F(DllInfoTest, VersionBeyondThirtyTwoBitsKeepsTheLowBits)
{
    hvn::ZafDllInfoItem item(allocator.get());
    // 2^32 + 5 as a varint: 85 80 80 80 10.
    Decode(item, Bytes({0x04, 0x05, 0x85, 0x80, 0x80, 0x80, 0x10}));
    ASSERT_NE(item.p_loaderMajorVersion(), nullptr);
    // The last byte 10 adds 16 * 2^28 = 2^32, which does not fit the 32-bit field, so just the 5
    // from the first byte remains. The decode still reports success.
    EXPECT_EQ(*item.p_loaderMajorVersion(), 5u);
}

// ---- From a base file ---------------------------------------------------------------------

TEST_F(DllInfoTest, BaseFileGivesTheListOfItsSection)
{
    const std::string path = WriteBase("base.fsh", kPluginInfoSectionId, kList);
    hvn::ZafDllInfoList list(allocator.get());
    ASSERT_EQ(LoadDllInfoFromBase(allocator.get(), path.c_str(), list), 0);
    hvn::ZafDllInfoItems attributes(allocator.get());
    ASSERT_TRUE(FindLoaderDllInfo(list, attributes));
    EXPECT_EQ(UnsqueezeNameOf(attributes), "ab");
    // Read again, the list holds what the file holds, not twice as much.
    ASSERT_EQ(LoadDllInfoFromBase(allocator.get(), path.c_str(), list), 0);
    EXPECT_EQ(list.count(), 2u);
}

TEST_F(DllInfoTest, BaseFileFailures)
{
    std::ofstream(folder.File("text")) << "not a section file at all, but long enough";
    // Failures before the section's bytes are at hand give one code, failures to decode them
    // another. The cut list lacks the "x" its last string announces, and an empty section lacks
    // even the count. In the last case a working folder value of length 1 holds a string that
    // claims 3 bytes.
    const struct {
        const char* name;
        std::string path;
        int result;
    } cases[] = {
        {"no such file", folder.File("missing"), kDllInfoBaseUnreadable},
        {"not a section file", folder.File("text"), kDllInfoBaseUnreadable},
        {"section missing", WriteBase("other.fsh", 0x300002, kList), kDllInfoBaseUnreadable},
        {"list cut short", WriteBase("cut.fsh", kPluginInfoSectionId, kList.substr(0, kList.size() - 1)),
         kDllInfoUndecodable},
        {"empty section", WriteBase("empty.fsh", kPluginInfoSectionId, ""), kDllInfoUndecodable},
        {"value past its length", WriteBase("long.fsh", kPluginInfoSectionId, Bytes({0x01, 0x02, 0x01, 0x03})),
         kDllInfoUndecodable},
    };
    for (const auto& c : cases) {
        hvn::ZafDllInfoList list(allocator.get());
        EXPECT_EQ(LoadDllInfoFromBase(allocator.get(), c.path.c_str(), list), c.result) << c.name;
    }
}

// ---- From an update folder ----------------------------------------------------------------

TEST_F(DllInfoTest, UpdateListPathRules)
{
    // Either kind of slash at the end counts as a separator. An empty or null folder gets none,
    // since "/" in front of the name would point to the root instead of the current folder.
    const std::pair<const char*, const char*> cases[] = {
        {"upd", "upd/ubllist_nix.set.dpx"},
        {"upd/", "upd/ubllist_nix.set.dpx"},
        {"upd\\", "upd\\ubllist_nix.set.dpx"},
        {"", "ubllist_nix.set.dpx"},
        {nullptr, "ubllist_nix.set.dpx"},
    };
    // One string serves all the cases, so they also show that each call replaces the earlier path.
    TEString<char> path(allocator.get());
    for (const auto& [folder_path, expected] : cases) {
        UpdateListPath(folder_path, path);
        EXPECT_STREQ(path.c_str(), expected);
    }
}

TEST_F(DllInfoTest, UpdateFolderGivesTheListOfItsFirstFile)
{
    const std::string path = WriteUpdate("upd", kList);
    for (const std::string& given : {path, path + "/"}) {
        hvn::ZafDllInfoList list(allocator.get());
        ASSERT_EQ(LoadDllInfoFromUpdate(allocator.get(), given.c_str(), list), 0) << given;
        EXPECT_EQ(list.count(), 2u);
    }
}

TEST_F(DllInfoTest, UpdateFolderFailures)
{
    const std::string missing = folder.File("missing");
    zaf_test::LogCapture log;
    hvn::ZafDllInfoList list(allocator.get());
    EXPECT_EQ(LoadDllInfoFromUpdate(allocator.get(), missing.c_str(), list), kDllInfoUpdateFailed);
    EXPECT_TRUE(log.Contains("Error when try unsqueeze (" + missing + "/ubllist_nix.set.dpx)"));

    // Five bytes reach just past the start of the first entry, which announces 11 bytes when 2 are
    // left. Unlike a base file, an update folder reports this with the same code as a missing
    // container.
    const std::string undecodable = WriteUpdate("bad", kList.substr(0, 5));
    EXPECT_EQ(LoadDllInfoFromUpdate(allocator.get(), undecodable.c_str(), list), kDllInfoUpdateFailed);

    const std::string check_line =
        "ZAF_FALSE_CONDITION_INDICATION at lib/aptl/array:860, condition: nindex < ncount && nindex >= 0";
    // Here the container does hold a file, but one without bytes: the index check is logged, and
    // the decode then fails for lack of a count.
    const std::string empty_file = WriteUpdate("empty", "");
    EXPECT_EQ(LoadDllInfoFromUpdate(allocator.get(), empty_file.c_str(), list), kDllInfoUpdateFailed);
    EXPECT_TRUE(log.Contains(check_line));
}

TEST_F(DllInfoTest, UpdateArchiveWithoutAFileIsAFailureWithoutReading)
{
    const std::string path = folder.File("none");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    // Packing an empty list gives a container that unpacks without error to no entries, so the
    // reader must stop before it takes the first one.
    zaf_sqz::SqueezeBytes nothing(allocator.get());
    ASSERT_EQ(zaf_sqz::Squeeze(allocator.get(), nothing, (path + "/ubllist_nix.set.dpx").c_str(), nullptr), 0);
    zaf_test::LogCapture log;
    hvn::ZafDllInfoList list(allocator.get());
    EXPECT_EQ(LoadDllInfoFromUpdate(allocator.get(), path.c_str(), list), kDllInfoUpdateFailed);
    EXPECT_TRUE(log.Contains(
        "ZAF_FALSE_CONDITION_INDICATION at lib/aptl/array:860, condition: nindex < ncount && nindex >= 0"));
}

}  // namespace
