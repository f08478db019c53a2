/*
 * Checks the thread pool that runs queued tasks on threads borrowed from the thread manager. The
 * fixture starts a manager first, because the pool's Init fails without one; a pool is then
 * created through the module, initialised and given tasks. Many tests allow a single worker and
 * block it with a runnable waiting at a Gate, so the queue stands still while states, order and
 * cancelling are examined. Opening the gate lets the worker drain the queue, and WaitForAllTasks
 * or Shutdown marks the point where results can be read. Labels written by the workers into
 * `order_` under a mutex record the order of the runs.
 */
#include "thread_pool1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "context_doubles.h"
#include "orx/ishutdown.h"
#include "orx/ithread_pool.h"
#include "orx/ithread_pool1_construct.h"
#include "orx_test/gate.h"
#include "orx_test/test_runnable.h"
#include "thread_test_fixture.h"

namespace orx_test {
namespace {

using orx::IThreadPool;
using orx::result_t;
using orx::ThreadPoolParams;

// The values a pool reports before Init. They are given by position, so a change to the field
// order of ThreadPoolParams would silently change their meaning.
constexpr ThreadPoolParams kDefaults{0, 8, 0, false, 0, 0, 0x1000000, 0};

// Fields without an argument keep the values of `kDefaults`. The idle time-out is 0 unless given,
// so workers above the minimum leave as soon as the queue is empty.
ThreadPoolParams Params(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t queue_length,
                        std::uint32_t idle_timeout = 0)
{
    ThreadPoolParams params = kDefaults;
    params.MinimumThreads = minimum;
    params.MaximumThreads = maximum;
    params.TasksQueueMaxLen = queue_length;
    params.MaxIdleTimeout = idle_timeout;
    return params;
}

// Compares field by field and not as raw memory, because GetParams leaves the padding after
// AllowTerminating untouched and those bytes may differ.
void ExpectParams(const ThreadPoolParams& actual, const ThreadPoolParams& expected)
{
    EXPECT_EQ(actual.MinimumThreads, expected.MinimumThreads);
    EXPECT_EQ(actual.MaximumThreads, expected.MaximumThreads);
    EXPECT_EQ(actual.DefaultThreadPriority, expected.DefaultThreadPriority);
    EXPECT_EQ(actual.AllowTerminating, expected.AllowTerminating);
    EXPECT_EQ(actual.TerminateTimeout, expected.TerminateTimeout);
    EXPECT_EQ(actual.YieldTimeout, expected.YieldTimeout);
    EXPECT_EQ(actual.TasksQueueMaxLen, expected.TasksQueueMaxLen);
    EXPECT_EQ(actual.MaxIdleTimeout, expected.MaxIdleTimeout);
}

// Each test begins with a running manager. Tests that need none, or one without threads, stop it
// themselves before they create a pool.
class ThreadPool1Test : public ThreadComponentsTest {
protected:
    void SetUp() override { StartManager(); }

    // Uses EXPECT, since the ASSERT macros of GoogleTest return without a value and cannot stand
    // in a function that returns one. After a failed creation the caller gets whatever the pointer
    // then holds.
    orx::objptr_t<IThreadPool> NewPool()
    {
        orx::objptr_t<IThreadPool> pool;
        EXPECT_EQ(CreateThroughModule(&locator_, kThreadPool1Class, &pool), orx::sOk);
        return pool;
    }

    // The context is passed as a plain pointer, so tests declare it before the pool and it is
    // destroyed after it.
    orx::objptr_t<IThreadPool> RunningPool(const ThreadPoolParams& params,
                                           orx::IThreadContext* context = nullptr)
    {
        orx::objptr_t<IThreadPool> pool = NewPool();
        EXPECT_EQ(pool->Init(&params, context), orx::sOk);
        return pool;
    }

    // A runnable that waits for `gate` and records `label` in `order_` when it runs.
    TestRunnable::Body Labelled(int label, const Gate* gate = nullptr)
    {
        // The gate is captured by address and must still exist when the body runs. A null gate
        // means that the task runs straight through.
        return [this, label, gate](std::int32_t) {
            if (gate) {
                EXPECT_TRUE(gate->Wait());
            }
            // Taken only after the gate has opened; a wait under this lock would stop other
            // labelled tasks and order().
            std::lock_guard<std::mutex> lock(order_mutex_);
            order_.push_back(label);
            return orx::sOk;
        };
    }

