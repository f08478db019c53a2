/*
 * Checks who ends what when a thread and its owning handle part: the task must be destroyed once,
 * and the pthread either joined or detached, whichever side finishes first. Tests start a task
 * that lives on their own stack, fix the order of events with gates and compare counts of pthread
 * calls before and after. Because of those stack objects, a test must see a started thread end
 * before it returns. Failures of pthread calls and of malloc are injected to reach the error
 * paths.
 */
#include "oem/helpers/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <stdexcept>

#include "orx/exception.h"
#include "orx_test/gate.h"
#include "orx_test/heap_failures.h"
#include "orx_test/process_state.h"
#include "orx_test/pthread_failures.h"

namespace {

using orx_test::FailPthreadCall;
using orx_test::PthreadCall;
using orx_test::PthreadCallCount;

// A task on the test's stack: Destroy only counts. It may wait for a gate before returning and
// may throw instead of returning.
class CountingTask final : public qd_sdk::Thread::Task {
public:
    explicit CountingTask(const orx_test::Gate* release = nullptr, bool throws = false)
        : release_(release), throws_(throws)
    {
    }

    // Counts the run and stores the handle before opening `started`, so a test that has waited for
    // that gate can read both. The throw comes after the wait, and the returned 7 is not looked at
    // by these tests.
    std::int32_t Run() override
    {
        ++runs;
        handle = pthread_self();
        started.Open();
        if (release_)
            release_->Wait();
        if (throws_)
            throw std::runtime_error("task failed");
        return 7;
    }
    void Destroy() noexcept override { ++destroys; }

    // Atomic because the started thread writes the counters while the test's thread reads them.
    std::atomic<int> runs{0};
    std::atomic<int> destroys{0};
    // The thread that runs the task, set before `started` opens.
    pthread_t handle{};
    orx_test::Gate started;

private:
    const orx_test::Gate* release_;
    const bool throws_;
};

class ThreadTest : public testing::Test {
protected:
    // The thread started by the test has run to its end.
    void WaitForThreadEnd() { orx_test::WaitUntilOnlyThreads(threads_before_); }

