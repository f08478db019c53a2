// The databases' core folder across kills, with plain folders: the update modules' work is done
// here by hand, a kill is the end of the calls at that point (the record is all that stays), and
// the rollback is a function of the test.
#include "zafsdk/source/updater/database_generations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "orx_test/capturing_tracer.h"
#include "orx_test/file_contents.h"
#include "orx_test/temp_folder.h"

namespace database_generations_test {
namespace {

namespace fs = std::filesystem;
using zafsdk::CoreState;
using zafsdk::CoreStateFile;
using zafsdk::DatabaseGenerations;
using Outcome = zafsdk::DatabaseGenerations::Outcome;
using Tree = std::map<std::string, std::string>;

const Tree kFirst = {{"rules.txt", "word 150 - alpha\n"}, {"big.dat", std::string(200000, 'a')}};
const Tree kSecond = {{"rules.txt", "word 150 - beta\n"}, {"big.dat", std::string(200000, 'b')},
                      {"release.date", "1100000000"}};

Tree TreeOf(const fs::path& folder) { return orx_test::ReadFolderFiles(folder.string()); }

void WriteTree(const fs::path& folder, const Tree& tree)
{
    for (const auto& [name, content] : tree) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << content;
    }
}

void MakeCopy(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::create_directories(to);
    if (fs::exists(from))
        fs::copy(from, to, fs::copy_options::recursive);
}

// A kill: nothing runs after it.
struct Killed {};

class DatabaseGenerationsTest : public testing::Test {
protected:
    enum class Rollback { kCopies, kFailsUntouched, kFailsHalfway, kKilledHalfway };

    DatabaseGenerations Generations(bool backups = true)
    {
        return DatabaseGenerations(
            bases.path(), backups ? backup.string() : std::string(),
            [this]() -> orx::result_t {
                ++rollbacks;
                switch (rollback) {
                case Rollback::kCopies:
                    MakeCopy(backup, core);
                    return orx::sOk;
                case Rollback::kFailsUntouched:
                    return orx::eAccessDenied;
                case Rollback::kFailsHalfway:
                    fs::remove(core / "big.dat");
                    return orx::eOutOfSpace;
                case Rollback::kKilledHalfway:
                    fs::remove(core / "big.dat");
                    throw Killed();
                }
                return orx::eUnexpected;
            },
            &tracer);
    }

    // An update that the modules carry out whole: backup copy first, then the new files.
    void Update(const Tree& to)
    {
        DatabaseGenerations generations = Generations();
        ASSERT_TRUE(generations.Recover());
        generations.BeginUpdate();
        MakeCopy(core, backup);
        fs::remove_all(core);
        WriteTree(core, to);
        generations.EndUpdate(true, true);
    }

    bool Traced(const std::string& text) const
    {
        return tracer.joined().find(text) != std::string::npos;
    }

    orx_test::TempFolder bases;
    const fs::path core = fs::path(bases.File("core"));
    const fs::path backup = fs::path(bases.File("updater/zafsdk6/backup/zafsdk6/backup"));
    orx_test::CapturingTracer tracer;
    Rollback rollback = Rollback::kCopies;
    int rollbacks = 0;
};

TEST_F(DatabaseGenerationsTest, AfterAWholeUpdateTheBackupCopyIsTheGenerationToGoBackTo)
{
    Update(kFirst);
    Update(kSecond);
    EXPECT_EQ(TreeOf(backup), kFirst);
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kRolledBack);
    EXPECT_TRUE(Traced("Databases rolled back to the previous generation after a test"));
    EXPECT_EQ(TreeOf(core), kFirst);
    EXPECT_EQ(rollbacks, 1);
    // The core folder holds what the copy holds now: nothing further to go back to.
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
    EXPECT_TRUE(Traced("the backup copy holds the generation in use"));
    EXPECT_EQ(rollbacks, 1);
}

