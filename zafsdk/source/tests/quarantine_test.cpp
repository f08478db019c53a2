// The reputation-filtering store inside an in-process engine, through the C interface's scan
// calls: held messages, their two callbacks, waits and cancels, the storage limit, damaged
// files, the store's start and the engine's tear-down. The store's clock is the test's, so a
// TTL passes at once; its thread looks every few milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oem/helpers/qd_sdk/md5.h"
#include "oem/helpers/rwlock.h"
#include "orx/objptr.h"
#include "zafsdk/source/async_scan.h"
#include "zafsdk/source/held_message_file.h"
#include "zafsdk/source/inproc_engine_impl.h"
#include "zafsdk/source/quarantine.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tests/async_callbacks.h"
#include "zafsdk/source/tests/inproc_engine_fixture.h"

namespace quarantine_test {
namespace {

namespace fs = std::filesystem;
using namespace zafsdk_test;

constexpr std::int64_t kTicksPerMinute = 60LL * 10000000;

TEST(QuarantineTest, ComponentNameIsReputationFiltering)
{
    EXPECT_EQ(zafsdk::ReputationFilteringName.Get(), "Reputation Filtering");
}

// What a callback saw, beyond what Callbacks records.
struct Seen {
    _zaf_scan_id_t id;
    _zaf_status_t status;
    _zaf_error_t error;
    bool on_rescan_thread;
};

class ReputationFilteringTest : public InprocEngineTest {
protected:
    void AdjustOptions(zafsdk::EngineOptions& options) override
    {
        auto clock = clock_;
        auto failures = clock_failures_;
        options.rescan_clock.now = [clock, failures] {
            if (failures->load() > 0 && failures->fetch_sub(1) > 0)
                throw std::runtime_error("the clock failed");
            return clock->load();
        };
        options.rescan_clock.poll_interval = std::chrono::milliseconds(2);
    }
    void SetUp() override
    {
        InprocEngineTest::SetUp();
        ASSERT_EQ(ZAF_EnableOption(handle, REPUTATION_FILTERING), ZAF_S_OK);
        calls.action = [this](_zaf_scan_id_t id, _zaf_check_result_t result) {
            const bool rescan = zafsdk::ReputationFilteringStorage::RunsOnRescanThread();
            if (action)
                action(id, result);
            std::lock_guard<std::mutex> guard(seen_mutex);
            seen.push_back({id, NOT_SPAM, ZAF_GetResultError(result), rescan});
            return 0;
        };
    }
    void TearDown() override
    {
        for (const _zaf_message_t message : messages)
            ZAF_DestroyMessage(message);
        InprocEngineTest::TearDown();
    }

    // Starts the engine with the store's limits; every message is clean and wants its re-check.
    void Start(unsigned ttl_minutes = 1, unsigned size_mib = 1)
    {
        ASSERT_EQ(ZAF_ConfigureReputationFiltering(handle, ttl_minutes, size_mib), ZAF_S_OK);
        ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
        made_check->hold = 1;
    }
    zafsdk::ReputationFilteringStorage& store()
    {
        auto& inproc = static_cast<zafsdk::InprocEngineImpl&>(engine().CheckInprocInitialized());
        return *inproc.reputation_filtering();
    }
    std::string folder() const { return working_dir + "/quarantine"; }
    std::string HeldFile(_zaf_scan_id_t id) const { return zafsdk::HeldFilePath(folder(), id); }

