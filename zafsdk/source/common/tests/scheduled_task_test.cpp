// The scheduled task over a recording timer (what it asks of the timer and when) and over the
// framework's own timer (runs repeat, and none runs after Stop has returned).
#include "zafsdk/source/common/scheduled_task.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "oem/helpers/root_service_locator.h"
#include "orx/exception.h"
#include "orx/object_root.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/test_runnable.h"

namespace {

using zafsdk::ScheduledTask;

// Records every call with its task; SetRepeating and CancelAndWait answer as scripted.
class RecordingTimer final : public orx::ITimer {
public:
    // Plain counters that delete nothing: the timer is a member of the fixture, and `refs` shows
    // whether the code under test has let go of what it took.
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        // Id 0 is answered like the timer's own id; for others the pointer is nulled and no
        // reference is added.
        if (iid != 0 && iid != orx::ITimer::interface_id) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        *out = static_cast<orx::ITimer*>(this);
        return orx::sOk;
    }
    // The operations that a ScheduledTask has no use for refuse and record nothing.
    orx::result_t Set(orx::IRunnable*, orx::duration_t) override { return orx::eNotImplemented; }
    orx::result_t SetRepeating(orx::IRunnable* task, orx::duration_t period) override
    {
        // The period is part of the recorded text, so comparing one list checks both the order of
        // the calls and their periods.
        calls.push_back("SetRepeating " + std::to_string(period));
        tasks.push_back(task);
        return repeating_result;
    }
    orx::result_t SetRepeatingUntil(orx::IRunnable*, orx::duration_t, orx::duration_t) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t Cancel(orx::IRunnable*) override { return orx::eNotImplemented; }
    orx::result_t CancelAndWait(orx::IRunnable* task) override
    {
        calls.push_back("CancelAndWait");
        tasks.push_back(task);
        return cancel_result;
    }

    std::uint32_t refs = 0;
    std::vector<std::string> calls;
    std::vector<orx::IRunnable*> tasks;
    // Both answers are success until a test scripts a refusal.
    orx::result_t repeating_result = orx::sOk;
    orx::result_t cancel_result = orx::sOk;
};

// The locator knows the tracer from the start but the timer only after ProvideTimer, so a test can
// leave the timer out. The scheduled tasks are locals of the test bodies, so they are destroyed
// before these members, which they refer to.
class ScheduledTaskTest : public testing::Test {
protected:
    ScheduledTaskTest()
    {
        locator.Provide(orx::ITracer::interface_id, &tracer);
    }
    void ProvideTimer() { locator.Provide(orx::ITimer::interface_id, &timer); }
    // Each comparison adds 1 or 0, which gives the number of lookups of the timer among all
    // requests.
    std::size_t TimerRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : locator.requests())
            count += request.first == orx::ITimer::interface_id;
        return count;
    }

    orx_test::CapturingTracer tracer;
    RecordingTimer timer;
    orx_test::ScriptableLocator locator;
    orx_test::TestRunnable first;
    orx_test::TestRunnable second;
};

// Stop runs three times here, the last time from the destructor, and must not look up the timer in
// any of them.
TEST_F(ScheduledTaskTest, StopWithNothingScheduledNeedsNoTimer)
{
    {
        ScheduledTask task(&locator);
        task.Stop();
        task.Stop();
    }
    EXPECT_EQ(TimerRequests(), 0u);
    EXPECT_TRUE(tracer.lines().empty());
}

// Of the three operations only Start and the first Stop reach the timer; the second Stop finds no
// task, hence two calls and two requests.
TEST_F(ScheduledTaskTest, StartAndStopHoldTheTaskWhileScheduled)
{
    ProvideTimer();
    ScheduledTask task(&locator);
    task.Start(&first, 60000);
    EXPECT_EQ(first.refs(), 1u);
    task.Stop();
    task.Stop();
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"SetRepeating 60000", "CancelAndWait"}));
    EXPECT_EQ(timer.tasks, (std::vector<orx::IRunnable*>{&first, &first}));
    // The timer is asked for anew by each operation and let go again.
    EXPECT_EQ(TimerRequests(), 2u);
    EXPECT_EQ(timer.refs, 0u);
}