// The first update of a fresh databases folder backs up an empty core folder: never a
// generation to go back to.
TEST_F(DatabaseGenerationsTest, AnEmptyCoreFolderIsNeverAGenerationToGoBackTo)
{
    Update(kFirst);
    EXPECT_TRUE(fs::is_directory(backup));
    tracer.clear();
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
    EXPECT_TRUE(Traced("No rollback of the databases after a test: no earlier generation is kept"));
    EXPECT_EQ(rollbacks, 0);
    EXPECT_EQ(TreeOf(core), kFirst);
}

// A kill at each moment of an update, and what the next start finds.
TEST_F(DatabaseGenerationsTest, AnUpdateCutShortLeavesTheOldGenerationOrNone)
{
    struct Case {
        const char* name;
        bool first_update;  // of a fresh databases folder
        // What the modules did before the kill.
        bool backup_partial, backup_whole, core_partial;
        bool whole_after;
        const Tree* core_after;
        int rollbacks;
    };
    const Case cases[] = {
        {"BeforeAnything", false, false, false, false, true, &kFirst, 0},
        {"InTheBackupCopy", false, true, false, false, true, &kFirst, 0},
        {"InTheCoreCopy", false, false, true, true, true, &kFirst, 1},
        {"CoreBeforeACompleteBackup", false, true, false, true, false, nullptr, 0},
        {"FirstUpdateInTheCoreCopy", true, false, true, true, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bases.path());
        fs::create_directories(bases.path());
        rollbacks = 0;
        tracer.clear();
        if (!c.first_update)
            Update(kFirst);
        {
            DatabaseGenerations generations = Generations();
            generations.Recover();
            generations.BeginUpdate();
            if (c.backup_partial) {
                MakeCopy(core, backup);
                fs::remove(backup / "big.dat");
            }
            if (c.backup_whole)
                MakeCopy(core, backup);
            if (c.core_partial)
                WriteTree(core, {{"rules.txt", "word 150 - beta\n"}});
        }
        DatabaseGenerations next = Generations();
        EXPECT_EQ(next.Recover(), c.whole_after);
        EXPECT_EQ(next.CoreIsWhole(), c.whole_after);
        if (c.core_after) {
            EXPECT_EQ(TreeOf(core), *c.core_after);
        }
        EXPECT_EQ(rollbacks, c.rollbacks);
        if (!c.whole_after) {
            EXPECT_TRUE(Traced("cannot be rolled back"));
        }
        // Recovered once: the next start finds the same without doing anything again.
        EXPECT_EQ(Generations().Recover(), c.whole_after);
        EXPECT_EQ(rollbacks, c.rollbacks);
    }
}

TEST_F(DatabaseGenerationsTest, AnIncompleteCoreFolderIsWholeAgainAfterAnUpdate)
{
    {
        DatabaseGenerations generations = Generations();
        generations.BeginUpdate();
        WriteTree(core, {{"rules.txt", "half"}});
    }
    ASSERT_FALSE(Generations().Recover());
    DatabaseGenerations generations = Generations();
    generations.BeginUpdate();
    MakeCopy(core, backup);
    WriteTree(core, kFirst);
    generations.EndUpdate(true, true);
    EXPECT_TRUE(Generations().CoreIsWhole());
    // What it held before was no generation: the copy made of it is none either.
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
    EXPECT_EQ(rollbacks, 0);
}

TEST_F(DatabaseGenerationsTest, AFailedUpdateIsJudgedByWhatItLeft)
{
    Update(kFirst);
    Update(kSecond);
    // Failed before it touched anything.
    DatabaseGenerations generations = Generations();
    generations.BeginUpdate();
    generations.EndUpdate(false, false);
    EXPECT_TRUE(Generations().CoreIsWhole());
    EXPECT_EQ(TreeOf(core), kSecond);
    EXPECT_EQ(rollbacks, 0);
    // Failed half-way through the core folder, after a whole backup copy.
    generations.BeginUpdate();
    MakeCopy(core, backup);
    WriteTree(core, {{"rules.txt", "half"}});
    generations.EndUpdate(false, false);
    EXPECT_TRUE(Generations().CoreIsWhole());
    EXPECT_EQ(TreeOf(core), kSecond);
    EXPECT_EQ(rollbacks, 1);
}