    // A scan of `text`, once its first callback has come.
    _zaf_scan_id_t ScanHeld(const std::string& text)
    {
        const std::size_t before = CallCount();
        messages.push_back(Message(text));
        _zaf_scan_id_t id = 0;
        EXPECT_EQ(ZAF_ScanMessageAsync(handle, messages.back(), &Callbacks::Record, &id, &calls),
                  ZAF_S_OK);
        EXPECT_TRUE(calls.WaitFor(before + 1));
        return id;
    }
    std::size_t CallCount()
    {
        return calls.progress.Inspect([&] { return calls.ids.size(); });
    }
    std::vector<Seen> SeenCalls()
    {
        std::lock_guard<std::mutex> guard(seen_mutex);
        std::vector<Seen> copy = seen;
        calls.progress.Inspect([&] {
            for (std::size_t i = 0; i < copy.size() && i < calls.statuses.size(); ++i)
                copy[i].status = calls.statuses[i];
            return 0;
        });
        return copy;
    }
    // The status and error of each callback of scan `id`, in their order. Callbacks of other
    // scans may interleave in the two records, those of one scan never do.
    std::vector<std::pair<_zaf_status_t, _zaf_error_t>> CallsOf(_zaf_scan_id_t id)
    {
        std::vector<_zaf_status_t> statuses;
        calls.progress.Inspect([&] {
            for (std::size_t i = 0; i < calls.ids.size(); ++i)
                if (calls.ids[i] == id)
                    statuses.push_back(calls.statuses[i]);
            return 0;
        });
        std::vector<_zaf_error_t> errors;
        {
            std::lock_guard<std::mutex> guard(seen_mutex);
            for (const Seen& call : seen)
                if (call.id == id)
                    errors.push_back(call.error);
        }
        std::vector<std::pair<_zaf_status_t, _zaf_error_t>> made;
        for (std::size_t i = 0; i < statuses.size() && i < errors.size(); ++i)
            made.emplace_back(statuses[i], errors[i]);
        return made;
    }
    void Advance(std::int64_t ticks) { *clock_ += ticks; }
    // Long enough for many passes of the store's thread.
    static void LetThePassesRun() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

