// The in-process engine over the real anti-spam binding and the stand-in scanning engine: the
// databases installed by the update calls from a local update source, reloads of the running
// engine after updates, the engine's log level and Lemnis, the automatic update's events, and
// the rollback of the databases after a process left without a clean stop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inproc_bases_fixture.h"
#include "zafsdk/source/updater/update_module_interfaces.h"

namespace inproc_bases_test {
namespace {

namespace fs = std::filesystem;
using namespace zafsdk_test;

const std::vector<std::string> kSecondRules = {"version 5 7 13 second rules",
                                               "word 150 - cheap pills", "word 100 - lottery"};
const char kLotteryMessage[] = "Subject: lottery\r\n\r\nYou have won.";

// What the event callback saw, read inside the callback.
struct SeenEvent {
    _zaf_event_code_t code;
    std::string message;
};

void RecordEvent(_zaf_engine_t, _zaf_event_t event, void* context)
{
    const char* message = ZAF_GetEventMessage(event);
    static_cast<std::vector<SeenEvent>*>(context)->push_back(
        {ZAF_GetEventCode(event), message ? message : "<null>"});
}

TEST_F(InprocBasesTest, UpdatesInstallBeforeTheStartAndReloadTheRunningEngine)
{
    Publish(kFirstRules);
    ClearTrace();
    // Before the start the databases are installed and nothing is loaded.
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    EXPECT_TRUE(Traced("Update result: has changes"));
    EXPECT_FALSE(TraceMentions("ZAF Engine Version: "));
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_NOTHING_TO_UPDATE);

    ClearTrace();
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(Traced("ZAF Engine Version: 5.7.12, 'first rules'"));
    EXPECT_EQ(Scan("Subject: cheap pills\r\n\r\nbuy"), SPAM);
    EXPECT_EQ(Scan(kLotteryMessage), NOT_SPAM);

    // Nothing changed: no reload.
    ClearTrace();
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_NOTHING_TO_UPDATE);
    EXPECT_TRUE(Traced("Update result: no changes"));
    EXPECT_FALSE(TraceMentions("ZAF Engine Version: "));

    // Changed: a new generation with the new rules.
    Publish(kSecondRules);
    ClearTrace();
    EXPECT_EQ(ZAF_Update(handle, ("file://" + source).c_str(), 0), ZAF_S_OK);
    EXPECT_TRUE(Traced("ZAF Engine Version: 5.7.13, 'second rules'"));
    EXPECT_EQ(Scan(kLotteryMessage), SPAM);
}

TEST_F(InprocBasesTest, AFailedReloadKeepsTheRunningGenerationAndIsTriedAgain)
{
    StartOnFirstRules();
    Publish({"version 5 7 14 broken", "fail-compile"});
    ClearTrace();
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_E_BASES_CORRUPTED);
    EXPECT_TRUE(TraceMentions("failed to reload bases: "));
    EXPECT_TRUE(TraceMentions("reload failed"));
    EXPECT_EQ(Scan("Subject: cheap pills\r\n\r\nbuy"), SPAM);

    // The files on disk are current, but the reload they need is still owed.
    ClearTrace();
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_E_BASES_CORRUPTED);
    EXPECT_TRUE(TraceMentions("failed to reload bases: "));

    Publish(kSecondRules);
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    EXPECT_EQ(Scan(kLotteryMessage), SPAM);
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_NOTHING_TO_UPDATE);
}

TEST_F(InprocBasesTest, TheVeltaOptionStartsLemnisAndTraceLevelChangesReachTheEngine)
{
    for (const bool velta : {true, false}) {
        SCOPED_TRACE(velta);
        if (!velta) {
            Restart();
            ASSERT_EQ(ZAF_DisableOption(handle, VELTA), ZAF_S_OK);
        }
        ClearTrace();
        StartOnFirstRules();
        EXPECT_EQ(Traced("Lemnis: started"), velta);

        qd_sdk::TraceSettings settings = engine().trace_settings();
        settings.level = 300;
        ClearTrace();
        engine().OnTraceSettingsChanged(settings);
        EXPECT_TRUE(Traced("Setting zaf engine log level to ZAF_LOG_LEVEL_ERROR"));
        // The level already applied changes nothing.
        ClearTrace();
        engine().OnTraceSettingsChanged(settings);
        EXPECT_FALSE(TraceMentions("Setting zaf engine log level"));
        EXPECT_EQ(Scan("Subject: cheap pills\r\n\r\nbuy"), SPAM);
    }
}

