/*
 * Checks how inline, pooled and executor request processors run, refuse, wait for and stop their
 * tasks. The fixture creates them through CreateRequestProcessor with a locator that offers a real
 * thread manager, and its TearDown looks for objects, references and blocks left behind. Pooled
 * tests run on real threads and use sleeps, gates and waits to hold tasks in a known state.
 * Executor tests use a ManualExecutor, which keeps each task until the test runs or drops it by
 * index; the wait counts of its handles show whether WaitAll or Stop waited on a task.
 */
#include "request_processor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "executor_request_processor.h"
#include "manual_executor.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/gate.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/test_runnable.h"
#include "orx_test/thread_manager_service.h"
#include "pooled_request_processor.h"

namespace {

using orx::ProcessorLimits;
using orx::RequestProcessor;
using orx_test::Gate;
using orx_test::TestRunnable;
using remote_test::ManualExecutor;

// The kernel's thread id, to be compared with the pid_t values that TestRunnable records.
pid_t ThisThread() { return static_cast<pid_t>(gettid()); }

// A processor whose deletion the test sees.
class TrackedProcessor final : public RequestProcessor {
public:
    // The flag belongs to the test and has to outlive the processor, whose destructor writes to
    // it.
    explicit TrackedProcessor(bool* deleted) : deleted_(deleted) {}
    ~TrackedProcessor() override { *deleted_ = true; }
    orx::result_t Process(orx::IRunnable*) override { return orx::sOk; }
    orx::result_t Stop() override { return orx::sOk; }
    orx::result_t WaitAll() override { return orx::sOk; }
    orx::result_t GetLimits(ProcessorLimits*) override { return orx::eNotSupported; }
    orx::result_t SetLimits(const ProcessorLimits*) override { return orx::eNotSupported; }

private:
    bool* deleted_;
};

// The locator of the processors: a counting allocator, a capturing tracer and a real thread
// manager.
class RequestProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the thread manager starts, so the manager itself counts as one object above
        // this number while a test runs.
        objects_before_ = orx::ModuleObjectCount.load();
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        // Started after the allocator and tracer are in the locator that it was given. A failure
        // here is fatal and GoogleTest skips the test body.
        ASSERT_TRUE(threads_.Start(16));
    }

    void TearDown() override
    {
        // The processor goes first, while the thread manager that its pool came from still runs.
        // Both have to be gone before the counts are compared.
        processor_.reset();
        threads_.Stop();
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
    }

    orx::result_t MakeProcessor(orx::IThreadPool2* executor, std::uint32_t threads,
                                std::uint32_t queue = 10000)
    {
        // Puts the new processor into processor_ and deletes the previous one; if creation fails,
        // processor_ keeps what it had.
        return orx::CreateRequestProcessor(&locator_, executor, threads, queue, processor_);
    }

    std::int32_t objects_before_ = 0;
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    // Declared after locator_, which its constructor takes, because members are constructed in
    // order of declaration.
    orx_test::ThreadManagerService threads_{locator_};
    // Before the processor, which they outlive.
    ManualExecutor executor_;
    ManualExecutor inside_executor_{ManualExecutor::Mode::kRunInside};
    std::unique_ptr<RequestProcessor> processor_;
};

TEST_F(RequestProcessorTest, KindFollowsExecutorAndThreads)
{
    ManualExecutor& executor = executor_;
    // An executor decides the kind whatever the number of threads: 0 and 8 both give "executor".
    // Without one, 0 and 1 give "inline", while 2 and 8 give "pooled".
    struct Case {
        orx::IThreadPool2* executor;
        std::uint32_t threads;
        const char* kind;
    } const cases[] = {
        {nullptr, 0, "inline"},      {nullptr, 1, "inline"},       {nullptr, 2, "pooled"},
        {nullptr, 8, "pooled"},      {&executor, 0, "executor"},   {&executor, 8, "executor"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MakeProcessor(c.executor, c.threads), orx::sOk) << c.kind << " " << c.threads;
        // The interface does not tell its kind, so the concrete class is probed; "none" makes an
        // unexpected class fail the comparison.
        const char* kind = dynamic_cast<orx::InlineRequestProcessor*>(processor_.get())
                               ? "inline"
                           : dynamic_cast<orx::PooledRequestProcessor*>(processor_.get())
                               ? "pooled"
                           : dynamic_cast<orx::ExecutorRequestProcessor*>(processor_.get())
                               ? "executor"
                               : "none";
        EXPECT_STREQ(kind, c.kind) << c.threads;
        EXPECT_EQ(processor_->Stop(), orx::sOk);
    }
    // The last case leaves an executor processor in place, so it has to go before the executor's
    // count can be 0.
    processor_.reset();
    EXPECT_EQ(executor.refs(), 0u) << "the replaced executor processors let their executor go";
}