    // Returns a copy made under the lock, so the caller can compare it while workers are still
    // running.
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> lock(order_mutex_);
        return order_;
    }

    // Guards `order_`, which worker threads append to and the test thread reads.
    std::mutex order_mutex_;
    std::vector<int> order_;
};

TEST_F(ThreadPool1Test, AnswersItsInterfaces)
{
    orx::objptr_t<IThreadPool> pool = NewPool();
    // Both ids must give the pointer the pool was created with. The thread manager refuses the
    // second of them, just as the pool refuses the manager's 0x7E948C48 below.
    for (orx::iid_t iid : {orx::iid_t{0}, orx::iid_t{0x0BAD44EB}}) {
        orx::objptr_t<orx::IObject> face;
        EXPECT_EQ(pool->QueryInterface(iid, OutPointer(face)), orx::sOk);
        EXPECT_EQ(face.get(), static_cast<orx::IObject*>(pool.get()));
    }
    EXPECT_NE(QueryAs<orx::IShutdown>(pool.get()).get(), nullptr);
    EXPECT_NE(QueryAs<orx::IThreadPool1Construct>(pool.get()).get(), nullptr);
    // Preset to a non-null value to show that the refused query itself writes null.
    void* face = this;
    EXPECT_EQ(pool->QueryInterface(0x7E948C48, &face), orx::eNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_STREQ(static_cast<orx::ThreadPool1*>(pool.get())->worker_site().GetName(), "ThreadPool1");
}

TEST_F(ThreadPool1Test, BeforeInitOnlyGetParamsInitAndShutdownWork)
{
    orx::objptr_t<IThreadPool> pool = NewPool();
    TestRunnable runnable;
    // Starts at -1; the calls before Init are checked by their result alone.
    std::int32_t state = -1;
    const ThreadPoolParams params = kDefaults;
    EXPECT_EQ(pool->SetParams(&params), orx::eNotInitialized);
    EXPECT_EQ(pool->AddTask(&runnable, 0), orx::eNotInitialized);
    EXPECT_EQ(pool->AddUniqueTask(&runnable, 0), orx::eNotInitialized);
    EXPECT_EQ(pool->WaitTask(&runnable), orx::eNotInitialized);
    EXPECT_EQ(pool->CancelTask(&runnable), orx::eNotInitialized);
    EXPECT_EQ(pool->GetTaskState(&runnable, &state), orx::eNotInitialized);
    EXPECT_EQ(pool->WaitForAllTasks(), orx::eNotInitialized);
    EXPECT_EQ(pool->CancelAllTasks(), orx::eNotInitialized);
    // GetParams already works here and reports the defaults as they stand.
    ThreadPoolParams read{};
    EXPECT_EQ(pool->GetParams(&read), orx::sOk);
    ExpectParams(read, kDefaults);
    // Null parameters are valid for Init and select the defaults.
    EXPECT_EQ(pool->Init(nullptr, nullptr), orx::sOk);
    EXPECT_EQ(pool->Init(nullptr, nullptr), orx::eInvalidState);
    // Both interfaces share one initialisation, so after one Init succeeds the other is refused as
    // well.
    EXPECT_EQ(QueryAs<orx::IThreadPool1Construct>(pool.get())->Init(nullptr), orx::eInvalidState);
    EXPECT_EQ(runnable.refs(), 0u);
}

TEST_F(ThreadPool1Test, ShutdownBeforeInitReturnsAndTheInitialisedPoolRefusesWork)
{
    orx::objptr_t<IThreadPool> pool = NewPool();
    // The shutdown is remembered. Init still succeeds afterwards, but AddTask then answers
    // eInvalidState, where a pool that was never initialised answers eNotInitialized.
    EXPECT_EQ(QueryAs<orx::IShutdown>(pool.get())->Shutdown(), orx::sOk);
    EXPECT_EQ(pool->Init(nullptr, nullptr), orx::sOk);
    TestRunnable runnable;
    EXPECT_EQ(pool->AddTask(&runnable, 0), orx::eInvalidState);
    // Returns at once, because the refused task left nothing to wait for.
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
}

TEST_F(ThreadPool1Test, GetParamsWritesOnlyTheByteOfAllowTerminating)
{
    orx::objptr_t<IThreadPool> pool = NewPool();
    ThreadPoolParams read;
    // The pattern makes each byte that GetParams does not write recognisable afterwards.
    std::memset(&read, 0xAB, sizeof read);
    ASSERT_EQ(pool->GetParams(&read), orx::sOk);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&read);
    EXPECT_EQ(bytes[offsetof(ThreadPoolParams, AllowTerminating)], 0);
    // The flag takes one byte and the three after it are padding. They must keep 0xAB: a caller's
    // memory there is not to be changed.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(bytes[offsetof(ThreadPoolParams, AllowTerminating) + i], 0xAB);
    EXPECT_EQ(pool->GetParams(nullptr), orx::eInvalidArg);
}

TEST_F(ThreadPool1Test, InitAndSetParamsRefuseInvalidParameters)
{
    ThreadPoolParams terminating = kDefaults;
    terminating.AllowTerminating = true;
    // One broken rule per entry: termination allowed, a maximum of 0, a minimum of 5 above a
    // maximum of 4, and a maximum and a queue length each one above 0x1000000.
    const ThreadPoolParams invalid[] = {
        terminating,
        Params(0, 0, 0x1000000),
        Params(5, 4, 0x1000000),
        Params(0, 0x1000001, 0x1000000),
        Params(0, 8, 0x1000001),
    };
    // Its values differ from the defaults, so a refused SetParams that changed something would
    // show in the final comparison.
    orx::objptr_t<IThreadPool> running = RunningPool(Params(1, 2, 3, 4));
    for (const ThreadPoolParams& params : invalid) {
        orx::objptr_t<IThreadPool> pool = NewPool();
        EXPECT_EQ(pool->Init(&params, nullptr), orx::eInvalidArg);
        TestRunnable runnable;
        // A refused Init leaves the pool uninitialised.
        EXPECT_EQ(pool->AddTask(&runnable, 0), orx::eNotInitialized);
        EXPECT_EQ(running->SetParams(&params), orx::eInvalidArg);
    }
    ThreadPoolParams read{};
    running->GetParams(&read);
    // The queue length reads 5 and not 3, because the pool reports the length plus the maximum of
    // 2 threads.
    ExpectParams(read, Params(1, 2, 5, 4));
    EXPECT_EQ(running->SetParams(nullptr), orx::eInvalidArg);
}

TEST_F(ThreadPool1Test, TheTaskLimitIsTheQueueLengthPlusTheMaximum)
{
    struct Case {
        std::uint32_t maximum;
        std::uint32_t queue_length;
        std::uint32_t reported;
    };
    // Worked out: 10 + 4 gives 14 and 0 + 2 gives 2, while 0x1000000 + 0x1000000 is cut to
    // 0x1000000. 0xFFFFFFFF is accepted although 0x1000001 is refused, and it also reports
    // 0x1000000; a plain 32-bit sum with 8 would have wrapped round to 7.
    for (const Case& check : {Case{4, 10, 14}, Case{8, 0xFFFFFFFF, 0x1000000}, Case{2, 0, 2},
                              Case{0x1000000, 0x1000000, 0x1000000}}) {
        orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, check.maximum, check.queue_length));
        ThreadPoolParams read{};
        ASSERT_EQ(pool->GetParams(&read), orx::sOk);
        EXPECT_EQ(read.TasksQueueMaxLen, check.reported) << check.maximum << "/" << check.queue_length;
        EXPECT_EQ(read.MaximumThreads, check.maximum);
    }
}

