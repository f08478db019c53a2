// The timer on its private ThreadPool1, over a real thread manager.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include "orx/ishutdown.h"
#include "orx/ithread_manager.h"
#include "orx/module_object_count.h"
#include "orx/timer.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/gate.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/thread_manager_service.h"
#include "orx_test/test_runnable.h"

namespace {

using orx::ITimer;
using orx_test::TestRunnable;

// Gives each test a locator with a counting allocator, a capturing tracer and a started thread
// manager. A test makes its timer through Create and has to let it go before the end, because
// TearDown compares the object, block and reference counts with their starting values.
class OwnPoolTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the manager starts, so whatever the manager and its threads create must be
        // gone again after Stop.
        objects_before_ = orx::ModuleObjectCount.load();
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        ASSERT_TRUE(threads_.Start());
    }

    void TearDown() override
    {
        // Stop comes before the counts are read: a worker still running could hold objects and
        // blocks that would look like leaks.
        threads_.Stop();
        // An object that a thread let go after the shut-down leaves the count before its block
        // goes back to the allocator.
        orx_test::PollUntil([&] { return allocator_.live_blocks() == 0 && allocator_.refs() == 0; });
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(allocator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
    }

    // Asks for the class that owns its pool; the rest of the path is the same as for the
    // shared-pool class. The factory pointer is not released, as the factories are static and not
    // counted.
    orx::result_t Create(orx::objptr_t<ITimer>* out)
    {
        orx::IObjectFactory* factory = nullptr;
        const orx::result_t found =
            orx::TimerGetObjectFactory(nullptr, orx::kOwnPoolTimerClassId, &factory);
        if (orx::Failed(found))
            return found;
        return factory->CreateInstance(&locator_, ITimer::interface_id,
                                       reinterpret_cast<void**>(out->Ref()));
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::ScriptableLocator locator_;
    // Declared after locator_, which it is built on, so it is destroyed first.
    orx_test::ThreadManagerService threads_{locator_};
    std::int32_t objects_before_ = 0;
};

// Builds the private pool directly, without a timer, and reads its settings back. The pool keeps
// at least 1 thread, grows to 64 and queues up to 0x1000000 = 16,777,216 tasks.
TEST_F(OwnPoolTimerTest, PrivatePoolParameters)
{
    orx::objptr_t<orx::IThreadPool> pool = orx::timer_detail::CreatePrivatePool(&locator_);
    ASSERT_TRUE(pool);
    orx::ThreadPoolParams params{};
    ASSERT_EQ(pool->GetParams(&params), orx::sOk);
    EXPECT_EQ(params.MinimumThreads, 1u);
    EXPECT_EQ(params.MaximumThreads, 64u);
    EXPECT_EQ(params.DefaultThreadPriority, 0);
    EXPECT_FALSE(params.AllowTerminating);
    EXPECT_EQ(params.TerminateTimeout, 0u);
    EXPECT_EQ(params.YieldTimeout, 0u);
    EXPECT_EQ(params.TasksQueueMaxLen, 0x1000000u);
    EXPECT_EQ(params.MaxIdleTimeout, 1000u);
}

TEST_F(OwnPoolTimerTest, TasksRunOnThePrivatePool)
{
    // Both tasks are declared outside the inner block, so they outlive the timer and their
    // reference counts can be read after it is gone.
    TestRunnable task;
    TestRunnable repeating;
    {
        orx::objptr_t<ITimer> timer;
        ASSERT_EQ(Create(&timer), orx::sOk);
        ASSERT_EQ(timer->Set(&task, 0), orx::sOk);
        ASSERT_EQ(timer->SetRepeating(&repeating, 5), orx::sOk);
        ASSERT_TRUE(task.WaitForFinished(1));
        ASSERT_TRUE(repeating.WaitForFinished(3));
        EXPECT_GE(timer->CancelAndWait(&repeating), orx::sOk);
        // Cancelled and waited for: no run starts any more.
        const int runs = repeating.runs();
        // 50 ms is ten periods of 5 ms, long enough for a repeat that survived the cancellation to
        // show in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(repeating.runs(), runs);
    }
    EXPECT_EQ(task.runs(), 1);
    // The pool hands its own context value, 0, through to the task, and the run happens on a
    // thread other than the test's.
    EXPECT_EQ(task.contexts(), (std::vector<std::int32_t>{0}));
    EXPECT_NE(task.thread_ids()[0], gettid());
    EXPECT_EQ(task.refs(), 0u);
    EXPECT_EQ(repeating.refs(), 0u);
}

// Holds the task at a gate that opens about 20 ms later on another thread, while the test thread
// is inside the timer's destruction. finished() is 1 right after reset() only if the destruction
// waited for the run.
TEST_F(OwnPoolTimerTest, DestructionWaitsForARunningFiring)
{
    orx_test::Gate release;
    TestRunnable task([&](std::int32_t) {
        release.Wait();
        return orx::sOk;
    });
    orx::objptr_t<ITimer> timer;
    ASSERT_EQ(Create(&timer), orx::sOk);
    ASSERT_EQ(timer->Set(&task, 0), orx::sOk);
    // The run must have begun before reset(); otherwise the test would not cover a firing in
    // progress.
    ASSERT_TRUE(task.WaitForRuns(1));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.Open();
    });
    timer.reset();
    EXPECT_EQ(task.finished(), 1);
    opener.join();
}