TEST_F(RequestProcessorTest, ANewProcessorReplacesTheOldOneAndAFailureKeepsIt)
{
    bool deleted = false;
    processor_.reset(new TrackedProcessor(&deleted));

    // Without a pool factory a pooled processor cannot be made. The locator's code comes back
    // unchanged and the tracked processor stays.
    locator_.Fail(orx::IThreadPool2Factory::interface_id, orx::eNotFound);
    EXPECT_EQ(MakeProcessor(nullptr, 4), orx::eNotFound);
    EXPECT_FALSE(deleted);
    ASSERT_NE(dynamic_cast<TrackedProcessor*>(processor_.get()), nullptr);

    // The pool's own refusal: no queue at all is a setting a pool does not take.
    locator_.Provide(orx::IThreadPool2Factory::interface_id, threads_.manager());
    // 0x2000000 is the number of threads, and the queue length stays at its default of 10000. Only
    // the sign is checked, since the exact code is the pool's choice.
    EXPECT_LT(MakeProcessor(nullptr, 0x2000000), 0);
    EXPECT_FALSE(deleted);

    ASSERT_EQ(MakeProcessor(nullptr, 1), orx::sOk);
    EXPECT_TRUE(deleted);
    EXPECT_NE(dynamic_cast<orx::InlineRequestProcessor*>(processor_.get()), nullptr);

    processor_.reset();
    // The null locator is refused, although two threads and a queue of 10 are otherwise usable
    // values, and the empty pointer stays empty.
    EXPECT_EQ(orx::CreateRequestProcessor(nullptr, nullptr, 2, 10, processor_), orx::eInvalidArg);
    EXPECT_EQ(processor_, nullptr);
}

TEST_F(RequestProcessorTest, InlineRunsTheTaskBeforeReturning)
{
    ASSERT_EQ(MakeProcessor(nullptr, 1), orx::sOk);
    TestRunnable task;
    EXPECT_EQ(processor_->Process(&task), orx::sOk);
    EXPECT_EQ(task.finished(), 1);
    // The recorded id is the caller's own: the task ran inside Process and not on another thread.
    EXPECT_EQ(task.thread_ids(), std::vector<pid_t>{ThisThread()});
    EXPECT_EQ(task.contexts(), std::vector<std::int32_t>{0});
    EXPECT_EQ(task.refs(), 0u);

    ProcessorLimits limits{};
    EXPECT_EQ(processor_->GetLimits(&limits), orx::eNotSupported);
    EXPECT_EQ(processor_->SetLimits(&limits), orx::eNotSupported);
    // Nothing can be pending, because Process returns only after the task has run.
    EXPECT_EQ(processor_->WaitAll(), orx::sOk);
}

TEST_F(RequestProcessorTest, ProcessAfterStopIsRefusedByEveryKind)
{
    ManualExecutor& executor = executor_;
    // The casts give both list elements one type, without which the loop's initializer list could
    // not be deduced.
    for (orx::IThreadPool2* with : {static_cast<orx::IThreadPool2*>(nullptr),
                                    static_cast<orx::IThreadPool2*>(&executor)}) {
        // Without an executor, 1 gives the inline kind and 3 the pooled one; with an executor,
        // both give the executor kind.
        for (std::uint32_t threads : {1u, 3u}) {
            ASSERT_EQ(MakeProcessor(with, threads), orx::sOk);
            EXPECT_EQ(processor_->Stop(), orx::sOk);
            TestRunnable task;
            EXPECT_EQ(processor_->Process(&task), orx::eInvalidState) << threads;
            EXPECT_EQ(task.runs(), 0);
            EXPECT_EQ(task.refs(), 0u) << "a refused task is not kept";
        }
    }
    // The refused tasks did not reach the executor at all.
    EXPECT_EQ(executor.tasks(), 0u);
}