// What a failed or interrupted update added beside the generation it began from (the modules'
// partial copies) goes before the core folder is judged: it holds that generation again.
TEST_F(DatabaseGenerationsTest, TheLeftoversOfAnUpdateThatDidNotCompleteGo)
{
    const Tree leftovers = {{".big.dat.part", std::string(5000, 'b')}, {"sub/.new.dat.part", "half"}};
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "failed");
        fs::remove_all(bases.path());
        fs::create_directories(bases.path());
        rollbacks = 0;
        tracer.clear();
        Update(kFirst);
        Update(kSecond);
        {
            DatabaseGenerations generations = Generations();
            generations.BeginUpdate();
            MakeCopy(core, backup);
            WriteTree(core, leftovers);
            if (!killed)
                generations.EndUpdate(false, false);
        }
        if (killed) {
            EXPECT_TRUE(Generations().Recover());
        }
        EXPECT_TRUE(Generations().CoreIsWhole());
        EXPECT_EQ(TreeOf(core), kSecond);
        EXPECT_EQ(rollbacks, 0);
        EXPECT_TRUE(Traced("Removed 2 file(s) that an update which did not complete left in '"));
    }
    // An update begun from no whole generation has nothing to keep beside: what it left stays.
    fs::remove_all(bases.path());
    fs::create_directories(bases.path());
    {
        DatabaseGenerations generations = Generations();
        generations.BeginUpdate();
        WriteTree(core, {{"rules.txt", "half"}});
    }
    ASSERT_FALSE(Generations().Recover());
    tracer.clear();
    DatabaseGenerations generations = Generations();
    generations.BeginUpdate();
    WriteTree(core, leftovers);
    generations.EndUpdate(false, false);
    EXPECT_FALSE(Generations().CoreIsWhole());
    EXPECT_TRUE(fs::exists(core / ".big.dat.part"));
    EXPECT_FALSE(Traced("Removed"));
}

// A core folder that holds the whole generation its record names is served even when the record
// cannot be written: the judgement is the same at every call until it can be.
TEST_F(DatabaseGenerationsTest, AWholeGenerationIsServedWhileItsRecordCannotBeWritten)
{
    Update(kFirst);
    Update(kSecond);
    {
        DatabaseGenerations generations = Generations();
        generations.BeginUpdate();
        MakeCopy(core, backup);  // killed after the backup copy
    }
    // The record is replaced through a file beside it, which cannot be made.
    const fs::path fresh = CoreStateFile(bases.path()).path() + ".new";
    fs::create_directory(fresh);
    tracer.clear();
    EXPECT_TRUE(Generations().Recover());
    EXPECT_TRUE(Traced("' hold the whole generation that their state names and are served as "
                       "they are, though the state cannot be brought up to date: "));
    EXPECT_TRUE(Generations().CoreIsWhole());
    EXPECT_EQ(CoreStateFile(bases.path()).Read().phase, CoreState::kUpdating);
    // The backup copy holds this generation now: nothing to go back to, and nothing written.
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
    EXPECT_EQ(TreeOf(core), kSecond);
    EXPECT_EQ(rollbacks, 0);

    // A rollback that cannot be recorded never starts.
    fs::remove(fresh);
    Update(kFirst);
    Update(kSecond);
    fs::create_directory(fresh);
    tracer.clear();
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kRollbackFailed);
    EXPECT_TRUE(Traced("No rollback of the databases after a test: it cannot be recorded ("));
    EXPECT_EQ(TreeOf(core), kSecond);
    EXPECT_EQ(rollbacks, 0);
    EXPECT_TRUE(Generations().CoreIsWhole());

    // Once the record can be written again, it is.
    fs::remove(fresh);
    {
        DatabaseGenerations generations = Generations();
        generations.BeginUpdate();
    }
    fs::create_directory(fresh);
    EXPECT_TRUE(Generations().Recover());
    fs::remove(fresh);
    EXPECT_TRUE(Generations().Recover());
    EXPECT_EQ(CoreStateFile(bases.path()).Read().phase, CoreState::kWhole);
}

