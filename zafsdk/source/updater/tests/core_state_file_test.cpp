/*
 * Checks that the state record of the core folder survives writing and reading, and how reading
 * treats a record that is absent or broken. The fixture points a CoreStateFile at a new temporary
 * folder; the tests write a CoreState with a manifest of made-up entries through it, read it back,
 * or alter the text on disk before reading. A bad record yields the same defaults as none and is
 * told apart only by the damaged flag, whereas a failed write throws.
 */
#include "zafsdk/source/updater/core_state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orx/exception.h"
#include "orx_test/file_contents.h"
#include "orx_test/temp_folder.h"

namespace core_state_file_test {
namespace {

namespace fs = std::filesystem;
using zafsdk::CoreState;
using zafsdk::CoreStateFile;
using zafsdk::FolderEntry;
using zafsdk::FolderManifest;

// The fixed numbers strain the record's text form: an inode of 40 bits, a nanosecond time of 19
// digits and a negative time, so a field cut to 32 bits or stripped of its sign would not come
// back the same.
FolderEntry Entry(const std::string& path, char kind, std::uint64_t size, std::uint8_t fill)
{
    FolderEntry entry;
    entry.path = path;
    entry.kind = kind;
    entry.size = size;
    entry.digest.fill(fill);
    entry.device = 2049;
    entry.inode = 0xFFFFFFFFFFull;
    entry.modified_ns = 1700000000123456789;
    entry.changed_ns = -5;
    return entry;
}

class CoreStateFileTest : public testing::Test {
protected:
    orx_test::TempFolder bases;
    CoreStateFile file{bases.path()};
};

TEST_F(CoreStateFileTest, WithoutAFileTheCoreFolderIsWholeAndNoBackupIsClaimed)
{
    // Starts as true, so the test sees that Read clears the flag and does not merely leave it
    // alone.
    bool damaged = true;
    const CoreState state = file.Read(&damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(state.phase, CoreState::kWhole);
    EXPECT_TRUE(state.core.empty());
    EXPECT_TRUE(state.backup.empty());
    EXPECT_EQ(file.path(), bases.File("core.state"));
}

TEST_F(CoreStateFileTest, EveryFieldReadsBackAsWritten)
{
    // A line break, carriage return, backslash and spaces in the paths would split or change a
    // line of the record if they were written unescaped.
    const std::vector<FolderEntry> entries = {
        Entry("rules.txt", 'f', 17, 0x01), Entry("a dir/with space and \\ back", 'f', 0, 0xfe),
        Entry("line\nbreak\r.dat", 'o', 0, 0x00), Entry("link", 'l', 9, 0x7f)};
    for (const CoreState::Phase phase : {CoreState::kWhole, CoreState::kUpdating,
                                         CoreState::kRollingBack, CoreState::kIncomplete}) {
        SCOPED_TRACE(static_cast<char>(phase));
        CoreState state;
        state.phase = phase;
        state.core = FolderManifest(entries, 1234567890123);
        state.target = "0123456789abcdef0123456789abcdef";
        state.backup = phase == CoreState::kWhole ? "" : "fedcba9876543210fedcba9876543210";
        file.Write(state);
        bool damaged = true;
        const CoreState read = file.Read(&damaged);
        EXPECT_FALSE(damaged);
        EXPECT_EQ(read.phase, phase);
        EXPECT_EQ(read.target, state.target);
        EXPECT_EQ(read.backup, state.backup);
        EXPECT_EQ(read.core.taken_ns(), 1234567890123);
        EXPECT_EQ(read.core.Identity(), state.core.Identity());
        ASSERT_EQ(read.core.entries().size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const FolderEntry& got = read.core.entries()[i];
            // The wanted entry comes from the manifest, not from the local list, so the comparison
            // holds whatever order the manifest keeps.
            const FolderEntry& wanted = state.core.entries()[i];
            EXPECT_EQ(got.path, wanted.path);
            EXPECT_EQ(got.kind, wanted.kind);
            EXPECT_EQ(got.device, wanted.device);
            EXPECT_EQ(got.inode, wanted.inode);
            EXPECT_EQ(got.modified_ns, wanted.modified_ns);
            EXPECT_EQ(got.changed_ns, wanted.changed_ns);
        }
    }
    EXPECT_FALSE(fs::exists(file.path() + ".new"));
}

// The record is written whole or not at all, so what does not parse was damaged outside the
// SDK: it counts as no record, and says so.
TEST_F(CoreStateFileTest, ARecordThatDoesNotParseIsDamaged)
{
    CoreState state;
    state.phase = CoreState::kUpdating;
    state.core = FolderManifest({Entry("rules.txt", 'f', 17, 0x01)}, 5);
    state.backup = "fedcba9876543210fedcba9876543210";
    file.Write(state);
    const std::string whole = orx_test::ReadFileBytes(file.path());
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // In the valid text, core 5 1 is the manifest's time 5 and its one entry. A count of 2 asks
    // for a line that is not there, and 99999999999 must likewise end as damaged, not as an
    // exception.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"Empty", ""},
        {"Cut", whole.substr(0, whole.size() - 4)},
        {"OtherHeader", replace("zafsdk core state 1", "zafsdk core state 2")},
        {"UnknownPhase", replace("phase u", "phase x")},
        {"ShortIdentity", replace("fedcba9876543210fedcba9876543210", "fedcba")},
        {"MoreEntriesThanLines", replace("core 5 1", "core 5 2")},
        {"CountBeyondTheText", replace("core 5 1", "core 5 99999999999")},
        {"UnknownKind", replace("\nf 17", "\nq 17")},
        {"BadEscape", replace("rules.txt", "rules\\x.txt")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << text;
        bool damaged = false;
        const CoreState read = file.Read(&damaged);
        EXPECT_TRUE(damaged);
        EXPECT_EQ(read.phase, CoreState::kWhole);
        EXPECT_TRUE(read.backup.empty());
    }
}

TEST_F(CoreStateFileTest, AFolderThatCannotTakeTheRecordFailsTheWriteAndNamesIt)
{
    // Write does not create the missing folder; the name in the message is that of the .new file,
    // which is written before it takes the record's place.
    const CoreStateFile nowhere(bases.File("missing"));
    try {
        nowhere.Write(CoreState());
        FAIL() << "written";
    } catch (const orx::SystemException& failure) {
        EXPECT_NE(std::u16string(failure.GetMessage().view()).find(u"missing/core.state.new"),
                  std::u16string::npos);
    }
}

}  // namespace
}  // namespace core_state_file_test