TEST_F(ThreadPool1Test, SetParamsChangesWhatGetParamsReports)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(kDefaults);
    ThreadPoolParams changed = Params(2, 3, 1, 50);
    // Set to values other than the defaults to find out which fields are taken over. The priority
    // comes back as -7, but both time-outs still read 0. The queue length of 1 is reported as 1 +
    // 3 = 4.
    changed.DefaultThreadPriority = -7;
    changed.TerminateTimeout = 9;
    changed.YieldTimeout = 9;
    ASSERT_EQ(pool->SetParams(&changed), orx::sOk);
    ThreadPoolParams read{};
    pool->GetParams(&read);
    ThreadPoolParams expected = Params(2, 3, 4, 50);
    expected.DefaultThreadPriority = -7;
    ExpectParams(read, expected);
}

TEST_F(ThreadPool1Test, LargerPrioritiesRunFirstAndEqualOnesInArrivalOrder)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100));
    Gate release;
    TestRunnable busy(Labelled(0, &release));
    ASSERT_EQ(pool->AddTask(&busy, 0), orx::sOk);
    // The only worker must be inside `busy` before the others are added. Otherwise it could take
    // the first of them before the rest are there to compete.
    ASSERT_TRUE(busy.WaitForRuns(1));
    TestRunnable five_a(Labelled(51));
    TestRunnable one(Labelled(1));
    TestRunnable five_b(Labelled(52));
    TestRunnable three(Labelled(3));
    TestRunnable nine(Labelled(9));
    ASSERT_EQ(pool->AddTask(&five_a, 5), orx::sOk);
    ASSERT_EQ(pool->AddTask(&one, 1), orx::sOk);
    ASSERT_EQ(pool->AddTask(&five_b, 5), orx::sOk);
    ASSERT_EQ(pool->AddTask(&three, 3), orx::sOk);
    ASSERT_EQ(pool->AddTask(&nine, 9), orx::sOk);
    release.Open();
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    // The blocked task ends first with label 0. Then come priority 9, the two of priority 5 in the
    // order they were added (51 before 52), priority 3 and priority 1.
    EXPECT_EQ(order(), (std::vector<int>{0, 9, 51, 52, 3, 1}));
}

