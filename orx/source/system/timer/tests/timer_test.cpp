/*
 * Tests the timer through its public interface, mostly on a recording pool that runs nothing by
 * itself. A due task goes from the timer's thread to the pool inside a wrapper; the test sees it
 * with WaitForAdded and decides with RunNext when it runs. That makes it possible to hold a firing
 * pending or running while calling Set, Cancel, CancelAndWait or the destructor. Besides result
 * codes, the tests compare trace lines, which carry a level and a tag, and reference counts that
 * must return to zero.
 */
#include "orx/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "orx/generic_object_factory.h"
#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/gate.h"
#include "orx_test/recording_thread_pool.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/test_runnable.h"

namespace {

using orx::IRunnable;
using orx::ITimer;
using orx_test::TestRunnable;

// Upper limit for waiting on the timer thread. The waits return as soon as their condition holds,
// so a slow machine costs time but does not fail a test.
constexpr auto kLong = std::chrono::seconds(30);

// Rebuilds the task number used in the trace lines: the task's address XOR the timer's address, in
// decimal.
std::string TaskId(const IRunnable* task, const ITimer* timer)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(task) ^
                          reinterpret_cast<std::uintptr_t>(timer));
}

// Both factories are static: asking twice gives the same pointer, AddRef and Release return 0
// whatever their order or number, and the module's object count does not move.
TEST(TimerClassSwitch, StaticFactoriesForTheTwoClasses)
{
    const std::int32_t objects = orx::ModuleObjectCount.load();
    for (orx::clsid_t id : {orx::kOwnPoolTimerClassId, orx::kSharedPoolTimerClassId}) {
        orx::IObjectFactory* factory = nullptr;
        ASSERT_EQ(orx::TimerGetObjectFactory(nullptr, id, &factory), orx::sOk);
        ASSERT_NE(factory, nullptr);
        orx::IObjectFactory* again = nullptr;
        ASSERT_EQ(orx::TimerGetObjectFactory(nullptr, id, &again), orx::sOk);
        EXPECT_EQ(again, factory);
        EXPECT_EQ(factory->AddRef(), 0u);
        EXPECT_EQ(factory->Release(), 0u);
        EXPECT_EQ(factory->Release(), 0u);
        void* out = nullptr;
        EXPECT_EQ(factory->QueryInterface(0, &out), orx::sOk);
        EXPECT_EQ(out, factory);
        EXPECT_EQ(factory->QueryInterface(orx::IObjectFactory::interface_id, &out), orx::sOk);
        EXPECT_EQ(out, factory);
        EXPECT_EQ(factory->QueryInterface(ITimer::interface_id, &out), orx::eNoInterface);
        EXPECT_EQ(out, nullptr);
    }
    orx::IObjectFactory* other = nullptr;
    // Filled with a valid factory first, so the next call shows that an unknown class id also
    // clears the output.
    ASSERT_EQ(orx::TimerGetObjectFactory(nullptr, orx::kOwnPoolTimerClassId, &other), orx::sOk);
    EXPECT_EQ(orx::TimerGetObjectFactory(nullptr, 0x1B494082, &other), orx::eNotImplemented);
    EXPECT_EQ(other, nullptr);
    // The class id 0 is not a known one either, so eInvalidArg shows that the null output is
    // checked before the id.
    EXPECT_EQ(orx::TimerGetObjectFactory(nullptr, 0, nullptr), orx::eInvalidArg);
    EXPECT_EQ(orx::ModuleObjectCount.load(), objects);
}