// An update that changed nothing may still have replaced the backup copy with what the core
// folder holds; the claim on the earlier generation stays and is checked before any use.
TEST_F(DatabaseGenerationsTest, AnUnchangedUpdateKeepsTheGenerationToGoBackTo)
{
    Update(kFirst);
    Update(kSecond);
    DatabaseGenerations generations = Generations();
    generations.BeginUpdate();
    generations.EndUpdate(true, false);
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kRolledBack);
    EXPECT_EQ(TreeOf(core), kFirst);

    Update(kSecond);
    generations.BeginUpdate();
    MakeCopy(core, backup);
    generations.EndUpdate(true, false);
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
    EXPECT_TRUE(Traced("is not a whole copy of the earlier generation"));
    EXPECT_EQ(TreeOf(core), kSecond);
}

TEST_F(DatabaseGenerationsTest, ABackupCopyChangedSinceIsNotRolledBackFrom)
{
    Update(kFirst);
    Update(kSecond);
    std::ofstream(backup / "big.dat", std::ios::binary | std::ios::in | std::ios::out) << "z";
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
    EXPECT_TRUE(Traced("' is not a whole copy of the earlier generation; the databases in use stay"));
    EXPECT_EQ(rollbacks, 0);
    // The claim is gone with it.
    tracer.clear();
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
    EXPECT_TRUE(Traced("no earlier generation is kept"));
}

TEST_F(DatabaseGenerationsTest, ARollbackThatFailsOrIsCutShort)
{
    struct Case {
        const char* name;
        Rollback how;
        Outcome outcome;
        bool whole;
    };
    const Case cases[] = {
        {"FailsUntouched", Rollback::kFailsUntouched, Outcome::kRollbackFailed, true},
        {"FailsHalfway", Rollback::kFailsHalfway, Outcome::kIncomplete, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bases.path());
        fs::create_directories(bases.path());
        rollback = Rollback::kCopies;
        Update(kFirst);
        Update(kSecond);
        rollback = c.how;
        tracer.clear();
        EXPECT_EQ(Generations().RollBackToPrevious("a test"), c.outcome);
        EXPECT_TRUE(Traced("Rollback of the databases after a test failed ("));
        EXPECT_EQ(Generations().CoreIsWhole(), c.whole);
        // The next start runs the rollback again when it left the core folder half done.
        rollback = Rollback::kCopies;
        EXPECT_TRUE(Generations().Recover());
        EXPECT_EQ(TreeOf(core), c.whole ? kSecond : kFirst);
    }

    // Killed half-way through: run again at the next start.
    rollback = Rollback::kKilledHalfway;
    Update(kSecond);
    EXPECT_THROW(Generations().RollBackToPrevious("a test"), Killed);
    EXPECT_FALSE(Generations().CoreIsWhole());
    rollback = Rollback::kCopies;
    tracer.clear();
    EXPECT_TRUE(Generations().Recover());
    EXPECT_TRUE(Traced("Databases rolled back to the previous generation after a rollback that "
                       "was cut short"));
    EXPECT_EQ(TreeOf(core), kFirst);
}

TEST_F(DatabaseGenerationsTest, WithBackupsOffAChangedCoreFolderCannotBeMadeWhole)
{
    Update(kFirst);
    DatabaseGenerations generations = Generations(false);
    generations.BeginUpdate();
    WriteTree(core, {{"rules.txt", "half"}});
    EXPECT_FALSE(Generations(false).Recover());
    EXPECT_TRUE(Traced("cannot be rolled back: backups are off"));
    EXPECT_EQ(rollbacks, 0);
}

TEST_F(DatabaseGenerationsTest, ADamagedRecordIsTracedAndTakenAsAWholeCoreFolder)
{
    Update(kFirst);
    std::ofstream(CoreStateFile(bases.path()).path(), std::ios::trunc) << "garbage";
    EXPECT_TRUE(Generations().Recover());
    EXPECT_TRUE(Traced("' is damaged; the databases are taken as whole and it is written anew"));
    EXPECT_EQ(Generations().RollBackToPrevious("a test"), Outcome::kKept);
}

}  // namespace
}  // namespace database_generations_test
