/*
 * Tests a thread pool with a minimum and maximum number of workers, a queue limit and an idle
 * timeout. The fixture starts a real thread manager, makes pools through its factory and hands
 * them a counting context generator, whose created and destroyed values show when workers begin
 * and leave. Tasks block on a gate that the test opens, which fixes who is busy at the moment of a
 * check. Pools are locals of the test bodies, so they are released before TearDown stops the
 * manager and looks for leftovers.
 */
#include "thread_pool2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "context_doubles.h"
#include "orx/iasync_operation.h"
#include "orx/ishutdown.h"
#include "orx/ithread_pool2.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/ithread_pool2_settings.h"
#include "orx_test/gate.h"
#include "orx_test/test_runnable.h"
#include "thread_test_fixture.h"

namespace orx_test {
namespace {

using orx::IThreadPool2;
using orx::ThreadPoolSettings;

// Long enough that no worker leaves for idleness during a test.
constexpr std::uint32_t kNoIdleEnd = 3600000;

// The generator lives in the fixture and not in the test body, so it outlives the pools that hold
// references to it.
class ThreadPool2Test : public ThreadComponentsTest {
protected:
    void SetUp() override { StartManager(); }

    // A pool whose workers get values from generator_: each value destroyed is a worker that left.
    orx::objptr_t<IThreadPool2> MakePool(const ThreadPoolSettings& settings)
    {
        orx::objptr_t<IThreadPool2> pool;
        EXPECT_EQ(Create(settings, &pool), orx::sOk);
        return pool;
    }

    // Hands the result code back unchecked, for the tests that expect a refusal; MakePool is the
    // variant for settings that must work.
    orx::result_t Create(const ThreadPoolSettings& settings, orx::objptr_t<IThreadPool2>* pool)
    {
        return QueryAs<orx::IThreadPool2Factory>(manager_.get())
            ->CreateThreadPool2(&settings, &generator_, pool->Ref());
    }

    // The body keeps a reference to the gate, so the gate must stay alive until the run is over. A
    // failed wait is recorded as a test failure, but the run still ends and the worker comes free.
    static TestRunnable::Body Until(const Gate& gate)
    {
        return [&gate](std::int32_t) {
            EXPECT_TRUE(gate.Wait());
            return orx::sOk;
        };
    }

    // Runs two tasks at the same time and waits until both are over: two workers ran them and
    // have registered as idle again. The threads they ran on.
    static std::pair<pid_t, pid_t> RunTwoAtOnce(IThreadPool2& pool)
    {
        // Neither body can end before the gate opens, and the gate opens only after the waits for
        // both runs. One worker therefore cannot serve the two tasks one after the other, and the
        // thread ids returned belong to different workers.
        Gate release;
        TestRunnable first(Until(release));
        TestRunnable second(Until(release));
        EXPECT_EQ(pool.AddTask(&first, nullptr), orx::sOk);
        EXPECT_EQ(pool.AddTask(&second, nullptr), orx::sOk);
        const bool both_ran = first.WaitForRuns(1) && second.WaitForRuns(1);
        EXPECT_TRUE(both_ran);
        // The gate is opened even when a task did not start. The wait below would otherwise hang
        // on the blocked one, and the gate and runnables are locals that the workers must be done
        // with before this function returns.
        release.Open();
        EXPECT_EQ(pool.WaitForAllTasks(), orx::sOk);
        // Without a run there may be no thread id to index, so the failure recorded above is
        // followed by a pair of zeros.
        if (!both_ran)
            return {0, 0};
        return {first.thread_ids()[0], second.thread_ids()[0]};
    }