TEST_F(RequestProcessorTest, ProcessWithoutATaskIsRefusedByEveryKind)
{
    ManualExecutor& executor = executor_;
    for (orx::IThreadPool2* with : {static_cast<orx::IThreadPool2*>(nullptr),
                                    static_cast<orx::IThreadPool2*>(&executor)}) {
        for (std::uint32_t threads : {1u, 3u}) {
            ASSERT_EQ(MakeProcessor(with, threads), orx::sOk);
            // The processor has not been stopped yet, so the refusal comes from the missing task
            // and not from the state.
            EXPECT_EQ(processor_->Process(nullptr), orx::eInvalidArg) << threads;
            EXPECT_EQ(processor_->Stop(), orx::sOk);
        }
    }
    EXPECT_EQ(executor.tasks(), 0u);
}

TEST_F(RequestProcessorTest, PooledRunsOnAPoolThreadAndStopWaitsForQueuedTasks)
{
    ASSERT_EQ(MakeProcessor(nullptr, 2), orx::sOk);
    // The sleep makes it very likely that tasks are unfinished when Stop is called, so a Stop that
    // did not wait would show fewer than two finished runs.
    TestRunnable task([](std::int32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return orx::sOk;
    });
    ASSERT_EQ(processor_->Process(&task), orx::sOk);
    ASSERT_EQ(processor_->Process(&task), orx::sOk);
    EXPECT_EQ(processor_->Stop(), orx::sOk);
    EXPECT_EQ(task.finished(), 2) << "Stop returned before the queued tasks ran";
    for (pid_t thread : task.thread_ids())
        EXPECT_NE(thread, ThisThread());

    ProcessorLimits limits{};
    // A stopped pooled processor answers eInvalidState, while the inline and executor kinds answer
    // eNotSupported to GetLimits.
    EXPECT_EQ(processor_->GetLimits(&limits), orx::eInvalidState);
    EXPECT_EQ(processor_->WaitAll(), orx::eInvalidState);
}

TEST_F(RequestProcessorTest, PooledLimitsAreTheCreationOnesThenTheSetOnes)
{
    // Three threads and a queue of 17, numbers that differ from the defaults so that a mix-up
    // would show.
    ASSERT_EQ(MakeProcessor(nullptr, 3, 17), orx::sOk);
    ProcessorLimits limits{};
    ASSERT_EQ(processor_->GetLimits(&limits), orx::sOk);
    EXPECT_EQ(limits.maximumThreads, 3u);
    EXPECT_EQ(limits.maximumQueueLength, 17u);

    const ProcessorLimits wanted{5, 40};
    ASSERT_EQ(processor_->SetLimits(&wanted), orx::sOk);
    ASSERT_EQ(processor_->GetLimits(&limits), orx::sOk);
    EXPECT_EQ(limits.maximumThreads, 5u);
    EXPECT_EQ(limits.maximumQueueLength, 40u);

    // Limits the pool refuses are not stored.
    const ProcessorLimits refused{0, 40};
    // A thread count of 0 is refused, and the limits read afterwards are still those set before.
    EXPECT_LT(processor_->SetLimits(&refused), 0);
    ASSERT_EQ(processor_->GetLimits(&limits), orx::sOk);
    EXPECT_EQ(limits.maximumThreads, 5u);
}

TEST_F(RequestProcessorTest, PooledPassesOnAFullQueue)
{
    ASSERT_EQ(MakeProcessor(nullptr, 2, 1), orx::sOk);
    Gate release;
    // The tasks hold their workers until the gate opens, so the queue cannot drain while the loop
    // below is filling it.
    TestRunnable blocked([&](std::int32_t) { return release.Wait() ? orx::sOk : orx::eUnexpected; });
    // Two tasks run and one waits; a pool that is still starting its workers may refuse sooner.
    int accepted = 0;
    // Starts as success, so a processor that never refuses fails the check for a negative code.
    // The bound of 8 ends the loop in that case.
    orx::result_t refusal = orx::sOk;
    while (accepted < 8) {
        refusal = processor_->Process(&blocked);
        if (orx::Failed(refusal))
            break;
        ++accepted;
    }
    // Opened before the checks, because WaitAll can only return once the accepted tasks are able
    // to finish.
    release.Open();
    EXPECT_LT(refusal, 0);
    // Two running tasks plus one in the queue make 3, so the fourth has to be refused at the
    // latest.
    EXPECT_LE(accepted, 3);
    EXPECT_EQ(processor_->WaitAll(), orx::sOk);
    EXPECT_EQ(blocked.finished(), accepted) << "a refused task is not run";
}