TEST_F(ThreadPool1Test, AFullPoolRefusesTheTask)
{
    // The limit is 0 + 2 = 2 and running tasks count towards it, so two blocked tasks fill the
    // pool although nothing is queued.
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 2, 0));
    Gate release;
    TestRunnable first(Labelled(1, &release));
    TestRunnable second(Labelled(2, &release));
    TestRunnable third;
    ASSERT_EQ(pool->AddTask(&first, 0), orx::sOk);
    ASSERT_TRUE(first.WaitForRuns(1));
    ASSERT_EQ(pool->AddTask(&second, 0), orx::sOk);
    ASSERT_TRUE(second.WaitForRuns(1));
    EXPECT_EQ(pool->AddTask(&third, 0), orx::eInsufficientResources);
    EXPECT_EQ(third.refs(), 0u);
    release.Open();
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    // The same runnable is accepted now: finished tasks have given their places back and the
    // refusal left no trace.
    EXPECT_EQ(pool->AddTask(&third, 0), orx::sOk);
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(third.runs(), 1);
}

TEST_F(ThreadPool1Test, AUniqueTaskIsAddedOnlyWhenTheRunnableIsNeitherQueuedNorRunning)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100));
    Gate release;
    TestRunnable busy(Labelled(0, &release));
    TestRunnable queued;
    ASSERT_EQ(pool->AddUniqueTask(&busy, 0), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    // A running task counts as held, so the call adds nothing and answers sFalse, which is not an
    // error.
    EXPECT_EQ(pool->AddUniqueTask(&busy, 0), orx::sFalse);
    ASSERT_EQ(pool->AddUniqueTask(&queued, 0), orx::sOk);
    EXPECT_EQ(pool->AddUniqueTask(&queued, 9), orx::sFalse);
    // Still one reference: the repeated call neither took another nor queued a second item, even
    // with a different priority.
    EXPECT_EQ(queued.refs(), 1u);
    release.Open();
    EXPECT_EQ(pool->WaitTask(&busy), orx::sOk);
    EXPECT_EQ(pool->WaitTask(&queued), orx::sOk);
    EXPECT_EQ(queued.runs(), 1);
    // The pool forgets a runnable once its task is over, so `busy` may be added as unique again
    // and reaches two runs.
    EXPECT_EQ(pool->AddUniqueTask(&busy, 0), orx::sOk);
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(busy.runs(), 2);
}