    CountingContextGenerator generator_;
};

TEST_F(ThreadPool2Test, AnswersItsInterfaces)
{
    // The settings list minimum, maximum, queue length, idle timeout and asynchronous reservation,
    // in that order. This pool has no reserved worker, at most one worker and an idle timeout of
    // 0.
    orx::objptr_t<IThreadPool2> pool = MakePool({0, 1, 0xFFFFFFFF, 0, true});
    orx::objptr_t<orx::IObject> primary;
    EXPECT_EQ(pool->QueryInterface(0, OutPointer(primary)), orx::sOk);
    EXPECT_EQ(primary.get(), static_cast<orx::IObject*>(pool.get()));
    EXPECT_NE(QueryAs<orx::IThreadPool2Settings>(pool.get()).get(), nullptr);
    EXPECT_NE(QueryAs<orx::IShutdown>(pool.get()).get(), nullptr);
    // Starts as a non-null pointer, so that the null found afterwards proves that the refused
    // query cleared it.
    void* face = this;
    EXPECT_EQ(pool->QueryInterface(0x0BAD44EB, &face), orx::eNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_STREQ(static_cast<orx::ThreadPool2*>(pool.get())->worker_site().GetName(), "ThreadPool2");
}

TEST_F(ThreadPool2Test, CreationRefusesInvalidSettings)
{
    // One broken rule in each row: a maximum of 0, a minimum of 3 above a maximum of 2, a maximum
    // of 0x1000001, and a queue length of 0x1000001. The last is no plain upper bound, as other
    // tests create pools with a queue length of 0xFFFFFFFF.
    const ThreadPoolSettings invalid[] = {
        {0, 0, 0, 0, true},
        {3, 2, 0, 0, true},
        {0, 0x1000001, 0, 0, true},
        {0, 1, 0x1000001, 0, true},
    };
    for (const ThreadPoolSettings& settings : invalid) {
        orx::objptr_t<IThreadPool2> pool;
        EXPECT_EQ(Create(settings, &pool), orx::eInvalidArg);
        EXPECT_EQ(pool.get(), nullptr);
    }
    orx::objptr_t<IThreadPool2> pool;
    EXPECT_EQ(QueryAs<orx::IThreadPool2Factory>(manager_.get())->CreateThreadPool2(nullptr, nullptr, pool.Ref()),
              orx::eInvalidArg);
    const ThreadPoolSettings valid{0, 1, 0, 0, true};
    EXPECT_EQ(QueryAs<orx::IThreadPool2Factory>(manager_.get())->CreateThreadPool2(&valid, nullptr, nullptr),
              orx::eInvalidArg);
    // The refused calls in the loop were given the generator, and none of them may keep a
    // reference to it.
    EXPECT_EQ(generator_.refs(), 0u);
}

TEST_F(ThreadPool2Test, SynchronousReservationReturnsOnceTheMinimumWaits)
{
    // The queue length is 0, yet each round can add two tasks, because two idle workers are there
    // to take them. The idle timeout of 0 makes the point sharper: a worker that was subject to it
    // would be gone between the rounds, and a third thread id or context value would show up.
    orx::objptr_t<IThreadPool2> pool = MakePool({2, 4, 0, 0, false});
    // Both workers began (their context values exist) when creation returned.
    EXPECT_EQ(generator_.created(), 2);
    std::set<pid_t> threads;
    for (int round = 0; round < 3; ++round) {
        const auto [first, second] = RunTwoAtOnce(*pool);
        threads.insert(first);
        threads.insert(second);
    }
    // The same two workers every time: the minimum never leaves for idleness.
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(generator_.created(), 2);
    EXPECT_TRUE(generator_.destroyed().empty());
    EXPECT_EQ(QueryAs<orx::IShutdown>(pool.get())->Shutdown(), orx::sOk);
    // Read straight after Shutdown with no wait, so Shutdown must not return before both workers
    // have destroyed their values.
    EXPECT_EQ(generator_.destroyed().size(), 2u);
}

TEST_F(ThreadPool2Test, AWorkerAboveTheMinimumLeavesWhenTheQueueIsEmpty)
{
    orx::objptr_t<IThreadPool2> pool = MakePool({0, 1, 0xFFFFFFFF, 0, true});
    TestRunnable first;
    ASSERT_EQ(pool->AddTask(&first, nullptr), orx::sOk);
    // Waiting for the destroyed value, and not just for the run, makes sure that the first worker
    // is gone before the second task arrives. The second task then needs a new worker, which is
    // why its run sees context value 2 and two values exist in total.
    ASSERT_TRUE(generator_.WaitForDestroyed(1));
    EXPECT_EQ(first.runs(), 1);
    TestRunnable second;
    ASSERT_EQ(pool->AddTask(&second, nullptr), orx::sOk);
    ASSERT_TRUE(generator_.WaitForDestroyed(2));
    EXPECT_EQ(generator_.created(), 2);
    EXPECT_EQ(second.contexts(), std::vector<std::int32_t>{2});
}

TEST_F(ThreadPool2Test, LoweringTheMaximumSendsSurplusIdleWorkersAway)
{
    // The long idle timeout keeps the three workers from leaving by themselves, so the departures
    // counted below come from the lowered maximum.
    const ThreadPoolSettings three{0, 3, 100, kNoIdleEnd, true};
    orx::objptr_t<IThreadPool2> pool = MakePool(three);
    Gate release;
    std::vector<std::unique_ptr<TestRunnable>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(std::make_unique<TestRunnable>(Until(release)));
        ASSERT_EQ(pool->AddTask(tasks.back().get(), nullptr), orx::sOk);
    }
    // With all three tasks held by the gate at once, three workers must exist; a single worker
    // could otherwise have run them in turn.
    for (auto& task : tasks)
        ASSERT_TRUE(task->WaitForRuns(1));
    release.Open();
    // Every worker has registered as idle once the count is 0.
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(generator_.created(), 3);

    orx::objptr_t<orx::IThreadPool2Settings> settings = QueryAs<orx::IThreadPool2Settings>(pool.get());
    const ThreadPoolSettings one{0, 1, 100, kNoIdleEnd, true};
    ASSERT_EQ(settings->SetSettings(&one), orx::sOk);
    ASSERT_TRUE(generator_.WaitForDestroyed(2));

    // The one left serves alone; raising the maximum again with queued tasks starts workers for them.
    Gate hold;
    std::vector<std::unique_ptr<TestRunnable>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(std::make_unique<TestRunnable>(Until(hold)));
        ASSERT_EQ(pool->AddTask(queued.back().get(), nullptr), orx::sOk);
    }
    // Only one of the three tasks can run under a maximum of 1, so the other two sit in the queue
    // and the created count stays at 3.
    ASSERT_TRUE(queued[0]->WaitForRuns(1));
    EXPECT_EQ(generator_.created(), 3);
    ASSERT_EQ(settings->SetSettings(&three), orx::sOk);
    for (auto& task : queued)
        ASSERT_TRUE(task->WaitForRuns(1));
    // Three workers from the first part plus two started for the queued tasks. The survivor is
    // still held by its task, so the new ones are needed to reach three runs at once.
    EXPECT_EQ(generator_.created(), 5);
    hold.Open();
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
}

// A task added right after a lower maximum was stored, before the surplus workers were sent
// away: the claimed surplus worker leaves, and the task still finds one that stays.
TEST_F(ThreadPool2Test, ATaskAddedWhileTheMaximumIsLoweredIsStillRun)
{
    orx::objptr_t<IThreadPool2> pool = MakePool({0, 2, 100, kNoIdleEnd, true});
    // Leaves two idle workers behind, since it returns only after both tasks are over.
    RunTwoAtOnce(*pool);
    // The steps are called on the core directly because SetSettings gives no chance to slip a task
    // in between them.
    auto& core = static_cast<orx::WorkerPoolCore&>(static_cast<orx::ThreadPool2*>(pool.get())->worker_site());
    ASSERT_EQ(core.thread_count(), 2u);

    // The two steps of lowering the maximum, with a task added between them.
    core.set_maximum_threads(1);
    TestRunnable late;
    ASSERT_EQ(pool->AddTask(&late, nullptr), orx::sOk);
    // The worker that the task woke as surplus has left before the second step.
    ASSERT_TRUE(generator_.WaitForDestroyed(1));
    // The one worker that remains already fills the maximum of 1, so these two calls must neither
    // add a worker nor send that one away. The final counts confirm it: one thread left and one
    // context value destroyed.
    core.GrowWorkers();
    core.WakeSurplusWorkers();
    ASSERT_TRUE(late.WaitForRuns(1));
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(core.thread_count(), 1u);
    EXPECT_EQ(generator_.destroyed().size(), 1u);
}

TEST_F(ThreadPool2Test, SettingsKeepTheirFixedPartsAndReadBackAsGiven)
{
    orx::objptr_t<IThreadPool2> pool = MakePool({1, 2, 0xFFFFFFFF, 10, true});
    orx::objptr_t<orx::IThreadPool2Settings> settings = QueryAs<orx::IThreadPool2Settings>(pool.get());
    ThreadPoolSettings read{};
    ASSERT_EQ(settings->GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.taskQueueMaxLength, 0xFFFFFFFFu);
    EXPECT_EQ(read.minimumThreads, 1u);
    EXPECT_EQ(read.maximumThreads, 2u);
    EXPECT_EQ(read.idleTimeout, 10u);
    EXPECT_TRUE(read.asyncReservation);

    // The minimum and the kind of reservation are fixed at creation. Each of the first two
    // candidates changes one of them and is otherwise valid, so the code is eNotSupported; the
    // third has a maximum of 0 and is an invalid argument instead.
    const ThreadPoolSettings other_minimum{0, 2, 5, 10, true};
    const ThreadPoolSettings other_reservation{1, 2, 5, 10, false};
    const ThreadPoolSettings invalid{1, 0, 5, 10, true};
    EXPECT_EQ(settings->SetSettings(&other_minimum), orx::eNotSupported);
    EXPECT_EQ(settings->SetSettings(&other_reservation), orx::eNotSupported);
    EXPECT_EQ(settings->SetSettings(&invalid), orx::eInvalidArg);
    EXPECT_EQ(settings->SetSettings(nullptr), orx::eInvalidArg);
    EXPECT_EQ(settings->GetSettings(nullptr), orx::eInvalidArg);

    const ThreadPoolSettings changed{1, 3, 7, 20, true};
    ASSERT_EQ(settings->SetSettings(&changed), orx::sOk);
    ASSERT_EQ(settings->GetSettings(&read), orx::sOk);
    EXPECT_EQ(read.maximumThreads, 3u);
    EXPECT_EQ(read.taskQueueMaxLength, 7u);
    EXPECT_EQ(read.idleTimeout, 20u);
}

TEST_F(ThreadPool2Test, CancelAllTasksReturnsAtOnceWhileATaskRuns)
{
    orx::objptr_t<IThreadPool2> pool = MakePool({0, 1, 100, 0, true});
    Gate release;
    TestRunnable busy(Until(release));
    TestRunnable queued;
    orx::objptr_t<orx::IAsyncOperation> handle;
    ASSERT_EQ(pool->AddTask(&busy, nullptr), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    ASSERT_EQ(pool->AddTask(&queued, handle.Ref()), orx::sOk);
    EXPECT_EQ(pool->CancelAllTasks(), orx::sOk);
    // A timeout of 0 only polls. Success means that the cancelled task already counts as over,
    // while the running one has not finished and CancelAllTasks did not wait for it.
    EXPECT_EQ(handle->WaitFor(0), orx::sOk);
    EXPECT_EQ(queued.refs(), 0u);
    EXPECT_EQ(busy.finished(), 0);

    // The wait runs on a second thread so that this one stays free to open the gate. The flag is
    // set after the wait returns and read after the join.
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
        waited = true;
    });
    release.Open();
    waiter.join();
    EXPECT_TRUE(waited.load());
    EXPECT_EQ(busy.finished(), 1);
    EXPECT_EQ(queued.runs(), 0);
}