TEST_F(RequestProcessorTest, PooledTaskThatStopsItsProcessorDoesNotWaitForItself)
{
    ASSERT_EQ(MakeProcessor(nullptr, 2), orx::sOk);
    RequestProcessor* processor = processor_.get();
    // Stop runs on a pool thread here. If it waited for all running tasks it would wait for the
    // one that called it, and the test would hang.
    TestRunnable task([processor](std::int32_t) { return processor->Stop(); });
    ASSERT_EQ(processor_->Process(&task), orx::sOk);
    EXPECT_TRUE(task.WaitForFinished(1));
    // A second Stop, now from the test's thread, succeeds as well.
    EXPECT_EQ(processor_->Stop(), orx::sOk);
}

TEST_F(RequestProcessorTest, ExecutorWaitAllWithNothingPendingReturnsAtOnce)
{
    ManualExecutor& executor = executor_;
    ASSERT_EQ(MakeProcessor(&executor, 0), orx::sOk);
    EXPECT_EQ(processor_->WaitAll(), orx::sOk);

    TestRunnable task;
    ASSERT_EQ(processor_->Process(&task), orx::sOk);
    // Runs the first task by hand with context 5, and the context list below shows that the
    // wrapper passes this value on.
    executor.Run(0, 5);
    EXPECT_EQ(task.contexts(), std::vector<std::int32_t>{5});
    EXPECT_EQ(processor_->WaitAll(), orx::sOk);
    // The task was removed from the pending list when it ran, so the second WaitAll had no handle
    // to wait on.
    EXPECT_EQ(executor.handle(0).waits(), 0) << "a task that ran has left the list";

    ProcessorLimits limits{};
    EXPECT_EQ(processor_->GetLimits(&limits), orx::eNotSupported);
    EXPECT_EQ(processor_->SetLimits(&limits), orx::eNotSupported);
    EXPECT_EQ(processor_->Stop(), orx::sOk);
}

TEST_F(RequestProcessorTest, ExecutorTaskFinishingDuringWaitAllIsWaitedOnOnceAndLeaves)
{
    ManualExecutor& executor = executor_;
    ASSERT_EQ(MakeProcessor(&executor, 0), orx::sOk);
    TestRunnable first;
    TestRunnable second;
    ASSERT_EQ(processor_->Process(&first), orx::sOk);
    ASSERT_EQ(processor_->Process(&second), orx::sOk);

    // WaitAll blocks until the tasks have run, so it needs a thread of its own while the test runs
    // them.
    std::thread waiter([&] { EXPECT_EQ(processor_->WaitAll(), orx::sOk); });
    // Running a task earlier could let it leave the list before WaitAll looked at it, and the wait
    // counts below would be a matter of timing.
    ASSERT_TRUE(orx_test::PollUntil([&] { return executor.handle(0).waiting() == 1; }));
    // The second one ends while WaitAll waits on the first.
    std::thread([&] { executor.Run(1); }).join();
    // The second task's thread has been joined by now, so that task is finished before this run
    // lets WaitAll go on.
    std::thread([&] { executor.Run(0); }).join();
    waiter.join();
    EXPECT_EQ(executor.handle(0).waits(), 1);
    // The second task had already ended when WaitAll finished with the first, yet its handle is
    // still waited on, exactly once.
    EXPECT_EQ(executor.handle(1).waits(), 1);

    EXPECT_EQ(processor_->WaitAll(), orx::sOk);
    // The counts stay at 1 because the second WaitAll finds no pending task.
    EXPECT_EQ(executor.handle(0).waits(), 1) << "the list is empty again";
    EXPECT_EQ(executor.handle(1).waits(), 1);
    EXPECT_EQ(first.finished(), 1);
    EXPECT_EQ(second.finished(), 1);
    EXPECT_EQ(processor_->Stop(), orx::sOk);
}

TEST_F(RequestProcessorTest, ExecutorStopWaitsForPendingTasks)
{
    ManualExecutor& executor = executor_;
    ASSERT_EQ(MakeProcessor(&executor, 0), orx::sOk);
    TestRunnable task;
    ASSERT_EQ(processor_->Process(&task), orx::sOk);
    std::thread stopper([&] { EXPECT_EQ(processor_->Stop(), orx::sOk); });
    // Once Stop waits on the handle it has already closed the processor to new tasks, which the
    // refusal of `late` relies on.
    ASSERT_TRUE(orx_test::PollUntil([&] { return executor.handle(0).waiting() == 1; }));
    TestRunnable late;
    EXPECT_EQ(processor_->Process(&late), orx::eInvalidState);
    executor.Run(0);
    stopper.join();
    EXPECT_EQ(task.finished(), 1);
    // Only the first task was handed over; the late one was turned away before the executor saw
    // it.
    EXPECT_EQ(executor.tasks(), 1u);
}

