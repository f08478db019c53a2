// The in-process engine over the real anti-spam binding and the stand-in scanning engine: the
// databases installed by the update calls from a local update source, reloads of the running
// engine after updates, the engine's log level and Lemnis, the automatic update's events, and
// the rollbacks of the databases: after databases that were refused, after an update that was
// cut short and after a process left without a clean stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inproc_bases_fixture.h"
#include "standin_probe.h"
#include "updater_facade/update_module_interfaces.h"
#include "zafsdk/source/updater/database_generations.h"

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

TEST_F(InprocBasesTest, ARefusedUpdateGoesBackToTheRunningGeneration)
{
    StartOnFirstRules();
    Publish({"version 5 7 14 broken", "fail-compile"});
    ClearTrace();
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_E_BASES_CORRUPTED);
    // The trace keeps the cause.
    EXPECT_TRUE(TraceMentions(
        "failed to reload bases: CheckResultFailedException - Error compiling zaf database"));
    EXPECT_TRUE(TraceMentions("reload failed"));
    EXPECT_TRUE(Traced("Databases rolled back to the previous generation after the updated "
                       "databases were refused"));
    EXPECT_EQ(Scan("Subject: cheap pills\r\n\r\nbuy"), SPAM);
    EXPECT_EQ(CoreRules(), kFirstRules);

    // The refused databases come again and are refused again; nothing is owed to the running
    // engine meanwhile.
    ClearTrace();
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_E_BASES_CORRUPTED);
    EXPECT_TRUE(TraceMentions("failed to reload bases: "));
    EXPECT_EQ(CoreRules(), kFirstRules);

    // An engine started after a clean exit starts on the generation that ran.
    ReopenEngine();
    ClearTrace();
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(Traced("ZAF Engine Version: 5.7.12, 'first rules'"));

    Publish(kSecondRules);
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    EXPECT_EQ(Scan(kLotteryMessage), SPAM);
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_NOTHING_TO_UPDATE);
}

TEST_F(InprocBasesTest, AStartOnDatabasesThatDoNotCompileGoesBackToThePreviousGeneration)
{
    Publish(kFirstRules);
    ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    // Installed before the start, so nothing compiles them yet.
    Publish({"version 5 7 14 broken", "fail-compile"});
    ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    ClearTrace();
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(TraceMentions("Error compiling zaf database (updates). Updates may be invalid"));
    EXPECT_TRUE(Traced("Databases rolled back to the previous generation after the databases "
                       "were refused at the start"));
    EXPECT_TRUE(Traced("ZAF Engine Version: 5.7.12, 'first rules'"));
    EXPECT_EQ(Scan("Subject: cheap pills\r\n\r\nbuy"), SPAM);
    EXPECT_EQ(CoreRules(), kFirstRules);

    // Without an earlier generation the start fails as it always did.
    Restart();
    Publish({"version 5 7 14 broken", "fail-compile"});
    ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    ClearTrace();
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_E_FAILED);
    EXPECT_TRUE(TraceMentions("No rollback of the databases after the databases were refused at "
                              "the start: no earlier generation is kept"));
}

// What a kill in the middle of an update leaves: the record says that the update began, the
// update modules had made their backup copy of the core folder, and the core folder holds part
// of the new databases.
TEST_F(InprocBasesTest, DatabasesThatAnUpdateLeftHalfDoneAreNeverLoaded)
{
    const fs::path core = fs::path(bases_dir) / "core";
    const auto cut_short_update = [&] {
        zafsdk::DatabaseGenerations(bases_dir, BackupCopy(), [] { return orx::sOk; }, nullptr)
            .BeginUpdate();
        fs::remove_all(BackupCopy());
        fs::create_directories(BackupCopy());
        fs::create_directories(core);
        fs::copy(core, BackupCopy(), fs::copy_options::recursive);
        ASSERT_TRUE(zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, core.string(),
                                             kSecondRules, true));
        fs::resize_file(core / zaf_standin::kRulesFile, 20);
    };

    // Over a whole generation: back to it.
    Publish(kFirstRules);
    ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    cut_short_update();
    ClearTrace();
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(Traced("Databases rolled back to the previous generation after an update that "
                       "was cut short"));
    EXPECT_TRUE(Traced("ZAF Engine Version: 5.7.12, 'first rules'"));
    EXPECT_EQ(CoreRules(), kFirstRules);

    // The first update of a fresh databases folder: nothing to go back to, nothing is loaded.
    Restart();
    cut_short_update();
    ClearTrace();
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_E_BASES_CORRUPTED);
    EXPECT_TRUE(TraceMentions("are incomplete after an update that was cut short and cannot be "
                              "rolled back: no earlier generation is kept"));
    EXPECT_FALSE(TraceMentions("ZAF Engine Version: "));
    // An update makes them whole.
    Publish(kFirstRules);
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_EQ(CoreRules(), kFirstRules);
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

