// Asynchronous scans over a scripted anti-spam check: their callbacks, what a callback may call
// from inside (its result, waits, cancels, the engine's destruction), cancelled and refused
// scans, and the counted references that scan-id lookups hold.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "oem/helpers/qd_sdk/thread_pool.h"
#include "oem/helpers/rwlock.h"
#include "orx_test/gate.h"
#include "zafsdk/source/async_scan.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tests/async_callbacks.h"
#include "zafsdk/source/tests/inproc_engine_fixture.h"

namespace async_scan_test {
namespace {

using namespace zafsdk_test;

class AsyncScanTest : public InprocEngineTest {
protected:
    // Started with one scan thread, whose checks open `entered` and wait for `release`.
    void StartWithOneHeldScanThread()
    {
        ASSERT_EQ(ZAF_SetMaxAsyncCheckThreads(handle, 1), ZAF_S_OK);
        ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
        HoldChecksAt(entered, release);
    }
    void HoldChecksAt(orx_test::Gate& opened, orx_test::Gate& awaited)
    {
        made_check->entered = &opened;
        made_check->release = &awaited;
    }
    _zaf_scan_id_t ScanAsync(_zaf_message_t message)
    {
        _zaf_scan_id_t id = 0;
        EXPECT_EQ(ZAF_ScanMessageAsync(handle, message, &Callbacks::Record, &id, &calls), ZAF_S_OK);
        return id;
    }