TEST_F(RequestProcessorTest, ExecutorRefusalIsReturnedAndNothingIsKept)
{
    ManualExecutor& executor = executor_;
    ASSERT_EQ(MakeProcessor(&executor, 0), orx::sOk);
    executor.Refuse(orx::eInsufficientResources);
    TestRunnable task;
    // The executor's own code is passed on unchanged.
    EXPECT_EQ(processor_->Process(&task), orx::eInsufficientResources);
    EXPECT_EQ(task.refs(), 0u);
    // The baseline was taken before the thread manager started, which accounts for the 1. A
    // wrapper kept for the refused task would raise the count further.
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_ + 1) << "only the thread manager";
    EXPECT_EQ(processor_->Stop(), orx::sOk);
}

TEST_F(RequestProcessorTest, ExecutorThatRunsTheTaskInsideAddTask)
{
    ManualExecutor& executor = inside_executor_;
    ASSERT_EQ(MakeProcessor(&executor, 0), orx::sOk);
    TestRunnable task;
    // The task runs and finishes before the executor's AddTask has returned to Process, so its
    // removal from the list must work even that early.
    EXPECT_EQ(processor_->Process(&task), orx::sOk);
    EXPECT_EQ(task.finished(), 1);
    EXPECT_EQ(processor_->WaitAll(), orx::sOk);
    EXPECT_EQ(executor.handle(0).waits(), 0) << "the task left the list it was linked into";
    EXPECT_EQ(processor_->Stop(), orx::sOk);
}

TEST_F(RequestProcessorTest, ExecutorDroppedWrapperLeavesTheList)
{
    ManualExecutor& executor = executor_;
    ASSERT_EQ(MakeProcessor(&executor, 0), orx::sOk);
    TestRunnable task;
    ASSERT_EQ(processor_->Process(&task), orx::sOk);

    // The wrapper answers IRunnable and nothing else.
    orx::IRunnable* wrapper = executor.task(0);
    // Starts non-null so that the check after the failed query proves that the pointer was
    // cleared.
    void* out = &executor;
    EXPECT_EQ(wrapper->QueryInterface(0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(wrapper->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, wrapper);
    // Gives back the reference from the query. Left in place, it would keep the wrapper alive
    // after the drop and the task's count would not reach 0.
    wrapper->Release();

    // The wrapper goes without having run. Its end has to release the task and take the entry off
    // the list, or Stop would wait for something that can no longer happen.
    executor.Drop(0);
    EXPECT_EQ(task.refs(), 0u);
    EXPECT_EQ(task.runs(), 0);
    EXPECT_EQ(processor_->Stop(), orx::sOk);
    EXPECT_EQ(executor.handle(0).waits(), 0);
}

TEST_F(RequestProcessorTest, ExecutorTaskThatWaitsForItsProcessorDoesNotWaitForItself)
{
    ManualExecutor& executor = executor_;
    ASSERT_EQ(MakeProcessor(&executor, 0), orx::sOk);
    RequestProcessor* processor = processor_.get();
    TestRunnable waits([processor](std::int32_t) { return processor->WaitAll(); });
    TestRunnable stops([processor](std::int32_t) { return processor->Stop(); });
    ASSERT_EQ(processor_->Process(&waits), orx::sOk);
    ASSERT_EQ(processor_->Process(&stops), orx::sOk);
    executor.Drop(1);  // an Stop from the second task would wait for the first
    // Runs on the test's thread, and the WaitAll inside finds only its own task pending. Waiting
    // on that handle would never end, so the handle's wait count has to stay 0.
    executor.Run(0);
    EXPECT_EQ(waits.finished(), 1);
    EXPECT_EQ(executor.handle(0).waits(), 0);

    TestRunnable last([processor](std::int32_t) { return processor->Stop(); });
    ASSERT_EQ(processor_->Process(&last), orx::sOk);
    // The index is 2 because the executor keeps its numbering: 0 has run and 1 was dropped.
    executor.Run(2);
    EXPECT_EQ(last.finished(), 1);
    EXPECT_EQ(executor.handle(2).waits(), 0);
}

}  // namespace
