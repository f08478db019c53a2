// The engine torn down under load, over the real anti-spam binding and the stand-in scanning
// engine: asynchronous scans held inside the engine's check and queued behind them, a
// synchronous scan held there, and an automatic update held inside its run while it reloads the
// databases; and the backup settings changed while an automatic update runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orx_test/gate.h"
#include "orx_test/process_state.h"
#include "standin_probe.h"
#include "zafsdk/source/tests/async_callbacks.h"
#include "zafsdk/source/tests/inproc_bases_fixture.h"

namespace teardown_test {
namespace {

using namespace zafsdk_test;

const char kHeldSpam[] = "X-Standin-Hold: 1\r\nSubject: cheap pills\r\n\r\nbuy";
const char kClean[] = "Subject: lunch\r\n\r\nSee you at noon.";

// The stand-in engine's record, opened before anything loads the plugin.
zaf_standin::Probe& StandInProbe()
{
    static zaf_standin::Probe* const probe =
        zaf_standin::OpenProbe(test_paths::kStandinEngineLibrary);
    if (!probe)
        throw std::runtime_error("the stand-in engine plugin did not open");
    return *probe;
}

// The events of the automatic update, and what its callback's own call into the engine got.
struct AutoUpdateEvents {
    static void Record(_zaf_engine_t engine, _zaf_event_t event, void* context)
    {
        auto& self = *static_cast<AutoUpdateEvents*>(context);
        const char* message = ZAF_GetEventMessage(event);
        const std::int32_t answer = self.call_back ? self.call_back(engine) : 0;
        self.progress.Notify([&] {
            self.codes.push_back(ZAF_GetEventCode(event));
            self.messages.push_back(message ? message : "<null>");
            self.answers.push_back(answer);
        });
    }
    std::function<std::int32_t(_zaf_engine_t)> call_back;
    orx_test::Progress progress;
    std::vector<_zaf_event_code_t> codes;
    std::vector<std::string> messages;
    std::vector<std::int32_t> answers;
};

class TeardownTest : public InprocBasesTest {
protected:
    void SetUp() override
    {
        StandInProbe().Reset();
        InprocBasesTest::SetUp();
    }
    void TearDown() override
    {
        // Whatever a failed check left held.
        StandInProbe().ReleaseHeldChecks(1000);
        InprocBasesTest::TearDown();
    }
    _zaf_scan_id_t ScanAsync(_zaf_message_t message)
    {
        _zaf_scan_id_t id = 0;
        EXPECT_EQ(ZAF_ScanMessageAsync(handle, message, &Callbacks::Record, &id, &calls), ZAF_S_OK);
        return id;
    }
    // Started with `events` as the event callback's record, and one scan held inside the
    // engine's check.
    void StartWithAHeldScan(AutoUpdateEvents& events)
    {
        ASSERT_EQ(ZAF_SetEventCallback(handle, &AutoUpdateEvents::Record, &events), ZAF_S_OK);
        StartOnFirstRules();
        held = Message(kHeldSpam);
        held_scan = ScanAsync(held);
        StandInProbe().WaitForHeldChecks(1);
    }
    // Destroys the engine on a thread of its own, which the test joins.
    void StartDestroying()
    {
        destroyer = std::thread([destroyed = handle] {
            EXPECT_EQ(ZAF_DestroyEngine(destroyed), ZAF_S_OK);
        });
        handle = 0;
    }