    std::shared_ptr<std::atomic<std::int64_t>> clock_ =
        std::make_shared<std::atomic<std::int64_t>>(1000 * kTicksPerMinute);
    std::shared_ptr<std::atomic<int>> clock_failures_ = std::make_shared<std::atomic<int>>(0);
    Callbacks calls;
    std::function<void(_zaf_scan_id_t, _zaf_check_result_t)> action;
    std::mutex seen_mutex;
    std::vector<Seen> seen;
    std::vector<_zaf_message_t> messages;
};

TEST_F(ReputationFilteringTest, ZeroLimitsAreFortyMinutesAndOneHundredMiB)
{
    Start(0, 0);
    EXPECT_EQ(store().limits().message_ttl_minutes, 40u);
    EXPECT_EQ(store().limits().storage_size_mib, 100u);
    const _zaf_scan_id_t id = ScanHeld("Subject: held\r\n\r\nbody");
    Advance(40 * kTicksPerMinute - 1);
    LetThePassesRun();
    EXPECT_EQ(CallCount(), 1u);
    Advance(1);
    ASSERT_TRUE(calls.WaitFor(2));
    EXPECT_EQ(calls.ids[1], id);
}

TEST_F(ReputationFilteringTest, HeldScanReportsQuarantinedThenTheSecondVerdict)
{
    Start();
    const std::string text = "Subject: held\r\n\r\nbody";
    const _zaf_scan_id_t id = ScanHeld(text);
    const std::string path = HeldFile(id);
    ASSERT_TRUE(fs::exists(path));
    const std::uint64_t size = fs::file_size(path);
    EXPECT_EQ(size, 5 + qd_sdk::md5_hex(text).size() + 1 + text.size());
    EXPECT_EQ(store().usage_bytes(), size);
    EXPECT_TRUE(Traced("Reputation Filtering: stored file: '" + path + "' of size " +
                       std::to_string(size) + " B; storage usage is now 0 KB"));

    // The engine answers otherwise the second time.
    made_check->status = SPAM;
    Advance(kTicksPerMinute - 1);
    LetThePassesRun();
    EXPECT_EQ(CallCount(), 1u);
    Advance(1);
    ASSERT_TRUE(calls.WaitFor(2));
    // The scan id goes just after the second callback.
    const _zaf_error_t waited = ZAF_WaitAsyncScan(id);
    EXPECT_TRUE(waited == ZAF_S_OK || waited == ZAF_E_BAD_PARAMETER) << waited;
    EXPECT_EQ(ZAF_WaitAsyncScan(id), ZAF_E_BAD_PARAMETER);
    const std::vector<Seen> seen_calls = SeenCalls();
    ASSERT_EQ(seen_calls.size(), 2u);
    EXPECT_EQ(seen_calls[0].status, QUARANTINED);
    EXPECT_FALSE(seen_calls[0].on_rescan_thread);
    EXPECT_EQ(seen_calls[1].id, id);
    EXPECT_EQ(seen_calls[1].status, SPAM);
    EXPECT_TRUE(seen_calls[1].on_rescan_thread);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(store().usage_bytes(), 0u);
    EXPECT_TRUE(Traced("Reputation Filtering: rescanning message for Async scan #" +
                       std::to_string(id) + ", md5=" + qd_sdk::md5_hex(text)));
    EXPECT_TRUE(Traced("Reputation Filtering: file '" + path + "' of size " + std::to_string(size) +
                       " B is removed from storage; storage usage is now 0 KB"));
    EXPECT_TRUE(Traced("Reputation Filtering: calling user async callback, status: SPAM"));
}

TEST_F(ReputationFilteringTest, SpamAndUnwantedRechecksAreNotHeld)
{
    Start();
    made_check->hold = 0;
    ScanHeld("Subject: a\r\n\r\nx");
    made_check->hold = 1;
    made_check->status = SPAM;
    ScanHeld("Subject: b\r\n\r\nx");
    const std::vector<Seen> seen_calls = SeenCalls();
    ASSERT_EQ(seen_calls.size(), 2u);
    EXPECT_EQ(seen_calls[0].status, NOT_SPAM);
    EXPECT_EQ(seen_calls[1].status, SPAM);
    EXPECT_EQ(store().usage_bytes(), 0u);
    EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(ReputationFilteringTest, HeldMessagesAreRecheckedInTheOrderTheyWereStored)
{
    Start();
    std::vector<_zaf_scan_id_t> ids;
    for (const char* text : {"Subject: 1\r\n\r\nx", "Subject: 2\r\n\r\nx", "Subject: 3\r\n\r\nx"})
        ids.push_back(ScanHeld(text));
    Advance(kTicksPerMinute);
    ASSERT_TRUE(calls.WaitFor(6));
    EXPECT_EQ(std::vector<_zaf_scan_id_t>(calls.ids.begin() + 3, calls.ids.end()), ids);
    EXPECT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
}

TEST_F(ReputationFilteringTest, WaitsReturnOnlyAfterTheSecondCallback)
{
    Start();
    const _zaf_scan_id_t id = ScanHeld("Subject: held\r\n\r\nbody");
    std::atomic<std::size_t> calls_at_wait{0}, calls_at_wait_all{0};
    std::thread waiter([&] {
        EXPECT_EQ(ZAF_WaitAsyncScan(id), ZAF_S_OK);
        calls_at_wait = CallCount();
    });
    std::thread all_waiter([&] {
        EXPECT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
        calls_at_wait_all = CallCount();
    });
    LetThePassesRun();
    EXPECT_EQ(calls_at_wait, 0u);
    EXPECT_EQ(calls_at_wait_all, 0u);
    Advance(kTicksPerMinute);
    waiter.join();
    all_waiter.join();
    EXPECT_EQ(calls_at_wait, 2u);
    EXPECT_EQ(calls_at_wait_all, 2u);
}

TEST_F(ReputationFilteringTest, CancelledHeldScanLosesItsFileAndGetsNoSecondCallback)
{
    Start();
    const _zaf_scan_id_t id = ScanHeld("Subject: held\r\n\r\nbody");
    const std::uint64_t size = fs::file_size(HeldFile(id));
    ClearTrace();
    EXPECT_EQ(ZAF_CancelAsyncScan(id), ZAF_S_OK);
    EXPECT_FALSE(fs::exists(HeldFile(id)));
    EXPECT_EQ(store().usage_bytes(), 0u);
    EXPECT_TRUE(Traced("Reputation Filtering: file '" + HeldFile(id) + "' of size " +
                       std::to_string(size) + " B is removed from storage; storage usage is now 0 KB"));
    EXPECT_EQ(ZAF_CancelAsyncScan(id), ZAF_E_BAD_PARAMETER);
    Advance(kTicksPerMinute);
    LetThePassesRun();
    EXPECT_EQ(CallCount(), 1u);
}

TEST_F(ReputationFilteringTest, CancelAllDuringARecheckDropsTheOthersAndWaitsForIt)
{
    Start();
    const _zaf_scan_id_t first = ScanHeld("Subject: 1\r\n\r\nx");
    const _zaf_scan_id_t second = ScanHeld("Subject: 2\r\n\r\nx");
    orx_test::Gate entered, release;
    made_check->entered = &entered;
    made_check->release = &release;
    Advance(kTicksPerMinute);
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> returned{false};
    std::thread canceller([&] {
        EXPECT_EQ(ZAF_CancelAllAsyncScans(handle), ZAF_S_OK);
        returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(HeldFile(second)); }));
    // A cancel of the scan being rechecked waits for it as well.
    std::thread single([&] { EXPECT_EQ(ZAF_CancelAsyncScan(first), ZAF_S_OK); });
    LetThePassesRun();
    EXPECT_FALSE(returned);
    EXPECT_TRUE(fs::exists(HeldFile(first)));
    release.Open();
    canceller.join();
    single.join();
    ASSERT_EQ(CallCount(), 3u);
    EXPECT_EQ(calls.ids[2], first);
    EXPECT_EQ(calls.statuses[2], NOT_SPAM);
    EXPECT_EQ(store().usage_bytes(), 0u);
    EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(ReputationFilteringTest, DeletedOrAlteredFilesGiveAnIoErrorInTheSecondCallback)
{
    Start();
    const _zaf_scan_id_t deleted = ScanHeld("Subject: 1\r\n\r\nx");
    const _zaf_scan_id_t altered = ScanHeld("Subject: 2\r\n\r\nx");
    fs::remove(HeldFile(deleted));
    {
        std::fstream file(HeldFile(altered), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1, std::ios::end);
        file.put('y');
    }
    ClearTrace();
    Advance(kTicksPerMinute);
    ASSERT_TRUE(calls.WaitFor(4));
    EXPECT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
    const std::vector<Seen> seen_calls = SeenCalls();
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(seen_calls[i].status, ERROR);
        EXPECT_EQ(seen_calls[i].error, ZAF_E_IO);
    }
    EXPECT_TRUE(TraceMentions("Reputation Filtering: error rechecking message from Async scan #" +
                              std::to_string(altered) + ": "));
    EXPECT_TRUE(TraceMentions("error reading file: '" + HeldFile(altered) +
                              "': resulting body md5 does not match, file is corrupted"));
    // The deleted file could not be removed: its size stays counted.
    EXPECT_TRUE(TraceMentions("Reputation Filtering: error removing quarantined file '" +
                              HeldFile(deleted) + "': 0x"));
    EXPECT_GT(store().usage_bytes(), 0u);
}

TEST_F(ReputationFilteringTest, UsageUpToTheLimitIsHeldAndOneByteMoreIsNot)
{
    Start(1, 1);
    const std::string subject = "Subject: big\r\n\r\n";
    // The header holds five line feeds and the digest line.
    const std::size_t header = 5 + 33;
    const std::string fits = subject + std::string(1048576 - header - subject.size(), 'a');
    const _zaf_scan_id_t held = ScanHeld(fits);
    EXPECT_EQ(store().usage_bytes(), 1048576u);
    EXPECT_EQ(ZAF_CancelAsyncScan(held), ZAF_S_OK);
    EXPECT_EQ(store().usage_bytes(), 0u);
    ClearTrace();
    ScanHeld(fits + "b");
    EXPECT_TRUE(Traced("Reputation Filtering: storage size limit reached (1 MB) when trying to "
                       "save file of size 1048577 B"));
    EXPECT_EQ(SeenCalls().back().status, NOT_SPAM);
    EXPECT_TRUE(fs::is_empty(folder()));
    Advance(kTicksPerMinute);
    LetThePassesRun();
    EXPECT_EQ(CallCount(), 2u);
}

// The scan's registration, looked up as the C interface's calls look it up: false when the id
// is unknown, else whether it names a running task (`task`, with a reference of the caller's).
bool LookUp(_zaf_scan_id_t id, orx::objptr_t<zafsdk::AsyncScanTask>* task)
{
    qd_sdk::ReadLock guard(zafsdk::EngineTable.lock);
    try {
        *task = zafsdk::LookUpAsyncScan(id).task;
        return true;
    } catch (const zafsdk::XInvalidHandle&) {
        return false;
    }
}

// Once its first callback has returned, a held scan is the store's even while its task still
// lives: from then on a look-up finds it held, and the task's end, whenever it comes, leaves the
// scan as it is. So at no moment is the scan neither a running task nor held, and a cancel right
// after the first callback finds it.
TEST_F(ReputationFilteringTest, AfterItsFirstCallbackAHeldScanIsFoundAsHeld)
{
    Start();
    orx::objptr_t<zafsdk::AsyncScanTask> kept;
    action = [&](_zaf_scan_id_t id, _zaf_check_result_t) {
        orx::objptr_t<zafsdk::AsyncScanTask> task;
        EXPECT_TRUE(LookUp(id, &task));
        EXPECT_TRUE(task);
        if (!kept)
            kept = task;
    };
    const _zaf_scan_id_t id = ScanHeld("Subject: held\r\n\r\nbody");
    action = nullptr;
    ASSERT_TRUE(kept);
    // The test holds the task: its end comes after the hand-over.
    EXPECT_TRUE(WaitUntil([&] {
        orx::objptr_t<zafsdk::AsyncScanTask> task;
        return LookUp(id, &task) && !task;
    }));
    kept.reset();
    orx::objptr_t<zafsdk::AsyncScanTask> task;
    EXPECT_TRUE(LookUp(id, &task));
    EXPECT_FALSE(task);
    EXPECT_EQ(ZAF_CancelAsyncScan(id), ZAF_S_OK);
    EXPECT_EQ(store().usage_bytes(), 0u);
    EXPECT_TRUE(fs::is_empty(folder()));
    EXPECT_FALSE(LookUp(id, &task));
}

TEST_F(ReputationFilteringTest, AFileThatCannotBeWrittenFailsTheScanWithAnIoError)
{
    Start();
    fs::remove_all(folder());
    std::ofstream(folder()) << "not a folder";
    ScanHeld("Subject: held\r\n\r\nbody");
    const std::vector<Seen> seen_calls = SeenCalls();
    ASSERT_EQ(seen_calls.size(), 1u);
    EXPECT_EQ(seen_calls[0].status, ERROR);
    EXPECT_EQ(seen_calls[0].error, ZAF_E_IO);
    EXPECT_EQ(store().usage_bytes(), 0u);
    fs::remove(folder());
}

// A failing pass is traced and the thread goes on: held scans still get their second callback.
TEST_F(ReputationFilteringTest, AFailureOfTheStoresThreadDoesNotEndIt)
{
    Start();
    ScanHeld("Subject: held\r\n\r\nbody");
    *clock_failures_ = 3;
    Advance(kTicksPerMinute);
    ASSERT_TRUE(calls.WaitFor(2));
    EXPECT_TRUE(TraceMentions("Error in Reputation Filtering thread: "));
    EXPECT_TRUE(TraceMentions("the clock failed"));
}

TEST_F(ReputationFilteringTest, TheStartRemovesWhatAnEarlierRunLeftAndNothingElse)
{
    fs::create_directories(folder());
    for (const char* name : {"zaf-rf-0000000007.msg", "zaf-rf-x.tmp.msg", "keep.txt",
                             "zaf-rf-1.txt", "zaf-rf-.msg"})
        std::ofstream(folder() + "/" + name) << "left";
    Start();
    EXPECT_TRUE(Traced("Removed old quarantined file: '" + folder() + "/zaf-rf-0000000007.msg'"));
    EXPECT_TRUE(Traced("Removed old quarantined file: '" + folder() + "/zaf-rf-x.tmp.msg'"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keep.txt", "zaf-rf-.msg", "zaf-rf-1.txt"}));
    EXPECT_EQ(store().usage_bytes(), 0u);
}

TEST_F(ReputationFilteringTest, AFolderThatCannotBeMadeFailsTheStart)
{
    fs::create_directories(working_dir);
    std::ofstream(folder()) << "not a folder";
    EXPECT_NE(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_FALSE(engine().IsInprocInitialized());
    fs::remove(folder());
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
}

// The tear-down gives every held scan its last callback, and the callbacks may call the C
// interface meanwhile.
TEST_F(ReputationFilteringTest, TearDownGivesHeldScansACancelledVerdict)
{
    Start();
    const _zaf_scan_id_t first = ScanHeld("Subject: 1\r\n\r\nx");
    const _zaf_scan_id_t second = ScanHeld("Subject: 2\r\n\r\nx");
    std::atomic<int> engine_calls{0};
    action = [&](_zaf_scan_id_t, _zaf_check_result_t) {
        engine_calls += ZAF_IsOptionEnabled(handle, ANTI_SPAM) == ZAF_E_BAD_PARAMETER;
    };
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    handle = 0;
    const std::vector<Seen> seen_calls = SeenCalls();
    ASSERT_EQ(seen_calls.size(), 4u);
    EXPECT_EQ(seen_calls[2].id, first);
    EXPECT_EQ(seen_calls[3].id, second);
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(seen_calls[i].status, ERROR);
        EXPECT_EQ(seen_calls[i].error, ZAF_E_CANCELED);
    }
    EXPECT_EQ(engine_calls, 2);
    EXPECT_TRUE(fs::is_empty(folder()));
    EXPECT_EQ(ZAF_WaitAsyncScan(first), ZAF_E_BAD_PARAMETER);
}

// A held scan, whose hold (on the test's clock) ends only when the test lets it, and the scan of
// a second message whose first callback waits for it.
class HeldScanWaitTest : public ReputationFilteringTest {
protected:
    void SetUp() override
    {
        ReputationFilteringTest::SetUp();
        Start();
        held = ScanHeld("Subject: 1\r\n\r\nx");
        action = [this](_zaf_scan_id_t id, _zaf_check_result_t) {
            if (id == held || !first_callback.exchange(false))
                return;
            waiting.Open();
            waited = ZAF_WaitAsyncScan(held);
        };
        messages.push_back(Message("Subject: 2\r\n\r\nx"));
        ClearTrace();
        ASSERT_EQ(ZAF_ScanMessageAsync(handle, messages.back(), &Callbacks::Record, &waiter,
                                       &calls),
                  ZAF_S_OK);
        ASSERT_TRUE(waiting.Wait());
        // The call has found the held scan: from now on it waits for it, or returns at once
        // once it is gone.
        ASSERT_TRUE(WaitUntil([&] { return TraceMentions("API CALL: ZAF_WaitAsyncScan"); }));
    }
    // Runs `call` on a thread of its own: true when it returned before the hold ended. Else the
    // hold is ended, which is all that ends the wait then.
    bool ReturnsWithinTheHold(const std::function<void()>& call)
    {
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            call();
            returned = true;
        });
        const bool in_time = orx_test::PollUntil([&] { return returned.load(); });
        if (!in_time)
            Advance(kTicksPerMinute);
        caller.join();
        return in_time;
    }

    _zaf_scan_id_t held = 0;
    _zaf_scan_id_t waiter = 0;
    std::atomic<bool> first_callback{true};
    orx_test::Gate waiting;
    std::atomic<int> waited{-1};
};

// The tear-down ends the callback's wait at once and gives both scans a cancelled verdict.
TEST_F(HeldScanWaitTest, TearDownEndsTheWaitAndCancelsBothScans)
{
    EXPECT_TRUE(ReturnsWithinTheHold([&] { EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK); }));
    handle = 0;
    EXPECT_EQ(waited.load(), ZAF_S_OK);
    const std::vector<std::pair<_zaf_status_t, _zaf_error_t>> cancelled = {
        {QUARANTINED, ZAF_S_OK}, {ERROR, ZAF_E_CANCELED}};
    EXPECT_EQ(CallsOf(held), cancelled);
    EXPECT_EQ(CallsOf(waiter), cancelled);
    EXPECT_TRUE(fs::is_empty(folder()));
}

// A cancel of all scans ends the wait as well: the held scans go without a second callback.
TEST_F(HeldScanWaitTest, CancelAllEndsTheWaitAndDropsBothScans)
{
    EXPECT_TRUE(
        ReturnsWithinTheHold([&] { EXPECT_EQ(ZAF_CancelAllAsyncScans(handle), ZAF_S_OK); }));
    EXPECT_EQ(waited.load(), ZAF_S_OK);
    const std::vector<std::pair<_zaf_status_t, _zaf_error_t>> first_only = {
        {QUARANTINED, ZAF_S_OK}};
    EXPECT_EQ(CallsOf(held), first_only);
    EXPECT_EQ(CallsOf(waiter), first_only);
    EXPECT_EQ(store().usage_bytes(), 0u);
    EXPECT_TRUE(fs::is_empty(folder()));
    Advance(kTicksPerMinute);
    LetThePassesRun();
    EXPECT_EQ(CallCount(), 2u);
    EXPECT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
}

// A scan that reaches the store once the tear-down has closed it is not held: its one callback
// has the verdict it had.
TEST_F(ReputationFilteringTest, OnceTheTearDownBeganNoScanIsHeld)
{
    Start();
    orx_test::Gate entered, release;
    made_check->entered = &entered;
    made_check->release = &release;
    messages.push_back(Message("Subject: 1\r\n\r\nx"));
    _zaf_scan_id_t id = 0;
    ASSERT_EQ(ZAF_ScanMessageAsync(handle, messages.back(), &Callbacks::Record, &id, &calls),
              ZAF_S_OK);
    ASSERT_TRUE(entered.Wait());
    const zafsdk::ReputationFilteringStorage* const closing = &store();
    std::thread destroyer([&] { EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK); });
    // The store lives until the scan has ended.
    const bool closed = orx_test::PollUntil([&] { return closing->closed(); });
    release.Open();
    destroyer.join();
    handle = 0;
    ASSERT_TRUE(closed);
    EXPECT_EQ(CallsOf(id),
              (std::vector<std::pair<_zaf_status_t, _zaf_error_t>>{{NOT_SPAM, ZAF_S_OK}}));
    EXPECT_TRUE(Traced("Reputation Filtering: engine is shutting down, Async scan #" +
                       std::to_string(id) + " is not held"));
    EXPECT_TRUE(fs::is_empty(folder()));
}