// A timer on a pool that keeps every firing until the test runs it.
class SharedPoolTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services have to be in place before Create, because the timer looks them up while it
        // is constructed.
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        locator_.Provide(orx::IThreadPool::service_id, &pool_);
        objects_before_ = orx::ModuleObjectCount.load();
        ASSERT_EQ(Create(&timer_), orx::sOk);
    }

    void TearDown() override
    {
        // Destroying the timer ends its thread and gives back its references, so the counts below
        // are final. After a test that has already released the timer this does nothing.
        timer_.reset();
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(allocator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(pool_.refs(), 0u);
    }

    // Creates a timer of the class that uses the locator's pool, here pool_, so the test controls
    // each firing.
    orx::result_t Create(orx::objptr_t<ITimer>* out)
    {
        orx::IObjectFactory* factory = nullptr;
        const orx::result_t found =
            orx::TimerGetObjectFactory(nullptr, orx::kSharedPoolTimerClassId, &factory);
        if (orx::Failed(found))
            return found;
        return factory->CreateInstance(&locator_, ITimer::interface_id,
                                       reinterpret_cast<void**>(out->Ref()));
    }

    // Lines at `level` that begin with the timer's tag.
    std::vector<std::string> Lines(std::uint32_t level) const
    {
        std::vector<std::string> found;
        for (const auto& line : tracer_.lines())
            if (line.level == level && line.text.rfind("orx_tim\t", 0) == 0)
                found.push_back(line.text);
        return found;
    }
    // Compares the whole text, tag included, so the number built by Id has to match as well.
    bool Traced(std::uint32_t level, const std::string& text) const
    {
        const auto lines = Lines(level);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // Needs timer_ to be set: after a reset the XOR would yield the bare task address, which no
    // trace line carries.
    std::string Id(const IRunnable* task) const { return TaskId(task, timer_.get()); }

    // Runs what the pool still holds, before the test's tasks go out of scope.
    void DrainPool()
    {
        while (pool_.RunNext()) {
        }
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
    orx_test::RecordingThreadPool pool_;
    orx_test::ScriptableLocator locator_;
    orx::objptr_t<ITimer> timer_;
    std::int32_t objects_before_ = 0;
};

TEST_F(SharedPoolTimerTest, AnswersITimerOnly)
{
    void* out = nullptr;
    ASSERT_EQ(timer_->QueryInterface(0, &out), orx::sOk);
    EXPECT_EQ(out, timer_.get());
    // Gives back the reference that the successful QueryInterface added; the refused query below
    // adds none.
    timer_->Release();
    ASSERT_EQ(timer_->QueryInterface(ITimer::interface_id, &out), orx::sOk);
    EXPECT_EQ(out, timer_.get());
    timer_->Release();
    EXPECT_EQ(timer_->QueryInterface(orx::IThreadPool::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SharedPoolTimerTest, CreationAndDestructionAreTraced)
{
    EXPECT_EQ(Lines(700), (std::vector<std::string>{"orx_tim\tTimer initialized"}));
    timer_.reset();
    const auto lines = tracer_.lines();
    std::vector<std::string> order;
    for (const auto& line : lines)
        order.push_back(std::to_string(line.level) + " " + line.text);
    // Compares the complete trace, not just tagged lines, so an extra message would fail here. The
    // thread's end is traced between the start and the end of the destruction, which shows that
    // the destructor waits for it.
    EXPECT_EQ(order, (std::vector<std::string>{"700 orx_tim\tTimer initialized",
                                               "800 orx_tim\tTimer::~Timer",
                                               "700 orx_tim\tTimer thread finished",
                                               "700 orx_tim\tTimer destroyed"}));
    // A timer released outside its firings waits for the whole pool, exactly once.
    // ReleaseInsideAFiringWaitsOnlyForTheOtherFirings covers the other way.
    EXPECT_EQ(pool_.wait_for_all_calls(), 1);
}

TEST_F(SharedPoolTimerTest, DelayZeroRunsOnceOnThePool)
{
    TestRunnable task;
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    EXPECT_EQ(task.runs(), 0);  // never on the timer thread
    ASSERT_TRUE(pool_.RunNext());
    EXPECT_EQ(task.runs(), 1);
    // Never re-armed: the task has left the schedule.
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
    EXPECT_EQ(pool_.added().size(), 1u);
}

// The pool receives a wrapper, not the task itself. The test takes that wrapper out of the pool
// and runs it by hand with 42 to see the value arrive at the task.
TEST_F(SharedPoolTimerTest, RunPassesTheContextValueOn)
{
    TestRunnable task;
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    IRunnable* wrapper = pool_.added()[0];
    void* out = nullptr;
    // The reference added here keeps the wrapper alive once CancelTask has taken it from the pool;
    // the Release below returns it.
    ASSERT_EQ(wrapper->QueryInterface(IRunnable::interface_id, &out), orx::sOk);
    EXPECT_EQ(out, wrapper);
    ASSERT_EQ(pool_.CancelTask(wrapper), orx::sOk);
    EXPECT_EQ(wrapper->QueryInterface(ITimer::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(wrapper->Run(42), orx::sOk);
    wrapper->Release();
    EXPECT_EQ(task.contexts(), (std::vector<std::int32_t>{42}));
}

TEST_F(SharedPoolTimerTest, RepeatingUntilWithEndZeroIsAOneShot)
{
    TestRunnable task;
    ASSERT_EQ(timer_->SetRepeatingUntil(&task, 20, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // sFalse means the task had left the schedule by the time its firing reached the pool. A
    // repeating task would still be there and give sOk.
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
    DrainPool();
}

TEST_F(SharedPoolTimerTest, RepeatingUntilAnEndShorterThanThePeriodIsAOneShot)
{
    TestRunnable task;
    ASSERT_EQ(timer_->SetRepeatingUntil(&task, 20, 10), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // The end of 10 ms lies before the first due time at 20 ms; the task still runs once and is
    // not re-armed.
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
    DrainPool();
}

// Period 1,000 ms and end 3,500 ms: the deadline is the call + 2,501 ms, so the runs at about
// +1,000 and +2,000 ms are re-armed and the one at +3,000 ms is the last. Each firing is run as
// soon as it is handed to the pool, so none is skipped while an earlier one is still queued.
TEST_F(SharedPoolTimerTest, RepeatingUntilStopsAtItsEnd)
{
    TestRunnable task;
    ASSERT_EQ(timer_->SetRepeatingUntil(&task, 1000, 3500), orx::sOk);
    for (int firing = 1; firing <= 3; ++firing) {
        ASSERT_TRUE(pool_.WaitForAdded(static_cast<std::size_t>(firing), kLong)) << firing;
        ASSERT_TRUE(pool_.RunNext()) << firing;
        EXPECT_EQ(task.runs(), firing);
    }
    // The third firing took the task out of the schedule: there is nothing left to cancel and
    // no fourth firing can come.
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
    EXPECT_EQ(pool_.added().size(), 3u);
    DrainPool();
}

TEST_F(SharedPoolTimerTest, SetMovesAScheduledTask)
{
    TestRunnable task;
    // 3600000 ms is one hour, so this first schedule cannot fire during the test. Had it survived
    // the second Set, Cancel would find it and return sOk.
    ASSERT_EQ(timer_->Set(&task, 3600000), orx::sOk);
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // One entry only: the hour-long schedule is gone.
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
    DrainPool();
}

TEST_F(SharedPoolTimerTest, RepeatingFiringIsSkippedWhileThePreviousRuns)
{
    TestRunnable task;
    ASSERT_EQ(timer_->SetRepeating(&task, 5), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // The first firing is still in the pool: the later due times pass without a new firing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // About twenty due times of 5 ms have passed by now, and the pool still holds a single firing.
    EXPECT_EQ(pool_.added().size(), 1u);
    ASSERT_TRUE(pool_.RunNext());
    // Once the pending firing has run, the next due time is handed over again: skipping firings
    // does not end the repetition.
    EXPECT_TRUE(pool_.WaitForAdded(2, kLong));
    EXPECT_EQ(timer_->Cancel(&task), orx::sOk);
    DrainPool();
}

// A one-shot firing that falls due while the previous one runs is kept and runs right after.
class MissedFiringTest : public SharedPoolTimerTest {
protected:
    void SetUp() override
    {
        // The base class creates timer_, which the calls below need.
        SharedPoolTimerTest::SetUp();
        ASSERT_EQ(timer_->Set(&task_, 0), orx::sOk);
        ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
        ASSERT_EQ(timer_->Set(&task_, 0), orx::sOk);
        // Later due times are handled later: once the marker is in the pool, the second
        // firing of the task has been dealt with.
        ASSERT_EQ(timer_->Set(&marker_, 1), orx::sOk);
        ASSERT_TRUE(pool_.WaitForAdded(2, kLong));
        // Two, not three: the first firing of task_ and the marker. The second firing of task_ is
        // kept by the timer until the first one ends.
        ASSERT_EQ(pool_.added().size(), 2u);
    }

    TestRunnable task_;
    TestRunnable marker_;
};

TEST_F(MissedFiringTest, RunsOnceMoreAfterTheRunningOne)
{
    ASSERT_TRUE(pool_.RunNext());
    EXPECT_EQ(task_.runs(), 1);
    // The missed firing is added at the end of the first run, behind the marker, as the third
    // entry.
    ASSERT_EQ(pool_.added().size(), 3u);
    EXPECT_TRUE(Traced(800, "orx_tim\tAdd missed timer task to threadpool (" + Id(&task_) + ")"));
    // With this pool the wait also runs what is queued: the marker, then the missed firing of
    // task_.
    pool_.WaitForAllTasks();
    EXPECT_EQ(task_.runs(), 2);
    EXPECT_EQ(marker_.runs(), 1);
}

TEST_F(MissedFiringTest, CancelLeavesTheMissedFiring)
{
    // Cancel looks at the schedule alone, and both one-shots have left it. So it returns sFalse
    // and the pending and the missed firing still run, two in total.
    EXPECT_EQ(timer_->Cancel(&task_), orx::sFalse);
    pool_.WaitForAllTasks();
    EXPECT_EQ(task_.runs(), 2);
}

TEST_F(MissedFiringTest, CancelAndWaitDropsItAndWithdrawsThePendingFiring)
{
    // Returns sOk although task_ is no longer scheduled, because its pending firing could be
    // withdrawn from the pool. The missed one is dropped too, so the task never runs.
    EXPECT_EQ(timer_->CancelAndWait(&task_), orx::sOk);
    EXPECT_TRUE(Traced(800, "orx_tim\tCancel running task (" + Id(&task_) + ")"));
    EXPECT_TRUE(Traced(700, "orx_tim\tCancel task in threadpool"));
    pool_.WaitForAllTasks();
    EXPECT_EQ(task_.runs(), 0);
    EXPECT_EQ(marker_.runs(), 1);
}

TEST_F(SharedPoolTimerTest, CancelAndWaitWaitsForARunningFiring)
{
    orx_test::Gate release;
    TestRunnable task([&](std::int32_t) {
        release.Wait();
        return orx::sOk;
    });
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // A second thread runs the firing, since it blocks on the gate and the test thread has to open
    // that gate.
    std::thread worker([&] { pool_.RunNext(); });
    ASSERT_TRUE(task.WaitForRuns(1));
    // launch::async forces a thread of its own; a deferred call would not start until get() and
    // wait_for would not report a timeout.
    auto cancel = std::async(std::launch::async, [&] { return timer_->CancelAndWait(&task); });
    // A correct timer cannot return before the run ends.
    EXPECT_EQ(cancel.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.Open();
    // sFalse: the one-shot had left the schedule and its firing was already running, so nothing
    // was cancelled, just waited for.
    EXPECT_EQ(cancel.get(), orx::sFalse);
    EXPECT_EQ(task.finished(), 1);
    worker.join();
    EXPECT_EQ(pool_.wait_calls(), 1);
}

TEST_F(SharedPoolTimerTest, CancelAndWaitOfATaskNotInThePool)
{
    TestRunnable task;
    ASSERT_EQ(timer_->SetRepeating(&task, 3600000), orx::sOk);
    EXPECT_EQ(timer_->CancelAndWait(&task), orx::sOk);
    // With the first run an hour away no firing exists, so removing the entry is enough and the
    // pool is not asked.
    EXPECT_EQ(pool_.cancel_calls(), 0);
    EXPECT_EQ(timer_->CancelAndWait(&task), orx::sFalse);
}

TEST_F(SharedPoolTimerTest, CancelSaysWhetherTheTaskWasScheduled)
{
    TestRunnable task;
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
    // Nothing has been scheduled yet, so both counts in the message are 0.
    EXPECT_EQ(Lines(700), (std::vector<std::string>{
                              "orx_tim\tTimer initialized",
                              "orx_tim\tCancel:(" + Id(&task) + ")",
                              "orx_tim\tCancel: task not found count:0,0",
                          }));
    TestRunnable other;
    ASSERT_EQ(timer_->SetRepeating(&task, 3600000), orx::sOk);
    ASSERT_EQ(timer_->SetRepeating(&other, 3600000), orx::sOk);
    EXPECT_EQ(timer_->Cancel(&task), orx::sOk);
    // The schedule's reference is gone when Cancel returns, so the caller may destroy the task if
    // no firing holds it.
    EXPECT_EQ(task.refs(), 0u);
    // Two tasks were scheduled and one removed, hence 1,1. This is the one line at level 800 so
    // far: neither the scheduling calls nor the cancel that found nothing write there.
    EXPECT_EQ(Lines(800), (std::vector<std::string>{"orx_tim\tWakeup thread count:1,1"}));
    EXPECT_EQ(timer_->Cancel(&other), orx::sOk);
}

TEST_F(SharedPoolTimerTest, NullTaskIsRefusedEverywhere)
{
    EXPECT_EQ(timer_->Set(nullptr, 0), orx::eInvalidArg);
    EXPECT_EQ(timer_->SetRepeating(nullptr, 10), orx::eInvalidArg);
    EXPECT_EQ(timer_->SetRepeatingUntil(nullptr, 10, 100), orx::eInvalidArg);
    EXPECT_EQ(timer_->Cancel(nullptr), orx::eInvalidArg);
    EXPECT_EQ(timer_->CancelAndWait(nullptr), orx::eInvalidArg);
    // Leaves the timer thread time to hand over a task that was wrongly accepted with delay 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(pool_.added().empty());
}

TEST_F(SharedPoolTimerTest, RepeatingWithoutAPeriodIsRefused)
{
    TestRunnable task;
    EXPECT_EQ(timer_->SetRepeating(&task, 0), orx::eInvalidArg);
    EXPECT_EQ(timer_->SetRepeatingUntil(&task, 0, 100), orx::eInvalidArg);
    EXPECT_EQ(task.refs(), 0u);
    // Period 0 is accepted when the end is 0 as well, because that combination is a one-shot
    // without delay, like Set(&task, 0).
    EXPECT_EQ(timer_->SetRepeatingUntil(&task, 0, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    DrainPool();
}

TEST_F(SharedPoolTimerTest, SchedulingWithoutMemory)
{
    TestRunnable task;
    allocator_.FailAllAllocs();
    // The failed allocation comes back as a result code and no exception crosses the interface.
    // The checks below show that neither a reference nor an entry was left.
    EXPECT_EQ(timer_->Set(&task, 10), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    EXPECT_EQ(task.refs(), 0u);
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
}

TEST_F(SharedPoolTimerTest, RefusedFiringIsTracedAndDropped)
{
    TestRunnable task;
    pool_.RefuseTasks(orx::eInsufficientResources);
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    // The pool counts refused tasks as added too, which is why the test can wait for the attempt.
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // The trace line is written after the pool has refused, on the timer's thread, so it has to be
    // polled for.
    ASSERT_TRUE(orx_test::PollUntil([&] { return !Lines(300).empty(); }));
    // The error is printed as a signed decimal: -2147483540 is 0x8000006C.
    EXPECT_EQ(Lines(300), (std::vector<std::string>{"orx_tim\tCannot start timer task (" +
                                                    Id(&task) + "): err=-2147483540"}));
    pool_.RefuseTasks(orx::sOk);
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(2, kLong));
    // Two attempts, one task held. A refused firing must not count as pending either, or this
    // second one would have been kept back as missed.
    EXPECT_EQ(pool_.queued(), 1u);
    DrainPool();
}

TEST_F(SharedPoolTimerTest, TaskThatThrowsLeavesTheTimerWorking)
{
    TestRunnable task([](std::int32_t) -> orx::result_t { throw std::runtime_error("task"); });
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    ASSERT_TRUE(pool_.RunNext());
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    // The second firing reaches the pool only if the first counts as ended despite its exception.
    // Otherwise it would be kept as missed and this wait would run out.
    ASSERT_TRUE(pool_.WaitForAdded(2, kLong));
    ASSERT_TRUE(pool_.RunNext());
    EXPECT_EQ(task.runs(), 2);
}

// Running out of memory while a firing is started loses that firing only.
TEST_F(SharedPoolTimerTest, ThreadSurvivesAFiringWithoutMemory)
{
    TestRunnable task;
    pool_.FailAdds(orx_test::RecordingThreadPool::AddFailure::kBadAlloc);
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // Switched back before the second Set, so the failure hits the first firing alone.
    pool_.FailAdds(orx_test::RecordingThreadPool::AddFailure::kNone);
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(2, kLong));
    // No polling is needed: the same thread traced the first failure before it handed over the
    // second firing. The exception's text follows the message without a separator.
    EXPECT_EQ(Lines(300),
              (std::vector<std::string>{"orx_tim\tTimer thread exceptionstd::bad_alloc"}));
    ASSERT_TRUE(pool_.RunNext());
    EXPECT_EQ(task.runs(), 1);
}

// A timer thread that ended on a failure makes every later scheduling call fail, instead of
// accepting tasks that would never fire.
TEST_F(SharedPoolTimerTest, DeadThreadIsReportedToSchedulingCalls)
{
    TestRunnable task;
    pool_.FailAdds(orx_test::RecordingThreadPool::AddFailure::kRuntimeError);
    ASSERT_EQ(timer_->Set(&task, 0), orx::sOk);
    // The calls below are refused once the thread has ended, so the test first waits for its last
    // message.
    ASSERT_TRUE(orx_test::PollUntil([&] { return Traced(700, "orx_tim\tTimer thread finished"); }));
    EXPECT_TRUE(Traced(300, "orx_tim\tTimer thread exceptionrecording pool failure"));
    // The pool accepts tasks again, so the refusals that follow come from the finished thread and
    // not from the pool.
    pool_.FailAdds(orx_test::RecordingThreadPool::AddFailure::kNone);
    EXPECT_EQ(timer_->Set(&task, 0), orx::eInvalidState);
    EXPECT_EQ(timer_->SetRepeating(&task, 10), orx::eInvalidState);
    EXPECT_EQ(timer_->SetRepeatingUntil(&task, 10, 100), orx::eInvalidState);
    EXPECT_TRUE(Traced(300, "orx_tim\tCannot schedule timer task (" + Id(&task) +
                                "): timer thread finished"));
    // Neither the lost firing nor the three refused calls keep a reference to the task.
    EXPECT_EQ(task.refs(), 0u);
}

TEST_F(SharedPoolTimerTest, DestructionRunsFiringsInThePoolAndDropsTheSchedule)
{
    TestRunnable fired;
    TestRunnable waiting;
    ASSERT_EQ(timer_->Set(&fired, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    ASSERT_EQ(timer_->SetRepeating(&waiting, 3600000), orx::sOk);
    // Destruction waits for the pool, which runs the firing already handed over. The repeating
    // task, an hour from its first run, is dropped from the schedule and its reference given back.
    timer_.reset();
    EXPECT_EQ(fired.runs(), 1);
    EXPECT_EQ(waiting.runs(), 0);
    EXPECT_EQ(waiting.refs(), 0u);
}

// A task that cancels itself from its own firing: the firing cannot wait for itself.
TEST_F(SharedPoolTimerTest, CancelAndWaitFromTheTasksOwnFiringReturnsAtOnce)
{
    orx::result_t cancelled = orx::eUnexpected;
    TestRunnable task([&](std::int32_t) {
        cancelled = timer_->CancelAndWait(&task);
        return orx::sOk;
    });
    ASSERT_EQ(timer_->SetRepeating(&task, 1), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    // Runs the firing on the test thread, so cancelled can be a plain variable.
    ASSERT_TRUE(pool_.RunNext());
    // sFalse although the task repeats: the call comes from the firing it would have to wait for.
    // The entry is removed all the same, and the pool is never asked to wait.
    EXPECT_EQ(cancelled, orx::sFalse);
    EXPECT_EQ(pool_.wait_calls(), 0);
    // Removed from the schedule as well: nothing is left to cancel.
    EXPECT_EQ(timer_->Cancel(&task), orx::sFalse);
    EXPECT_EQ(task.refs(), 0u);
}

// The last reference released inside a firing: the timer waits for the other firing that runs,
// not for the one that released it, and that one reports nothing to the timer that went.
TEST_F(SharedPoolTimerTest, ReleaseInsideAFiringWaitsOnlyForTheOtherFirings)
{
    orx_test::Gate entered, release;
    TestRunnable blocking([&](std::int32_t) {
        entered.Open();
        release.Wait();
        return orx::sOk;
    });
    std::atomic<bool> released{false};
    TestRunnable releasing([&](std::int32_t) {
        // Destroys the timer on a pool thread while both firings are in progress; timer_ is empty
        // afterwards and TearDown has nothing left to release.
        timer_.reset();
        released = true;
        return orx::sOk;
    });
    // Added first, so the first RunNext takes this one. The wait for entered below makes sure it
    // has been taken before the second thread asks the pool for work.
    ASSERT_EQ(timer_->Set(&blocking, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(1, kLong));
    ASSERT_EQ(timer_->Set(&releasing, 0), orx::sOk);
    ASSERT_TRUE(pool_.WaitForAdded(2, kLong));
    std::thread first([&] { pool_.RunNext(); });
    ASSERT_TRUE(entered.Wait());
    std::thread second([&] { pool_.RunNext(); });
    // The releasing firing waits for the blocking one, and for nothing else.
    EXPECT_TRUE(orx_test::PollUntil([&] { return pool_.wait_calls() == 1; }));
    // The release is still blocked, since the blocking firing has not ended.
    EXPECT_FALSE(released.load());
    release.Open();
    first.join();
    second.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(blocking.finished(), 1);
    EXPECT_EQ(releasing.finished(), 1);
    // Waiting for the whole pool would include the releasing firing itself and never end.
    EXPECT_EQ(pool_.wait_for_all_calls(), 0);
}

TEST_F(SharedPoolTimerTest, MissingPoolFailsTheCreation)
{
    locator_.Forget(orx::IThreadPool::service_id);
    orx::objptr_t<ITimer> timer;
    // The lookup of the pool fails inside the constructor: its error is returned, the output stays
    // empty and an exception line is traced. The fixture's own timer_ is not affected.
    EXPECT_EQ(Create(&timer), orx::eNoInterface);
    EXPECT_FALSE(timer);
    bool traced = false;
    for (const auto& line : tracer_.lines())
        traced |= line.level == 300 && line.text.rfind("Exception during object construction: "
                                                       "GetInterfaceException",
                                                       0) == 0;
    EXPECT_TRUE(traced);
}

// The allocator is needed before construction starts, so its absence is returned without the trace
// line that a failing constructor writes, even though a tracer is available.
TEST_F(SharedPoolTimerTest, MissingAllocatorIsReturnedUntraced)
{
    orx_test::ScriptableLocator bare;
    bare.Provide(orx::ITracer::service_id, &tracer_);
    orx::IObjectFactory* factory = nullptr;
    ASSERT_EQ(orx::TimerGetObjectFactory(nullptr, orx::kSharedPoolTimerClassId, &factory),
              orx::sOk);
    // Serves as a mark: this failure leaves the output as it was, unlike a refused QueryInterface,
    // which sets it to null.
    void* out = &bare;
    const std::size_t lines = tracer_.lines().size();
    EXPECT_EQ(factory->CreateInstance(&bare, ITimer::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, &bare);
    EXPECT_EQ(tracer_.lines().size(), lines);
}

}  // namespace