TEST_F(ThreadPool1Test, TaskStatesAndCancelTask)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100));
    Gate release;
    TestRunnable busy(Labelled(0, &release));
    TestRunnable queued;
    TestRunnable unknown;
    ASSERT_EQ(pool->AddTask(&busy, 0), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    ASSERT_EQ(pool->AddTask(&queued, 0), orx::sOk);
    std::int32_t state = -1;
    EXPECT_EQ(pool->GetTaskState(&busy, &state), orx::sOk);
    EXPECT_EQ(state, orx::kPoolTaskRunning);
    EXPECT_EQ(pool->GetTaskState(&queued, &state), orx::sOk);
    EXPECT_EQ(state, orx::kPoolTaskQueued);
    // A runnable the pool has never seen is not an error; the call succeeds and reports it as not
    // held.
    EXPECT_EQ(pool->GetTaskState(&unknown, &state), orx::sOk);
    EXPECT_EQ(state, orx::kPoolTaskNotHeld);
    EXPECT_EQ(pool->GetTaskState(nullptr, &state), orx::eInvalidArg);
    EXPECT_EQ(pool->GetTaskState(&busy, nullptr), orx::eInvalidArg);

    // A running task cannot be withdrawn. The answer is sFalse, the same as for a runnable the
    // pool does not hold.
    EXPECT_EQ(pool->CancelTask(&busy), orx::sFalse);
    EXPECT_EQ(pool->CancelTask(&unknown), orx::sFalse);
    EXPECT_EQ(pool->CancelTask(&queued), orx::sOk);
    // The reference is given back within CancelTask, although the only worker is still blocked and
    // cannot have cleaned up.
    EXPECT_EQ(queued.refs(), 0u);
    EXPECT_EQ(pool->GetTaskState(&queued, &state), orx::sOk);
    EXPECT_EQ(state, orx::kPoolTaskNotHeld);
    EXPECT_EQ(pool->CancelTask(&queued), orx::sFalse);
    EXPECT_EQ(pool->CancelTask(nullptr), orx::eInvalidArg);
    EXPECT_EQ(pool->WaitTask(nullptr), orx::eInvalidArg);

    release.Open();
    ASSERT_EQ(pool->WaitTask(&busy), orx::sOk);
    EXPECT_EQ(pool->GetTaskState(&busy, &state), orx::sOk);
    EXPECT_EQ(state, orx::kPoolTaskNotHeld);
    // The cancelled item is discarded with its place: nothing is left to wait for.
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(queued.runs(), 0);
}

TEST_F(ThreadPool1Test, ARunnableQueuedTwiceIsFoundAtItsFirstPlace)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100));
    Gate release;
    TestRunnable busy(Labelled(0, &release));
    TestRunnable twice;
    ASSERT_EQ(pool->AddTask(&busy, 0), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    // AddTask, unlike AddUniqueTask, accepts a runnable that is already queued and makes a second
    // item for it.
    ASSERT_EQ(pool->AddTask(&twice, 0), orx::sOk);
    ASSERT_EQ(pool->AddTask(&twice, 0), orx::sOk);
    // One call withdraws one item. The other keeps the state at queued and accounts for the single
    // run at the end.
    EXPECT_EQ(pool->CancelTask(&twice), orx::sOk);
    std::int32_t state = -1;
    EXPECT_EQ(pool->GetTaskState(&twice, &state), orx::sOk);
    EXPECT_EQ(state, orx::kPoolTaskQueued);
    release.Open();
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(twice.runs(), 1);
}

TEST_F(ThreadPool1Test, CancelAllTasksWithdrawsTheQueueAndWaitsForTheRunningTask)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100));
    Gate release;
    TestRunnable busy(Labelled(0, &release));
    TestRunnable first;
    TestRunnable second;
    ASSERT_EQ(pool->AddTask(&busy, 0), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    ASSERT_EQ(pool->AddTask(&first, 0), orx::sOk);
    ASSERT_EQ(pool->AddTask(&second, 0), orx::sOk);

    Gate waiter_returned;
    // Passes whichever thread comes first: a WaitTask begun before the cancel is woken by it, and
    // one begun after finds the runnable no longer held and returns.
    std::thread waiter([&] {
        EXPECT_EQ(pool->WaitTask(&first), orx::sOk);
        waiter_returned.Open();
    });
    // Atomic because the cancelling thread writes it while the test thread reads it.
    std::atomic<bool> cancel_returned{false};
    std::thread canceller([&] {
        EXPECT_EQ(pool->CancelAllTasks(), orx::sOk);
        cancel_returned = true;
    });
    // The worker is still held at the gate, so `first` can only have left the queue by the cancel.
    // This proves that the withdrawal is done before the check that CancelAllTasks is still
    // waiting.
    ASSERT_TRUE(waiter_returned.Wait());
    EXPECT_FALSE(cancel_returned.load()) << "returned while a task still ran";
    release.Open();
    canceller.join();
    waiter.join();
    EXPECT_TRUE(busy.WaitForFinished(1));
    EXPECT_EQ(first.runs(), 0);
    EXPECT_EQ(second.runs(), 0);
    EXPECT_EQ(first.refs(), 0u);
}