    orx_test::Gate entered, release;
    Callbacks calls;
};

TEST_F(InprocEngineTest, AsynchronousScansReachTheirCallbacks)
{
    const _zaf_message_t message = Message();
    Callbacks calls;
    _zaf_scan_id_t id = 0;
    EXPECT_EQ(ZAF_ScanMessageAsync(handle, message, &Callbacks::Record, &id, &calls),
              ZAF_E_NOT_INITIALIZED);
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_EQ(ZAF_ScanMessageAsync(handle, message, nullptr, &id, &calls), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_ScanMessageAsync(handle, 999999, &Callbacks::Record, &id, &calls),
              ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(id, 0u);

    // The result handle works inside the callback; destroying it there is refused.
    calls.action = [](_zaf_scan_id_t, _zaf_check_result_t result) {
        return ZAF_GetResultRating(result) * 100 + ZAF_DestroyCheckResult(result);
    };
    made_check->rating = 7;
    // No id pointer: the callback still gets the id.
    ASSERT_EQ(ZAF_ScanMessageAsync(handle, message, &Callbacks::Record, nullptr, &calls),
              ZAF_S_OK);
    ASSERT_TRUE(calls.WaitFor(1));
    ASSERT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
    EXPECT_NE(calls.ids[0], 0u);
    EXPECT_EQ(calls.statuses[0], NOT_SPAM);
    EXPECT_EQ(calls.results[0], 7 * 100 + ZAF_E_NOT_SUPPORTED);
    // After the callback the handle is gone, and the finished scan's id too.
    EXPECT_EQ(ZAF_DestroyCheckResult(calls.handles[0]), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_WaitAsyncScan(calls.ids[0]), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_CancelAsyncScan(calls.ids[0]), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

TEST_F(InprocEngineTest, CallbacksThatWaitForThemselvesAreRefused)
{
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    const _zaf_message_t message = Message();
    Callbacks calls;
    // Each of these would wait for the callback's own scan.
    std::vector<std::int32_t> answers;
    calls.action = [&](_zaf_scan_id_t id, _zaf_check_result_t) {
        answers = {ZAF_WaitAsyncScan(id), ZAF_WaitAllAsyncScans(handle),
                   ZAF_CancelAllAsyncScans(handle), ZAF_DestroyEngine(handle)};
        return 0;
    };
    ASSERT_EQ(ZAF_ScanMessageAsync(handle, message, &Callbacks::Record, nullptr, &calls),
              ZAF_S_OK);
    ASSERT_TRUE(calls.WaitFor(1));
    EXPECT_EQ(answers, std::vector<std::int32_t>(4, ZAF_E_NOT_SUPPORTED));
    // The engine is still there.
    EXPECT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

TEST_F(InprocEngineTest, CancelledQueuedScansNeverCallBackAndReleaseTheirMessage)
{
    ASSERT_EQ(ZAF_SetMaxAsyncCheckThreads(handle, 1), ZAF_S_OK);
    // A queue of one task lets a full queue show.
    engine().settings().async_queue_limit = 1;
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    orx_test::Gate entered, release;
    made_check->entered = &entered;
    made_check->release = &release;
    const _zaf_message_t first = Message();
    const _zaf_message_t second = Message("second");
    Callbacks calls;
    _zaf_scan_id_t running = 0, queued = 0, refused = 0;
    ASSERT_EQ(ZAF_ScanMessageAsync(handle, first, &Callbacks::Record, &running, &calls), ZAF_S_OK);
    ASSERT_TRUE(entered.Wait());
    ASSERT_EQ(ZAF_ScanMessageAsync(handle, second, &Callbacks::Record, &queued, &calls), ZAF_S_OK);
    EXPECT_EQ(ZAF_ScanMessageAsync(handle, first, &Callbacks::Record, &refused, &calls),
              ZAF_E_SCANNING_QUEUE_FULL);
    EXPECT_EQ(refused, 0u);
    // While the scan holds the message its setters are refused.
    EXPECT_EQ(ZAF_MessageSetHeloName(second, "h"), ZAF_E_ALREADY_STARTED);
    EXPECT_EQ(ZAF_CancelAsyncScan(queued), ZAF_S_OK);
    // The cancelled scan let go of its message: its setters work again.
    EXPECT_EQ(ZAF_MessageSetHeloName(second, "h"), ZAF_S_OK);
    EXPECT_EQ(ZAF_WaitAsyncScan(queued), ZAF_E_BAD_PARAMETER);
    // The host destroys the running scan's message; the scan still finishes with it.
    EXPECT_EQ(ZAF_DestroyMessage(first), ZAF_S_OK);
    release.Open();
    ASSERT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
    EXPECT_EQ(calls.ids, std::vector<_zaf_scan_id_t>{running});
    EXPECT_EQ(ZAF_DestroyMessage(second), ZAF_S_OK);
}

TEST_F(AsyncScanTest, ALookedUpScanKeepsItsTaskAndItsIdUntilTheLookupEnds)
{
    StartWithOneHeldScanThread();
    const _zaf_message_t message = Message();
    const _zaf_scan_id_t looked_up = ScanAsync(message);
    ASSERT_TRUE(entered.Wait());
    _zaf_scan_id_t running = 0, queued = 0;
    orx_test::Gate second_entered, second_release;
    {
        // What a cancel or wait call holds between its lookup and its call of the pool.
        zafsdk::AsyncScanLookup lookup;
        {
            qd_sdk::ReadLock engines(zafsdk::EngineTable.lock);
            lookup = zafsdk::LookUpAsyncScan(looked_up);
        }
        ASSERT_TRUE(lookup.task);
        release.Open();
        ASSERT_TRUE(calls.WaitFor(1));
        ASSERT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);

        // The run is over, yet the task lives on with the lookup's reference, so no newer scan
        // can take its place: calls through its id reach it alone.
        HoldChecksAt(second_entered, second_release);
        running = ScanAsync(message);
        ASSERT_TRUE(second_entered.Wait());
        queued = ScanAsync(message);
        EXPECT_EQ(lookup.task->scan_id(), looked_up);
        EXPECT_EQ(ZAF_CancelAsyncScan(looked_up), ZAF_S_OK);
        EXPECT_EQ(ZAF_WaitAsyncScan(looked_up), ZAF_S_OK);
    }
    // The last reference took the id with it.
    EXPECT_EQ(ZAF_WaitAsyncScan(looked_up), ZAF_E_BAD_PARAMETER);
    second_release.Open();
    ASSERT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK);
    EXPECT_EQ(calls.ids, (std::vector<_zaf_scan_id_t>{looked_up, running, queued}));
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

// A task whose destruction stops at a gate, so that a lookup meets it half destroyed.
class TaskDestroyedAtAGate final : public qd_sdk::ThreadPool::Task {
public:
    TaskDestroyedAtAGate(orx::IServiceLocator* locator, orx_test::Gate& dying,
                         const orx_test::Gate& may_die)
        : Task(locator), dying_(dying), may_die_(may_die)
    {
    }

private:
    ~TaskDestroyedAtAGate() override
    {
        dying_.Open();
        EXPECT_TRUE(may_die_.Wait());
    }
    void RunTask() override {}

    orx_test::Gate& dying_;
    const orx_test::Gate& may_die_;
};

TEST_F(AsyncScanTest, ALookupNeverRevivesATaskBeingDestroyed)
{
    orx_test::Gate dying, may_die;
    auto* task = new TaskDestroyedAtAGate(engine().locator(), dying, may_die);
    // A fresh task has no reference to add to.
    EXPECT_FALSE(task->TryAddRef());
    task->AddRef();
    EXPECT_TRUE(task->TryAddRef());
    task->Release();
    std::thread last_release([task] { task->Release(); });
    ASSERT_TRUE(dying.Wait());
    // Its count reached 0 and its destructor runs: it is not handed out again.
    EXPECT_FALSE(task->TryAddRef());
    may_die.Open();
    last_release.join();
}

// A scan is registered under its engine's handle and generation: a later engine in the same
// slot, even one made at the same address, never takes an earlier engine's scan.
TEST(AsyncScanRegistrationTest, AScanOfAnEarlierEngineIsNotFoundUnderALaterOne)
{
    int anchor = 0;
    auto* engine = reinterpret_cast<zafsdk::Engine*>(&anchor);
    zafsdk::EngineSlots::Handle handle = 0;
    zafsdk::AsyncScanRegistration* registration = nullptr;
    {
        qd_sdk::WriteLock guard(zafsdk::EngineTable.lock);
        handle = zafsdk::EngineTable.table.Insert(engine);
        registration = new zafsdk::AsyncScanRegistration{
            handle, zafsdk::EngineTable.table.GenerationOf(handle), nullptr};
    }
    const std::uint32_t scan_id = zafsdk::AsyncScanTable.Insert(registration);
    {
        qd_sdk::ReadLock guard(zafsdk::EngineTable.lock);
        EXPECT_EQ(zafsdk::LookUpAsyncScan(scan_id).engine, engine);
    }
    {
        qd_sdk::WriteLock guard(zafsdk::EngineTable.lock);
        EXPECT_EQ(zafsdk::EngineTable.table.Release(handle), engine);
        EXPECT_EQ(zafsdk::EngineTable.table.Insert(engine), handle);
    }
    {
        qd_sdk::ReadLock guard(zafsdk::EngineTable.lock);
        EXPECT_THROW(zafsdk::LookUpAsyncScan(scan_id), zafsdk::XInvalidHandle);
    }
    delete zafsdk::AsyncScanTable.Remove(scan_id);
    qd_sdk::WriteLock guard(zafsdk::EngineTable.lock);
    zafsdk::EngineTable.table.Release(handle);
}

TEST_F(AsyncScanTest, CallbacksMayCallTheInterfaceWhileTheEngineIsDestroyed)
{
    StartWithOneHeldScanThread();
    const _zaf_message_t message = Message();
    _zaf_scan_id_t queued = 0;
    // The running scan's callback calls back into the engine that is being destroyed: each call
    // is answered at once, as for an engine that is gone, and its own result still works.
    // No other engine is made before this one is gone.
    const _zaf_engine_t destroyed = handle;
    std::vector<std::int32_t> answers;
    calls.action = [&](_zaf_scan_id_t id, _zaf_check_result_t result) {
        _zaf_engine_t made = 0;
        answers = {ZAF_CancelAsyncScan(queued),
                   ZAF_WaitAsyncScan(id),
                   ZAF_WaitAllAsyncScans(destroyed),
                   ZAF_ScanMessageAsync(destroyed, message, &Callbacks::Record, nullptr, &calls),
                   ZAF_CreateEngine(&made, 1, working_dir.c_str(), bases_dir.c_str()),
                   ZAF_GetResultError(result)};
        return 0;
    };
    ScanAsync(message);
    ASSERT_TRUE(entered.Wait());
    queued = ScanAsync(message);
    ClearTrace();
    orx_test::Gate destroy_returned;
    std::thread destroy([&] {
        EXPECT_EQ(ZAF_DestroyEngine(destroyed), ZAF_S_OK);
        destroy_returned.Open();
    });
    handle = 0;
    // The queued scan is withdrawn first; the running one is waited for.
    ASSERT_TRUE(WaitUntil([] { return DeregisteredScans() >= 1; }));
    release.Open();
    ASSERT_TRUE(destroy_returned.Wait());
    destroy.join();
    EXPECT_EQ(answers, (std::vector<std::int32_t>{ZAF_E_BAD_PARAMETER, ZAF_E_BAD_PARAMETER,
                                                  ZAF_E_BAD_PARAMETER, ZAF_E_BAD_PARAMETER,
                                                  ZAF_E_ALREADY_INITIALIZED, ZAF_S_OK}));
    // Once it is gone, the next engine can be made.
    ASSERT_EQ(Create(&handle, TestEngineOptions()), ZAF_S_OK);
    EXPECT_EQ(calls.ids.size(), 1u);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

TEST_F(AsyncScanTest, ACallThatWaitsForScansHoldsNoLockThatTheirCallbacksOrAWriterNeed)
{
    StartWithOneHeldScanThread();
    const _zaf_message_t message = Message();
    time_t date = 0;
    const std::int32_t date_answer = ZAF_GetDatabaseDate(handle, &date);
    // The callback calls into the engine only when the writer got through: before, the three
    // calls would wait for each other for good.
    std::atomic<bool> call_in{false};
    std::int32_t answered_inside = -1;
    calls.action = [&](_zaf_scan_id_t, _zaf_check_result_t) {
        if (call_in)
            answered_inside = ZAF_GetDatabaseDate(handle, &date);
        return 0;
    };
    ScanAsync(message);
    ASSERT_TRUE(entered.Wait());
    ClearTrace();
    std::thread waiter([&] { EXPECT_EQ(ZAF_WaitAllAsyncScans(handle), ZAF_S_OK); });
    ASSERT_TRUE(WaitUntil([] { return Traced("API CALL: ZAF_WaitAllAsyncScans"); }));
    // A settings call takes the engine table's lock exclusively; it is refused once the engine
    // runs, but only after it had the lock.
    orx_test::Gate written;
    std::thread writer([&] {
        EXPECT_NE(ZAF_SetTimeout(handle, 5000), ZAF_S_OK);
        written.Open();
    });
    const bool written_while_waiting = written.Wait();
    call_in = written_while_waiting;
    release.Open();
    writer.join();
    waiter.join();
    EXPECT_TRUE(written_while_waiting);
    EXPECT_EQ(answered_inside, written_while_waiting ? date_answer : -1);
    EXPECT_EQ(calls.ids.size(), 1u);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

}  // namespace
}  // namespace async_scan_test