// The second Start drops the reference to the first task without cancelling it: two schedules
// stand against one cancellation, which names the second task.
TEST_F(ScheduledTaskTest, StartWithoutStopLeavesTheReplacedTaskScheduled)
{
    ProvideTimer();
    ScheduledTask task(&locator);
    task.Start(&first, 1000);
    task.Start(&second, 2000);
    EXPECT_EQ(first.refs(), 0u);
    task.Stop();
    EXPECT_EQ(timer.calls,
              (std::vector<std::string>{"SetRepeating 1000", "SetRepeating 2000", "CancelAndWait"}));
    EXPECT_EQ(timer.tasks.back(), &second);
}

// A refusal must not lose the task: after a refused cancel the timer may still run it, and the
// kept reference is what allows another Stop.
TEST_F(ScheduledTaskTest, RefusalsThrowWithTheTimersResultAndKeepTheTask)
{
    ProvideTimer();
    ScheduledTask task(&locator);
    timer.repeating_result = orx::eInvalidArg;
    try {
        task.Start(&first, 10);
        FAIL() << "a refused schedule must throw";
    } catch (const orx::CheckResultFailedException& failure) {
        EXPECT_EQ(failure.GetResult(), orx::eInvalidArg);
    }
    EXPECT_EQ(task.task(), &first);
    timer.cancel_result = orx::eUnexpected;
    try {
        task.Stop();
        FAIL() << "a refused cancel must throw";
    } catch (const orx::CheckResultFailedException& failure) {
        EXPECT_EQ(failure.GetResult(), orx::eUnexpected);
    }
    EXPECT_EQ(task.task(), &first);
    // Lets the Stop in the destructor succeed.
    timer.cancel_result = orx::sOk;
}

// The timer is never provided, so three attempts fail. Start and Stop throw to their caller and
// trace nothing; the destructor cannot throw, so its failure becomes the one traced line.
TEST_F(ScheduledTaskTest, AMissingTimerFailsAndTheDestructorTracesIt)
{
    {
        ScheduledTask task(&locator);
        try {
            task.Start(&first, 10);
            FAIL() << "a missing timer must throw";
        } catch (const orx::GetInterfaceException& failure) {
            EXPECT_EQ(failure.GetIid(), 0xCCD50778u);
            EXPECT_EQ(failure.GetResult(), orx::eNoInterface);
            EXPECT_STREQ(failure.GetFile(), "zafsdk/source/common/scheduled_task");
            EXPECT_EQ(failure.GetLine(), 33);
        }
        // Each operation's failure carries its own line.
        try {
            // The failed Start has kept the task, which is why this Stop asks for the timer
            // instead of returning at once.
            task.Stop();
            FAIL() << "a missing timer must throw";
        } catch (const orx::GetInterfaceException& failure) {
            EXPECT_EQ(failure.GetIid(), 0xCCD50778u);
            EXPECT_EQ(failure.GetLine(), 39);
        }
        EXPECT_TRUE(tracer.lines().empty());
    }
    const auto lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    EXPECT_EQ(lines[0].text.rfind("Error shutting down scheduled task: ", 0), 0u) << lines[0].text;
    // The text must name the interface in lower-case hexadecimal; the search leaves out the first
    // digit of CCD50778.
    EXPECT_NE(lines[0].text.find("cd50778"), std::string::npos) << lines[0].text;
    // The destructor released what it held.
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(tracer.refs(), 0u);
}

TEST(ScheduledTaskOnTheFrameworkTimer, RunsRepeatAndNoneFollowsStop)
{
    oem::helpers::ServicesModule services;
    services.Load(nullptr, orx::string_t(QD_SERVICE_MODULE));
    // Declared outside the block, so that it outlives the scheduled task and can be checked after
    // the destructor.
    orx_test::TestRunnable work;
    {
        ScheduledTask task(services.locator());
        task.Start(&work, 5);
        // Waiting for three runs proves the repetition; a single one would also come from a timer
        // that fires once.
        ASSERT_TRUE(work.WaitForRuns(3));
        task.Stop();
        // Read after Stop has returned, so a run still in progress would show as a difference
        // between the two counts.
        const int runs = work.runs();
        EXPECT_EQ(work.finished(), runs);
        EXPECT_EQ(work.refs(), 0u);
        // Started again, it runs again; the destructor stops it.
        task.Start(&work, 5);
        // One more than the runs counted before the restart, so the earlier ones cannot satisfy
        // the wait.
        ASSERT_TRUE(work.WaitForRuns(runs + 1));
    }
    EXPECT_EQ(work.refs(), 0u);
    EXPECT_EQ(work.finished(), work.runs());
    // Comes after the block, so that the scheduled task has let go of the locator before the
    // services end.
    services.Release();
}

}  // namespace