    // Taken when the fixture is built, before the test starts a thread; WaitForThreadEnd compares
    // against it.
    const std::set<int> threads_before_ = orx_test::ThreadIds();
};

TEST_F(ThreadTest, TaskThatReturnsAtOnceLeavesTheRecordToTheOwner)
{
    CountingTask task;
    // The call counts run on from test to test, so only the difference from this value means
    // anything.
    const int detaches = PthreadCallCount(PthreadCall::Detach);
    {
        qd_sdk::Thread thread;
        ASSERT_EQ(thread.Start(&task), orx::sOk);
        // Lets the thread finish while the handle is still in scope, which fixes the order: thread
        // first, owner second.
        WaitForThreadEnd();
        EXPECT_EQ(task.destroys, 1);
    }
    EXPECT_EQ(task.runs, 1);
    EXPECT_EQ(task.destroys, 1);
    // Never joined: the owner detached it before letting go.
    EXPECT_EQ(PthreadCallCount(PthreadCall::Detach), detaches + 1);
    EXPECT_TRUE(orx_test::NoLeaksSoFar());
}

TEST_F(ThreadTest, OwnerGoneFirstLeavesTheRecordToTheThread)
{
    orx_test::Gate release;
    CountingTask task(&release);
    const int detaches = PthreadCallCount(PthreadCall::Detach);
    {
        qd_sdk::Thread thread;
        ASSERT_EQ(thread.Start(&task), orx::sOk);
        ASSERT_TRUE(task.started.Wait());
    }
    // The gate is still closed here, so reaching this line shows that the handle's destructor
    // detaches and does not wait for the task.
    EXPECT_EQ(PthreadCallCount(PthreadCall::Detach), detaches + 1);
    EXPECT_EQ(task.destroys, 0);
    release.Open();
    WaitForThreadEnd();
    EXPECT_EQ(task.destroys, 1);
    EXPECT_TRUE(orx_test::NoLeaksSoFar());
}

TEST_F(ThreadTest, JoinedThreadIsNotDetachedAndJoinIsOnce)
{
    CountingTask task;
    const int detaches = PthreadCallCount(PthreadCall::Detach);
    const int joins = PthreadCallCount(PthreadCall::Join);
    {
        qd_sdk::Thread thread;
        ASSERT_EQ(thread.Start(&task), orx::sOk);
        thread.Join();
        EXPECT_EQ(task.runs, 1);
        EXPECT_EQ(task.destroys, 1);
        // Makes no second pthread_join call. The counts are compared after the scope so that they
        // cover the destructor as well, which must not detach a joined thread.
        thread.Join();
    }
    EXPECT_EQ(PthreadCallCount(PthreadCall::Join), joins + 1);
    EXPECT_EQ(PthreadCallCount(PthreadCall::Detach), detaches);
    EXPECT_TRUE(orx_test::NoLeaksSoFar());
}

TEST_F(ThreadTest, JoinWithoutAThreadReturnsAtOnce)
{
    const int joins = PthreadCallCount(PthreadCall::Join);
    qd_sdk::Thread thread;
    thread.Join();
    EXPECT_EQ(PthreadCallCount(PthreadCall::Join), joins);
}

TEST_F(ThreadTest, FailedJoinThrowsAndCountsAsJoined)
{
    orx_test::Gate release;
    CountingTask task(&release);
    qd_sdk::Thread thread;
    ASSERT_EQ(thread.Start(&task), orx::sOk);
    // The injected EINVAL is expected to come out as eInvalidArg in the exception.
    FailPthreadCall(PthreadCall::Join, EINVAL);
    try {
        thread.Join();
        ADD_FAILURE() << "no exception";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_STREQ(e.GetFile(), "thread");
        EXPECT_EQ(e.GetLine(), 10);
        EXPECT_EQ(e.GetResult(), orx::eInvalidArg);
    }
    // Counted after the failed attempt, so the check below is only about the second Join.
    const int joins = PthreadCallCount(PthreadCall::Join);
    thread.Join();
    EXPECT_EQ(PthreadCallCount(PthreadCall::Join), joins);
    // The real thread was never joined: the test joins it, so that it ends before the task on
    // this stack goes and leaves no thread behind.
    ASSERT_TRUE(task.started.Wait());
    release.Open();
    // The handle can be read because `started` has opened, and `release` is opened first because
    // the task would otherwise never return. The wrapper already treats the thread as joined, so
    // this is the one real join.
    EXPECT_EQ(pthread_join(task.handle, nullptr), 0);
}

struct StartFailure {
    const char* name;
    // A plain function pointer, so the lambdas in the table below cannot capture anything.
    void (*inject)();
    orx::result_t result;
};

// Found by GoogleTest through argument lookup, so a failing case is shown by name and not as raw
// bytes.
void PrintTo(const StartFailure& failure, std::ostream* os) { *os << failure.name; }

class ThreadStartFailureTest : public testing::TestWithParam<StartFailure> {};

// A start that fails destroys the task exactly once, runs nothing and keeps nothing.
TEST_P(ThreadStartFailureTest, DestroysTheTaskOnceAndReturnsTheCode)
{
    const std::set<int> threads_before = orx_test::ThreadIds();
    CountingTask task;
    qd_sdk::Thread thread;
    // Set immediately before Start: an allocation in between could use up the injected malloc
    // failure.
    GetParam().inject();
    EXPECT_EQ(thread.Start(&task), GetParam().result);
    EXPECT_EQ(task.destroys, 1);
    EXPECT_EQ(task.runs, 0);
    EXPECT_EQ(orx_test::ThreadIds(), threads_before);
    EXPECT_TRUE(orx_test::NoLeaksSoFar());

    // The handle holds nothing: it can start a thread afterwards.
    CountingTask next;
    // Succeeds only if the injected failure was used up by the first Start and that start left
    // nothing in the handle.
    ASSERT_EQ(thread.Start(&next), orx::sOk);
    thread.Join();
    EXPECT_EQ(next.runs, 1);
}

// EAGAIN from thread creation maps to eInsufficientResources, while ENOMEM and a failed malloc
// both map to eOutOfMemory. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Causes, ThreadStartFailureTest,
    testing::Values(
        StartFailure{"ThreadCreation", [] { FailPthreadCall(PthreadCall::Create, EAGAIN); },
                     orx::eInsufficientResources},
        StartFailure{"ConditionVariable", [] { FailPthreadCall(PthreadCall::CondInit, ENOMEM); },
                     orx::eOutOfMemory},
        StartFailure{"RecordAllocation", [] { orx_test::FailNextMalloc(); }, orx::eOutOfMemory}),
    [](const testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

TEST_F(ThreadTest, SecondStartOnAHeldHandleIsRefused)
{
    orx_test::Gate release;
    CountingTask first(&release);
    CountingTask second;
    qd_sdk::Thread thread;
    ASSERT_EQ(thread.Start(&first), orx::sOk);
    EXPECT_EQ(thread.Start(&second), orx::eInvalidState);
    // Even a refused start takes over the task and destroys it, so the caller must not destroy it
    // again.
    EXPECT_EQ(second.destroys, 1);
    EXPECT_EQ(second.runs, 0);
    release.Open();
    thread.Join();
    EXPECT_EQ(first.runs, 1);
}

TEST_F(ThreadTest, NullTaskIsRefused)
{
    qd_sdk::Thread thread;
    EXPECT_EQ(thread.Start(nullptr), orx::eInvalidArg);
}

// An exception from the task ends neither the thread abruptly nor the process.
TEST_F(ThreadTest, ThrowingTaskIsStillDestroyed)
{
    CountingTask task(nullptr, true);
    qd_sdk::Thread thread;
    ASSERT_EQ(thread.Start(&task), orx::sOk);
    thread.Join();
    EXPECT_EQ(task.runs, 1);
    EXPECT_EQ(task.destroys, 1);
}

}  // namespace