// A task that waits for itself, or for all the pool's tasks, is not waited for by itself: it
// waits for the other tasks only.
TEST_F(ThreadPool1Test, ATaskWaitingForThePoolDoesNotWaitForItself)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 2, 100));
    // Holds `other` on one of the two workers. The task `self` takes the second, which leaves no
    // worker for `queued`.
    Gate release;
    TestRunnable other(Labelled(0, &release));
    ASSERT_EQ(pool->AddTask(&other, 0), orx::sOk);
    ASSERT_TRUE(other.WaitForRuns(1));
    TestRunnable queued;
    // The flags below are changed inside Notify and read inside WaitUntil or Inspect, since the
    // worker and the test thread share them.
    Progress progress;
    bool waited_for_itself = false;
    bool queued_added = false;
    // Stays at -1 until the task has reported, so 0 would be a real result: the waits returned
    // before the other task had finished.
    int others_finished = -1;
    // The body names the runnable that is being constructed. This works because the body runs only
    // after AddTask, when the object is complete.
    TestRunnable self([&](std::int32_t) {
        // Must return at once. Waiting for the end of its own run would block the worker for good.
        EXPECT_EQ(pool->WaitTask(&self), orx::sOk);
        progress.Notify([&] { waited_for_itself = true; });
        // Both workers are busy: this one stays queued until it is withdrawn.
        EXPECT_EQ(pool->AddTask(&queued, 0), orx::sOk);
        progress.Notify([&] { queued_added = true; });
        // Called from inside a task, it withdraws `queued` and then waits for `other`, leaving the
        // caller's own task out of the wait.
        EXPECT_EQ(pool->CancelAllTasks(), orx::sOk);
        EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
        // Read after both waits and before the report, so a value of 1 shows that they covered the
        // other task.
        const int finished = other.finished();
        progress.Notify([&] { others_finished = finished; });
        return orx::sOk;
    });
    ASSERT_EQ(pool->AddTask(&self, 0), orx::sOk);
    ASSERT_TRUE(progress.WaitUntil([&] { return waited_for_itself && queued_added; }));
    // The other task is let go only once the cancel has withdrawn the queued one (the pool gives
    // its reference back), so no worker is free to take it first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline of 30 seconds turns a cancel that never withdraws the task into a failed check
    // instead of an endless loop.
    while (queued.refs() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(queued.refs(), 0u);
    release.Open();
    ASSERT_TRUE(progress.WaitUntil([&] { return others_finished >= 0; }));
    EXPECT_EQ(progress.Inspect([&] { return others_finished; }), 1);
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(queued.runs(), 0);
    EXPECT_EQ(queued.refs(), 0u);
}

TEST_F(ThreadPool1Test, ShutdownRunsEveryQueuedTaskAndThenRefusesWork)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100));
    Gate release;
    TestRunnable busy(Labelled(0, &release));
    ASSERT_EQ(pool->AddTask(&busy, 0), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    std::vector<std::unique_ptr<TestRunnable>> queued;
    for (int i = 1; i <= 5; ++i) {
        queued.push_back(std::make_unique<TestRunnable>(Labelled(i)));
        ASSERT_EQ(pool->AddTask(queued.back().get(), 0), orx::sOk);
    }
    orx::objptr_t<orx::IShutdown> shutdown = QueryAs<orx::IShutdown>(pool.get());
    // Runs on a thread of its own because Shutdown waits for the tasks, and the gate that holds
    // them is opened by this thread. It does not matter whether the shutdown starts before or
    // after the opening: the five queued tasks must run in both cases.
    std::thread stopper([&] { EXPECT_EQ(shutdown->Shutdown(), orx::sOk); });
    release.Open();
    stopper.join();
    // The priorities are equal, so the labels appear in the order the tasks were added, after the
    // blocked task's 0.
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    TestRunnable late;
    EXPECT_EQ(pool->AddTask(&late, 0), orx::eInvalidState);
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
    EXPECT_EQ(late.refs(), 0u);
}