    std::thread destroyer;
    Callbacks calls;
    _zaf_message_t held = 0;
    _zaf_scan_id_t held_scan = 0;
};

TEST_F(TeardownTest, DestroyingTheEngineWithdrawsQueuedScansAndWaitsForRunningOnes)
{
    ASSERT_EQ(ZAF_SetMaxAsyncCheckThreads(handle, 2), ZAF_S_OK);
    StartOnFirstRules();
    held = Message(kHeldSpam);
    const _zaf_message_t clean = Message(kClean);
    std::vector<_zaf_scan_id_t> running = {ScanAsync(held), ScanAsync(held)};
    StandInProbe().WaitForHeldChecks(2);
    for (int i = 0; i < 4; ++i)
        ScanAsync(clean);
    // The host lets go of the running scans' message; they still finish with it.
    EXPECT_EQ(ZAF_DestroyMessage(held), ZAF_S_OK);
    ClearTrace();
    StartDestroying();
    ASSERT_TRUE(WaitUntil([] { return DeregisteredScans() >= 4; }));
    StandInProbe().ReleaseHeldChecks(2);
    destroyer.join();

    EXPECT_EQ(DeregisteredScans(), 6u);
    std::sort(calls.ids.begin(), calls.ids.end());
    EXPECT_EQ(calls.ids, running);
    EXPECT_EQ(calls.statuses, std::vector<_zaf_status_t>(2, SPAM));
    // The engine's objects went only after the scans that used them.
    {
        std::lock_guard<std::mutex> lock(StandInProbe().mutex);
        EXPECT_EQ(StandInProbe().live_contexts, 0);
        EXPECT_EQ(StandInProbe().live_engines, 0);
    }
    EXPECT_EQ(ZAF_DestroyMessage(clean), ZAF_S_OK);
}

TEST_F(TeardownTest, AnAutomaticUpdateReloadsTheDatabasesUnderAScanInsideTheEngine)
{
    AutoUpdateEvents events;
    StartWithAHeldScan(events);
    Publish({"version 5 7 13 second rules", "word 150 - cheap pills", "word 100 - lunch"});
    ASSERT_EQ(ZAF_AutoUpdate(handle, 3600, source.c_str(), 0), ZAF_S_OK);
    ClearTrace();
    // A run as the timer's thread makes it, while the scan holds the first generation.
    std::thread timer([this] { RunAutoUpdate(); });
    timer.join();
    EXPECT_TRUE(Traced("ZAF Engine Version: 5.7.13, 'second rules'"));
    EXPECT_EQ(events.codes, std::vector<_zaf_event_code_t>{DATABASES_UPDATED});
    StandInProbe().ReleaseHeldChecks(1);
    ASSERT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
    EXPECT_EQ(calls.ids, std::vector<_zaf_scan_id_t>{held_scan});
    EXPECT_EQ(calls.statuses, std::vector<_zaf_status_t>{SPAM});
    // Scans after the reload use the second generation.
    EXPECT_EQ(Scan(kClean), SPAM);
    EXPECT_EQ(ZAF_DestroyMessage(held), ZAF_S_OK);
}

TEST_F(TeardownTest, DestroyingTheEngineWaitsForTheRunningAutomaticUpdateAndScans)
{
    AutoUpdateEvents events;
    // The update's event callback calls into the engine that is being destroyed meanwhile.
    std::time_t date = 0;
    events.call_back = [&date](_zaf_engine_t engine) { return ZAF_GetDatabaseDate(engine, &date); };
    StartWithAHeldScan(events);
    orx_test::Gate update_entered, update_release;
    control.HoldNextTaskRun(&update_entered, &update_release);
    Publish({"version 5 7 13 second rules", "word 150 - cheap pills"});
    // The timer runs the update a second from now.
    ASSERT_EQ(ZAF_AutoUpdate(handle, 1, source.c_str(), 0), ZAF_S_OK);
    ASSERT_TRUE(update_entered.Wait());
    const _zaf_engine_t destroyed = handle;
    StartDestroying();
    ASSERT_TRUE(WaitUntil([destroyed] { return EngineLeftItsTable(destroyed); }));
    update_release.Open();
    ASSERT_TRUE(events.progress.WaitUntil([&] { return !events.codes.empty(); }));
    StandInProbe().ReleaseHeldChecks(1);
    destroyer.join();

    EXPECT_EQ(events.codes, std::vector<_zaf_event_code_t>{DATABASES_UPDATED});
    EXPECT_EQ(events.messages, std::vector<std::string>{"Database is successfully updated"});
    EXPECT_EQ(events.answers, std::vector<std::int32_t>{ZAF_E_BAD_PARAMETER});
    EXPECT_EQ(calls.ids, std::vector<_zaf_scan_id_t>{held_scan});
    EXPECT_EQ(calls.statuses, std::vector<_zaf_status_t>{SPAM});
    {
        std::lock_guard<std::mutex> lock(StandInProbe().mutex);
        EXPECT_EQ(StandInProbe().live_engines, 0);
    }
    EXPECT_EQ(ZAF_DestroyMessage(held), ZAF_S_OK);
}

// A synchronous scan held inside the engine's check on a thread of its own.
class HeldSyncScan {
public:
    HeldSyncScan(_zaf_engine_t engine, _zaf_message_t message)
        : thread_([this, engine, message] {
              status_ = ZAF_ScanMessage(engine, message, &result_);
          })
    {
        StandInProbe().WaitForHeldChecks(1);
    }
    HeldSyncScan(const HeldSyncScan&) = delete;
    HeldSyncScan& operator=(const HeldSyncScan&) = delete;
    ~HeldSyncScan()
    {
        if (thread_.joinable())
            Finish();
    }
    // Lets the check go on and waits for the scan's end.
    void Finish()
    {
        StandInProbe().ReleaseHeldChecks(1);
        thread_.join();
    }
    _zaf_status_t status() const { return status_; }
    _zaf_check_result_t result() const { return result_; }

private:
    _zaf_status_t status_ = static_cast<_zaf_status_t>(-1);  // no verdict yet
    _zaf_check_result_t result_ = 0;
    std::thread thread_;
};

TEST_F(TeardownTest, ASynchronousScanThatDoesNotReturnKeepsTheEngineFromItsDestruction)
{
    // The destruction waits for the scans in flight their time-out and a second.
    ASSERT_EQ(ZAF_SetTimeout(handle, 2000), ZAF_S_OK);
    StartOnFirstRules();
    held = Message(kHeldSpam);
    HeldSyncScan scan(handle, held);
    ClearTrace();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_E_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_TRUE(Traced("ZAF_DestroyEngine: a synchronous scan did not return within 3000 ms; "
                       "the engine is kept"));
    // Nothing was torn down: the engine goes on scanning, the held scan gets its verdict, and
    // the engine is destroyed once no scan is left.
    EXPECT_EQ(Scan(kClean), NOT_SPAM);
    scan.Finish();
    EXPECT_EQ(scan.status(), SPAM);
    EXPECT_EQ(ZAF_DestroyCheckResult(scan.result()), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyMessage(held), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    handle = 0;
    std::lock_guard<std::mutex> lock(StandInProbe().mutex);
    EXPECT_EQ(StandInProbe().live_contexts, 0);
    EXPECT_EQ(StandInProbe().live_engines, 0);
}

TEST_F(TeardownTest, DestroyingTheEngineWaitsForASynchronousScanThatReturnsMeanwhile)
{
    StartOnFirstRules();
    held = Message(kHeldSpam);
    HeldSyncScan scan(handle, held);
    int destroyer_thread = 0;
    orx_test::Gate destroyer_started;
    _zaf_error_t destroyed = ZAF_E_FAILED;
    std::thread destroyer([&, engine = handle] {
        destroyer_thread = orx_test::CurrentThreadId();
        destroyer_started.Open();
        destroyed = ZAF_DestroyEngine(engine);
    });
    handle = 0;
    ASSERT_TRUE(destroyer_started.Wait());
    orx_test::WaitUntilSleeping(destroyer_thread);
    // The scan that the destruction waits for finishes with the engine it began on.
    scan.Finish();
    destroyer.join();
    EXPECT_EQ(destroyed, ZAF_S_OK);
    EXPECT_EQ(scan.status(), SPAM);
    EXPECT_EQ(ZAF_GetResultError(scan.result()), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyCheckResult(scan.result()), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyMessage(held), ZAF_S_OK);
    std::lock_guard<std::mutex> lock(StandInProbe().mutex);
    EXPECT_EQ(StandInProbe().live_contexts, 0);
    EXPECT_EQ(StandInProbe().live_engines, 0);
}

TEST_F(TeardownTest, TheAutomaticUpdatesOwnCallbackCannotDestroyTheEngine)
{
    AutoUpdateEvents events;
    events.call_back = [](_zaf_engine_t engine) { return ZAF_DestroyEngine(engine); };
    ASSERT_EQ(ZAF_SetEventCallback(handle, &AutoUpdateEvents::Record, &events), ZAF_S_OK);
    StartOnFirstRules();
    ASSERT_EQ(ZAF_AutoUpdate(handle, 3600, source.c_str(), 0), ZAF_S_OK);
    // Its destruction would wait for the run it is called from.
    RunAutoUpdate();
    EXPECT_EQ(events.answers, std::vector<std::int32_t>{ZAF_E_NOT_SUPPORTED});
    EXPECT_EQ(Scan("Subject: cheap pills\r\n\r\nbuy"), SPAM);
}

TEST_F(TeardownTest, BackupSettingsChangeOnlyBetweenRunsOfTheAutomaticUpdate)
{
    AutoUpdateEvents events;
    ASSERT_EQ(ZAF_SetEventCallback(handle, &AutoUpdateEvents::Record, &events), ZAF_S_OK);
    StartOnFirstRules();
    orx_test::Gate update_entered, update_release;
    control.HoldNextTaskRun(&update_entered, &update_release);
    control.ClearRecords();
    ASSERT_EQ(ZAF_AutoUpdate(handle, 1, source.c_str(), 0), ZAF_S_OK);
    // The update is inside its first task (the self-update), its settings made.
    ASSERT_TRUE(update_entered.Wait());
    ClearTrace();
    std::thread settings_call([this] {
        EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 0, nullptr), ZAF_S_OK);
        control.Record("backup settings changed");
    });
    ASSERT_TRUE(WaitUntil([] {
        return TraceMentions("API CALL: ZAF_SetDatabasesBackup, enable=false backupFolder=NULL");
    }));
    update_release.Open();
    settings_call.join();
    ASSERT_TRUE(events.progress.WaitUntil([&] { return !events.codes.empty(); }));
    // No further run meanwhile.
    ASSERT_EQ(ZAF_AutoUpdate(handle, 3600, source.c_str(), 0), ZAF_S_OK);

    // Both tasks of the held run (the self-update and the update) had the backups on, and the
    // change came after the second one had run.
    const std::vector<updater_test::ReceivedSettings> settings = control.settings();
    ASSERT_GE(settings.size(), 2u);
    EXPECT_FALSE(settings[0].backup_folder.empty());
    EXPECT_FALSE(settings[1].backup_folder.empty());
    const std::vector<std::string> records = control.events();
    std::vector<std::size_t> task_runs;
    std::size_t changed = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].rfind("Update ", 0) == 0)
            task_runs.push_back(i);
        if (records[i] == "backup settings changed")
            changed = i;
    }
    ASSERT_GE(task_runs.size(), 2u);
    ASSERT_LT(changed, records.size());
    EXPECT_GT(changed, task_runs[1]);
    // The next update has them off.
    control.ClearRecords();
    EXPECT_EQ(ZAF_Update(handle, source.c_str(), 0), ZAF_S_NOTHING_TO_UPDATE);
    ASSERT_FALSE(control.settings().empty());
    EXPECT_TRUE(control.settings().back().backup_folder.empty());
}

}  // namespace
}  // namespace teardown_test