// The tear-down waits for a recheck in progress, without the engine table's lock: its callback
// may call the C interface.
TEST_F(ReputationFilteringTest, TearDownDuringARecheckWaitsForItsCallback)
{
    Start();
    const _zaf_scan_id_t id = ScanHeld("Subject: 1\r\n\r\nx");
    orx_test::Gate entered, release;
    made_check->entered = &entered;
    made_check->release = &release;
    std::atomic<_zaf_error_t> from_callback{ZAF_S_OK};
    action = [&](_zaf_scan_id_t, _zaf_check_result_t result) {
        from_callback = ZAF_GetResultError(result);
        ZAF_IsOptionEnabled(handle, ANTI_SPAM);
    };
    Advance(kTicksPerMinute);
    ASSERT_TRUE(entered.Wait());
    std::thread destroyer([&] { EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK); });
    ASSERT_TRUE(WaitUntil([&] { return EngineLeftItsTable(handle); }));
    release.Open();
    destroyer.join();
    handle = 0;
    ASSERT_EQ(CallCount(), 2u);
    EXPECT_EQ(calls.ids[1], id);
    EXPECT_EQ(calls.statuses[1], NOT_SPAM);
    EXPECT_EQ(from_callback, ZAF_S_OK);
}

// The second callback runs on the store's thread: waits that only that thread could end, and the
// engine's destruction, are refused there.
TEST_F(ReputationFilteringTest, TheSecondCallbackCannotWaitForHeldScansOrDestroyTheEngine)
{
    Start();
    const _zaf_scan_id_t id = ScanHeld("Subject: 1\r\n\r\nx");
    const _zaf_scan_id_t other = ScanHeld("Subject: 2\r\n\r\nx");
    std::vector<_zaf_error_t> answers;
    action = [&](_zaf_scan_id_t scan, _zaf_check_result_t) {
        if (scan != id || !zafsdk::ReputationFilteringStorage::RunsOnRescanThread())
            return;
        answers = {ZAF_WaitAsyncScan(id), ZAF_WaitAsyncScan(other), ZAF_WaitAllAsyncScans(handle),
                   ZAF_CancelAllAsyncScans(handle), ZAF_DestroyEngine(handle)};
    };
    Advance(kTicksPerMinute);
    ASSERT_TRUE(calls.WaitFor(4));
    EXPECT_EQ(answers, (std::vector<_zaf_error_t>(5, ZAF_E_NOT_SUPPORTED)));
    EXPECT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
}

}  // namespace
}  // namespace quarantine_test