TEST_F(ThreadPool1Test, ARunnableThatThrowsIsTracedAndTheWorkerGoesOn)
{
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100));
    Gate release;
    TestRunnable busy(Labelled(0, &release));
    TestRunnable throwing([](std::int32_t) -> result_t { throw std::runtime_error("task failed"); });
    TestRunnable failing([](std::int32_t) { return orx::eUnexpected; });
    TestRunnable after;
    // The queue is filled while the worker is blocked. With an idle time-out of 0 it would
    // otherwise leave between two tasks, and the later ones could run on another thread.
    ASSERT_EQ(pool->AddTask(&busy, 0), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    ASSERT_EQ(pool->AddTask(&throwing, 0), orx::sOk);
    ASSERT_EQ(pool->AddTask(&failing, 0), orx::sOk);
    ASSERT_EQ(pool->AddTask(&after, 0), orx::sOk);
    release.Open();
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(after.runs(), 1);
    // The same thread id shows that the exception was caught inside the worker's loop and did not
    // end the thread.
    EXPECT_EQ(after.thread_ids(), throwing.thread_ids());
    EXPECT_EQ(LinesAt(tracer_, orx::kTraceError),
              "ThreadProcedure caught an exception from the runnable task\n");
    // One line in total: the exception is traced, but the error code returned by `failing` is not.
    EXPECT_EQ(tracer_.lines().size(), 1u);
}

TEST_F(ThreadPool1Test, TheThreadContextMakesTheValueOfEveryWorker)
{
    CountingThreadContext context;
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 2, 100), &context);
    // Holding both tasks at once forces the pool to start two workers; a single one could
    // otherwise run them in turn and make just one value.
    Gate release;
    TestRunnable first(Labelled(1, &release));
    TestRunnable second(Labelled(2, &release));
    ASSERT_EQ(pool->AddTask(&first, 0), orx::sOk);
    ASSERT_EQ(pool->AddTask(&second, 0), orx::sOk);
    ASSERT_TRUE(first.WaitForRuns(1));
    ASSERT_TRUE(second.WaitForRuns(1));
    release.Open();
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    // Workers above the minimum leave as soon as they find no work (idle time-out 0).
    ASSERT_TRUE(context.WaitForReleased(2));
    // Sorted, because it is not fixed which of the two workers gets 101 and which gets 102. The
    // released values are sorted for the same reason.
    std::vector<std::int32_t> values = {first.contexts()[0], second.contexts()[0]};
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::int32_t>{101, 102}));
    std::vector<std::int32_t> released = context.released();
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, values);
    for (std::int32_t idled : context.idled())
        EXPECT_TRUE(idled == 101 || idled == 102) << idled;
    // The loop above passes on an empty list, so this makes sure that the idle call happened at
    // least once.
    EXPECT_FALSE(context.idled().empty());
}

TEST_F(ThreadPool1Test, AContextValueOfZeroIsNeverReleased)
{
    CountingThreadContext context;
    // Makes the context produce 0, which the pool treats as having no value to release: it is
    // created once and handed to the task, yet never given to the release call.
    context.make_zero = true;
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100), &context);
    TestRunnable runnable;
    ASSERT_EQ(pool->AddTask(&runnable, 0), orx::sOk);
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(QueryAs<orx::IShutdown>(pool.get())->Shutdown(), orx::sOk);
    EXPECT_EQ(context.created(), 1);
    EXPECT_TRUE(context.released().empty());
    EXPECT_EQ(runnable.contexts(), std::vector<std::int32_t>{0});
}

TEST_F(ThreadPool1Test, TheConstructionInterfaceGivesTheWorkersTheValueZero)
{
    orx::objptr_t<IThreadPool> pool = NewPool();
    const ThreadPoolParams params = Params(0, 1, 100);
    // This Init takes no context, so the worker passes 0 to the runnable. It also uses up the one
    // initialisation, as the refused Init at the end shows.
    ASSERT_EQ(QueryAs<orx::IThreadPool1Construct>(pool.get())->Init(&params), orx::sOk);
    TestRunnable runnable;
    ASSERT_EQ(pool->AddTask(&runnable, 0), orx::sOk);
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(runnable.contexts(), std::vector<std::int32_t>{0});
    EXPECT_EQ(pool->Init(&params, nullptr), orx::eInvalidState);
}

TEST_F(ThreadPool1Test, AWorkerWhoseContextCannotBeMadeLeavesAndGivesItsCountsBack)
{
    CountingThreadContext context;
    // The failure happens on the new thread, after it has been started. AddTask therefore still
    // succeeds, and the task stays queued with no worker to run it.
    context.throw_on_create = true;
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 1, 100), &context);
    TestRunnable runnable;
    ASSERT_EQ(pool->AddTask(&runnable, 0), orx::sOk);
    // Returns only when the failed worker gave back the count of its start.
    EXPECT_EQ(pool->CancelAllTasks(), orx::sOk);
    EXPECT_EQ(QueryAs<orx::IShutdown>(pool.get())->Shutdown(), orx::sOk);
    EXPECT_EQ(runnable.runs(), 0);
    // The cancel withdrew the task that never ran and gave its reference back.
    EXPECT_EQ(runnable.refs(), 0u);
    // The whole text is compared, so a second failed worker would show up as a second line.
    EXPECT_EQ(LinesAt(tracer_, orx::kTraceError),
              "Thread procedure of a new thread cannot be initialized.\n");
}