TEST_F(InprocBasesTest, TheAutomaticUpdateRaisesAnEventForEachOutcome)
{
    std::vector<SeenEvent> events;
    ASSERT_EQ(ZAF_SetEventCallback(handle, &RecordEvent, &events), ZAF_S_OK);
    StartOnFirstRules();

    // Interval 0 is the default period of a minute.
    ASSERT_EQ(ZAF_AutoUpdate(handle, 0, source.c_str(), 0), ZAF_S_OK);
    EXPECT_EQ(inproc().auto_update().period_ms(), 60000u);
    Publish(kSecondRules);
    ClearTrace();
    RunAutoUpdate();
    EXPECT_TRUE(Traced("started auto update task from source: \"" + source + "\""));
    EXPECT_TRUE(Traced("ZAF Engine Version: 5.7.13, 'second rules'"));
    EXPECT_TRUE(Traced("Auto update result: [DATABASES_UPDATED] Database is successfully updated"));
    RunAutoUpdate();

    // An update source that cannot be reached without the network.
    ASSERT_EQ(ZAF_AutoUpdate(handle, 7200, "http://updates.invalid/bases", 0), ZAF_S_OK);
    EXPECT_EQ(inproc().auto_update().period_ms(), 7200000u);
    RunAutoUpdate();

    const std::vector<std::pair<_zaf_event_code_t, std::string>> expected = {
        {DATABASES_UPDATED, "Database is successfully updated"},
        {NOTHING_TO_UPDATE, "There are no changes to the database"},
        {DATABASES_UPDATE_FAILED, "Corvane network error"},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].code, expected[i].first) << i;
        EXPECT_EQ(events[i].message, expected[i].second) << i;
    }
    EXPECT_EQ(Scan(kLotteryMessage), SPAM);
}

// A process id that no process has now: a child that has ended and been reaped.
pid_t DeadProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(InprocBasesTest, AProcessThatLeftUncleanlyHasTheDatabasesRolledBackFirst)
{
    struct Case {
        const char* name;
        bool backup_copy;
    };
    for (const Case& c : {Case{"RolledBack", true}, Case{"NoBackupCopy", false}}) {
        SCOPED_TRACE(c.name);
        // No databases are needed to see the rollback.
        ASSERT_LE(ZAF_DisableOption(handle, ANTI_SPAM), ZAF_S_FALSE);
        const fs::path backup_copy = fs::path(engine().backup_folder()) / "zafsdk6" / "backup";
        fs::remove_all(backup_copy);
        if (c.backup_copy) {
            fs::create_directories(backup_copy);
            std::ofstream(backup_copy / "kept.dat") << "before the update";
        }
        const std::string pid_file =
            engine().backup_folder() + "/" + std::to_string(DeadProcessId()) + ".pid";
        { std::ofstream(pid_file) << "1\n"; }
        control.ClearRecords();
        ClearTrace();

        EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
        bool rollback_task = false;
        for (const updater_test::ReceivedTask& task : control.tasks())
            rollback_task |= task.factory == zafsdk::IRollbackTaskFactory::interface_id;
        EXPECT_TRUE(rollback_task);
        ASSERT_FALSE(control.settings().empty());
        EXPECT_EQ(control.settings().back().backup_folder,
                  std::u16string(backup_copy.u16string()));
        // The evidence of the unclean exit goes only with a rollback that worked.
        EXPECT_EQ(fs::exists(pid_file), !c.backup_copy);
        EXPECT_EQ(fs::exists(fs::path(bases_dir) / "core" / "kept.dat"), c.backup_copy);
        EXPECT_EQ(TraceMentions("Rollback of the databases after an unclean exit failed: "),
                  !c.backup_copy);

        Restart();
    }
}

}  // namespace
}  // namespace inproc_bases_test