TEST_F(ThreadPool2Test, TheHandleWaitsForTheRunOrCancelsIt)
{
    orx::objptr_t<IThreadPool2> pool = MakePool({0, 1, 100, 0, true});
    Gate release;
    TestRunnable busy(Until(release));
    TestRunnable later;
    TestRunnable withdrawn;
    orx::objptr_t<orx::IAsyncOperation> busy_handle;
    orx::objptr_t<orx::IAsyncOperation> later_handle;
    orx::objptr_t<orx::IAsyncOperation> withdrawn_handle;
    ASSERT_EQ(pool->AddTask(&busy, busy_handle.Ref()), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    // A running task has two distinct answers: polling its handle times out, and cancelling is
    // refused because the run has begun. The withdrawn task below is still queued behind it, so
    // its Cancel succeeds and drops the reference to the runnable at once.
    EXPECT_EQ(busy_handle->WaitFor(0), orx::eOperationTimeout);
    EXPECT_EQ(busy_handle->Cancel(), orx::eInvalidState);
    ASSERT_EQ(pool->AddTask(&later, later_handle.Ref()), orx::sOk);
    ASSERT_EQ(pool->AddTask(&withdrawn, withdrawn_handle.Ref()), orx::sOk);
    EXPECT_EQ(withdrawn_handle->Cancel(), orx::sOk);
    EXPECT_EQ(withdrawn.refs(), 0u);
    release.Open();
    EXPECT_EQ(later_handle->Wait(), orx::sOk);
    EXPECT_EQ(later.runs(), 1);
    EXPECT_EQ(busy_handle->Wait(), orx::sOk);
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(withdrawn.runs(), 0);
}

TEST_F(ThreadPool2Test, AddTaskChecksItsArgumentsAndTheLimit)
{
    // With a maximum of 1 and a queue length of 0, the pool accepts a task only when its worker
    // can take it. Once busy holds that worker, the next task is refused, and neither a handle nor
    // a reference to the runnable may be left over.
    orx::objptr_t<IThreadPool2> pool = MakePool({0, 1, 0, 0, true});
    orx::objptr_t<orx::IAsyncOperation> handle;
    EXPECT_EQ(pool->AddTask(nullptr, handle.Ref()), orx::eInvalidArg);
    EXPECT_EQ(handle.get(), nullptr);
    Gate release;
    TestRunnable busy(Until(release));
    TestRunnable refused;
    ASSERT_EQ(pool->AddTask(&busy, nullptr), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    EXPECT_EQ(pool->AddTask(&refused, handle.Ref()), orx::eInsufficientResources);
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_EQ(refused.refs(), 0u);
    release.Open();
    ASSERT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(QueryAs<orx::IShutdown>(pool.get())->Shutdown(), orx::sOk);
    EXPECT_EQ(pool->AddTask(&refused, handle.Ref()), orx::eInvalidState);
    EXPECT_EQ(handle.get(), nullptr);
}

// A generator that throws is the component's failure to start the worker: both are traced, and
// the worker's counts go back, so that the reservation fails instead of waiting for ever.
TEST_F(ThreadPool2Test, AWorkerThatCannotInstallItsGeneratorFailsTheReservation)
{
    // With a synchronous reservation of one worker, the failure inside the new thread has to
    // travel back to the creating call, which reports eInsufficientResources.
    generator_.throw_on_create = true;
    orx::objptr_t<IThreadPool2> pool;
    EXPECT_EQ(Create({1, 1, 0, 0, false}, &pool), orx::eInsufficientResources);
    EXPECT_EQ(pool.get(), nullptr);
    EXPECT_EQ(LinesAt(tracer_, orx::kTraceError),
              "ThreadProcedure cannot install new context generator for the thread\n"
              "Thread procedure of a new thread cannot be initialized.\n");
    EXPECT_EQ(generator_.refs(), 0u);
}

TEST_F(ThreadPool2Test, AReservationThatTheManagerRefusesFailsTheCreation)
{
    StopManager();
    // The manager allows one thread while the pool wants two reserved, so a part of the
    // reservation can succeed before the refusal. The manager from SetUp has to be stopped first,
    // as StartManager replaces the pointer without shutting anything down.
    StartManager(1);
    orx::objptr_t<IThreadPool2> pool;
    EXPECT_EQ(Create({2, 2, 0, 0, false}, &pool), orx::eInsufficientResources);
    EXPECT_EQ(pool.get(), nullptr);
    // The first start itself refused: its error, with the counts taken back.
    StopManager();
    StartManager(0);
    // The reservation is asynchronous here, yet creation still fails, because the refusal comes
    // from the start call itself and not from a worker that begins later.
    EXPECT_EQ(Create({2, 2, 0, 0, true}, &pool), orx::eInsufficientResources);
    EXPECT_EQ(pool.get(), nullptr);
}

}  // namespace
}  // namespace orx_test