TEST_F(ThreadPool1Test, ATaskThatNoWorkerCanTakeIsWithdrawn)
{
    // Replaces the manager from SetUp with one that allows no threads. Init still succeeds,
    // because a minimum of 0 needs no worker at that point.
    StopManager();
    StartManager(0);
    orx::objptr_t<IThreadPool> pool = RunningPool(Params(0, 4, 100));
    TestRunnable runnable;
    // The manager's refusal reaches the caller. The item had to be taken out of the queue again,
    // since no worker exists that could ever reach it.
    EXPECT_EQ(pool->AddTask(&runnable, 0), orx::eInsufficientResources);
    EXPECT_EQ(runnable.refs(), 0u);
    std::int32_t state = -1;
    EXPECT_EQ(pool->GetTaskState(&runnable, &state), orx::sOk);
    EXPECT_EQ(state, orx::kPoolTaskNotHeld);
    // Nothing holds a place any more.
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
}

TEST_F(ThreadPool1Test, InitFailsWithoutAThreadManager)
{
    // Stopped before the pool is created, so Init finds no manager and reports the failed lookup.
    StopManager();
    orx::objptr_t<IThreadPool> pool = NewPool();
    EXPECT_EQ(pool->Init(nullptr, nullptr), orx::eNoInterface);
    TestRunnable runnable;
    EXPECT_EQ(pool->AddTask(&runnable, 0), orx::eNotInitialized);
    // A failed Init cannot be repeated on the same pool, even though its other methods still
    // answer eNotInitialized. A caller has to create a new pool.
    EXPECT_EQ(pool->Init(nullptr, nullptr), orx::eInvalidState);
}

TEST_F(ThreadPool1Test, AContextGeneratorThatCannotBeAllocatedFailsInit)
{
    CountingThreadContext context;
    orx::objptr_t<IThreadPool> pool = NewPool();
    // Armed after NewPool, so the pool's own creation is not affected and the first allocation
    // inside Init is the one that fails.
    allocator_.FailAllocAt(1);
    EXPECT_EQ(pool->Init(nullptr, &context), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    const std::string errors = LinesAt(tracer_, orx::kTraceError);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(errors.rfind("Exception during object construction: ", 0), 0u) << errors;
    TestRunnable runnable;
    EXPECT_EQ(pool->AddTask(&runnable, 0), orx::eNotInitialized);
}

// The pool, its starter, its worker runnable and the task items are counted; once they are all
// gone (the manager's last item goes when the manager's thread moves on) nothing is left.
TEST_F(ThreadPool1Test, ThePoolCountsAsAModuleObject)
{
    // Measured and not assumed, so the checks below count only what the pool adds.
    const std::int32_t manager_only = orx::ModuleObjectCount.load();
    {
        // Lives in an inner block: the pool must be released before the manager is stopped and the
        // module asked whether it can be unloaded.
        orx::objptr_t<IThreadPool> pool = RunningPool(kDefaults);
        // The pool, its starter and the starter's worker runnable.
        EXPECT_EQ(orx::ModuleObjectCount.load(), manager_only + 3);
        Gate release;
        TestRunnable runnable([&release](std::int32_t) {
            EXPECT_TRUE(release.Wait());
            return orx::sOk;
        });
        ASSERT_EQ(pool->AddTask(&runnable, 0), orx::sOk);
        // The run must have begun before counting, so that the item of the pool and the item of
        // the manager both exist: 3 + 2 = 5.
        ASSERT_TRUE(runnable.WaitForRuns(1));
        // With the pool's item and the manager's item for the borrowed thread.
        EXPECT_EQ(orx::ModuleObjectCount.load(), manager_only + 5);
        // Objects are still alive, so the module may not be unloaded yet.
        EXPECT_EQ(orxCanUnloadModule(), orx::sFalse);
        release.Open();
        ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    }
    // The manager is the last counted object, and its stop also ends the thread that may still
    // hold an item. Only then can the answer change to sOk.
    StopManager();
    EXPECT_EQ(orxCanUnloadModule(), orx::sOk);
}

}  // namespace
}  // namespace orx_test