// The process that holds the whole-file lock of `path`, as another process sees it; 0 for none.
pid_t LockHolder(const std::string& path)
{
    int answer[2];
    if (::pipe(answer) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        const int fd = ::open(path.c_str(), O_RDWR);
        pid_t holder = -1;
        if (fd >= 0 && ::fcntl(fd, F_GETLK, &range) == 0)
            holder = range.l_type == F_UNLCK ? 0 : range.l_pid;
        ::_exit(::write(answer[1], &holder, sizeof holder) == sizeof holder ? 0 : 1);
    }
    ::close(answer[1]);
    pid_t holder = -1;
    if (::read(answer[0], &holder, sizeof holder) != sizeof holder)
        holder = -1;
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return holder;
}

// Another process's update cannot change the databases under the compilation of a start.
TEST_F(InprocBasesTest, TheStartCompilesTheDatabasesUnderTheBasesLock)
{
    zaf_standin::Probe* probe = zaf_standin::OpenProbe(test_paths::kStandinEngineLibrary);
    ASSERT_NE(probe, nullptr);
    Publish(kFirstRules);
    ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
    const std::string lock_file = engine().backup_folder() + "/zafsdk.lock";
    EXPECT_EQ(LockHolder(lock_file), 0);
    {
        std::lock_guard<std::mutex> guard(probe->mutex);
        probe->hold_compiles = true;
        probe->held_compiles = probe->released_compiles = 0;
    }
    _zaf_error_t started = ZAF_E_FAILED;
    std::thread start([&] { started = ZAF_InitializeInprocMode(handle); });
    probe->WaitForHeldCompiles(1);
    EXPECT_EQ(LockHolder(lock_file), ::getpid());
    probe->ReleaseHeldCompiles();
    start.join();
    EXPECT_EQ(started, ZAF_S_OK);
    EXPECT_EQ(LockHolder(lock_file), 0);
}

// A process that died with the databases in use leaves its pid file; the next start rolls the
// databases back to the generation before the last update, from a whole copy of it only.
TEST_F(InprocBasesTest, AProcessThatLeftUncleanlyHasTheDatabasesRolledBackToAWholeCopyOnly)
{
    struct Case {
        const char* name;
        bool two_updates;
        bool damaged_copy;
        bool rollback_fails;
        const char* traced;
        bool rolled_back;
        bool pid_file_kept;
    };
    const char kWhy[] = "a process that used them ended without a clean stop";
    const Case cases[] = {
        {"RolledBack", true, false, false, "Databases rolled back to the previous generation after ",
         true, false},
        // The first update of a fresh databases folder had an empty core folder to back up.
        {"NothingEarlier", false, false, false, ": no earlier generation is kept; the databases in use stay",
         false, false},
        {"DamagedCopy", true, true, false,
         "' is not a whole copy of the earlier generation; the databases in use stay", false, false},
        {"RollbackFails", true, false, true,
         "Rollback of the databases after an unclean exit failed; the pid files are kept", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(kFirstRules);
        ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
        if (c.two_updates) {
            Publish(kSecondRules);
            ASSERT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_OK);
        }
        if (c.damaged_copy) {
            std::ofstream(fs::path(BackupCopy()) / zaf_standin::kRulesFile, std::ios::app)
                << "word 1 - x\n";
        }
        standins::TaskScript refused;
        refused.result = orx::eAccessDenied;
        if (c.rollback_fails)
            control.Script(zafsdk::IRollbackTaskFactory::interface_id, refused);
        const std::string pid_file =
            engine().backup_folder() + "/" + std::to_string(DeadProcessId()) + ".pid";
        { std::ofstream(pid_file) << "1\n"; }
        control.ClearRecords();
        ClearTrace();

        EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
        control.Unscript(zafsdk::IRollbackTaskFactory::interface_id);
        bool rollback_task = false;
        for (const updater_test::ReceivedTask& task : control.tasks())
            rollback_task |= task.factory == zafsdk::IRollbackTaskFactory::interface_id;
        EXPECT_EQ(rollback_task, c.rolled_back || c.rollback_fails);
        EXPECT_TRUE(TraceMentions(c.traced));
        if (!c.rollback_fails) {
            EXPECT_TRUE(TraceMentions(kWhy));
        }
        EXPECT_EQ(fs::exists(pid_file), c.pid_file_kept);
        EXPECT_EQ(CoreRules(), c.two_updates && !c.rolled_back ? kSecondRules : kFirstRules);
        EXPECT_EQ(Scan(kLotteryMessage), c.two_updates && !c.rolled_back ? SPAM : NOT_SPAM);
        Restart();
    }
}

}  // namespace
}  // namespace inproc_bases_test