// A firing that waited for its own end would hang, so CancelAndWait has to recognise the calling
// task. It answers sFalse, yet takes the repeating task out of the schedule, which the later
// Cancel and the single run confirm.
TEST_F(OwnPoolTimerTest, ATaskCancelsItselfFromItsOwnFiring)
{
    orx::objptr_t<ITimer> timer;
    ASSERT_EQ(Create(&timer), orx::sOk);
    orx_test::Progress progress;
    // eUnexpected stands for "no answer yet". The value is written on a pool thread and read on
    // the test thread, so both go through progress.
    orx::result_t cancelled = orx::eUnexpected;
    TestRunnable task([&](std::int32_t) {
        const orx::result_t result = timer->CancelAndWait(&task);
        progress.Notify([&] { cancelled = result; });
        return orx::sOk;
    });
    ASSERT_EQ(timer->SetRepeating(&task, 1), orx::sOk);
    ASSERT_TRUE(progress.WaitUntil([&] { return cancelled != orx::eUnexpected; }));
    EXPECT_EQ(progress.Inspect([&] { return cancelled; }), orx::sFalse);
    EXPECT_EQ(timer->Cancel(&task), orx::sFalse);
    timer.reset();
    EXPECT_EQ(task.runs(), 1);
    EXPECT_EQ(task.refs(), 0u);
}

// The timer's last reference goes inside its firing, on a worker of its private pool: the pool
// does not wait for that worker, which leaves it afterwards.
TEST_F(OwnPoolTimerTest, ReleaseInsideAFiringLetsThePrivatePoolGo)
{
    orx::objptr_t<ITimer> timer;
    ASSERT_EQ(Create(&timer), orx::sOk);
    orx_test::Gate released;
    TestRunnable task([&](std::int32_t) {
        timer.reset();
        released.Open();
        return orx::sOk;
    });
    ASSERT_EQ(timer->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(released.Wait());
    // The gate opens before the task returns, and the task is a local of this test, so its end is
    // awaited as well.
    ASSERT_TRUE(task.WaitForFinished(1));
    // The worker has left the pool before the manager's shut-down returns.
    orx::objptr_t<orx::IShutdown> shutdown;
    ASSERT_EQ(threads_.manager()->QueryInterface(orx::IShutdown::interface_id,
                                       reinterpret_cast<void**>(shutdown.Ref())),
              orx::sOk);
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
    // One object above the baseline is allowed while the manager is still held. A timer or private
    // pool left behind would raise the count further.
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_ + 1);
    EXPECT_EQ(task.refs(), 0u);
}

// The same while the thread manager shuts down: it takes no more work, and it waits for the
// private pool's worker, which lets the pool go without waiting for itself.
TEST_F(OwnPoolTimerTest, ReleaseInsideAFiringWhileTheManagerShutsDown)
{
    orx::objptr_t<ITimer> timer;
    ASSERT_EQ(Create(&timer), orx::sOk);
    orx_test::Gate fired;
    TestRunnable probe;
    TestRunnable task([&](std::int32_t) {
        // Has to come before the loop: the test thread calls Shutdown after this gate opens, and
        // the loop ends once that shut-down has begun.
        fired.Open();
        // The manager refuses work once its shut-down, which waits for this thread, has begun.
        while (threads_.manager()->AddTask(&probe) != orx::eInvalidState)
            std::this_thread::yield();
        timer.reset();
        return orx::sOk;
    });
    ASSERT_EQ(timer->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(fired.Wait());
    orx::objptr_t<orx::IShutdown> shutdown;
    ASSERT_EQ(threads_.manager()->QueryInterface(orx::IShutdown::interface_id,
                                       reinterpret_cast<void**>(shutdown.Ref())),
              orx::sOk);
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
    EXPECT_EQ(task.finished(), 1);
    EXPECT_EQ(task.refs(), 0u);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_ + 1);
}

// Without a thread manager the private pool cannot start, and the timer's construction must fail
// as a whole: the pool's error code comes back, no timer is handed out and the reason is traced.
TEST_F(OwnPoolTimerTest, PoolThatCannotStartFailsTheCreation)
{
    locator_.Forget(orx::IThreadManager::service_id);
    orx::objptr_t<ITimer> timer;
    EXPECT_EQ(Create(&timer), orx::eNoInterface);
    EXPECT_FALSE(timer);
    bool traced = false;
    // One matching line is enough. rfind with position 0 tests for a prefix, while the last part
    // may stand anywhere in the text.
    for (const auto& line : tracer_.lines())
        traced |= line.level == 300 &&
                  line.text.rfind("Exception during object construction: SystemException - "
                                  "failed to init ThreadPool1 instance: 0x80000001",
                                  0) == 0 &&
                  line.text.find("timer(317)") != std::string::npos;
    EXPECT_TRUE(traced) << tracer_.joined();
    // Puts the service back so that TearDown finds the locator as SetUp left it.
    locator_.Provide(orx::IThreadManager::service_id, threads_.manager());
}

}  // namespace
