/*
 * Tests a joinable thread record: starting, joining, and letting go of the record from outside or
 * from inside the thread. A probe shared by both sides carries the gates that order their steps
 * and the values to check at the end.
 */
#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "orx_test/gate.h"
#include "orx_test/pthread_failures.h"

namespace {

using orx::Thread;

struct ThreadProbe {
    orx_test::Gate started;
    orx_test::Gate may_end;
    std::atomic<bool> ended{false};
    Thread* record = nullptr;
    // Starts at -1, so that a 0 seen later can come only from the call of Join.
    std::atomic<int> join_on_itself{-1};
    std::atomic<bool> current_inside{false};
};

void ProbeBody(void* context)
{
    auto* probe = static_cast<ThreadProbe*>(context);
    probe->started.Open();
    probe->may_end.Wait();
    probe->ended = true;
}

TEST(FrameworkThread, RunsItsBodyAndIsJoined)
{
    ThreadProbe probe;
    Thread* thread = nullptr;
    ASSERT_EQ(Thread::Start(&ProbeBody, &probe, &thread), 0);
    ASSERT_TRUE(probe.started.Wait());
    EXPECT_FALSE(thread->IsCurrent());
    probe.may_end.Open();
    EXPECT_EQ(thread->Join(), 0);
    EXPECT_TRUE(probe.ended.load());
    // Joined once: a second join has nothing to wait for.
    EXPECT_EQ(thread->Join(), 0);
    thread->JoinAndDestroy();
}

TEST(FrameworkThread, AnOwnerThatLetsGoWaitsForTheThread)
{
    ThreadProbe probe;
    Thread* thread = nullptr;
    ASSERT_EQ(Thread::Start(&ProbeBody, &probe, &thread), 0);
    ASSERT_TRUE(probe.started.Wait());
    probe.may_end.Open();
    thread->JoinAndDestroy();
    // The flag is the body's last step, so finding it set proves that JoinAndDestroy waited.
    EXPECT_TRUE(probe.ended.load());
}

void LetGoOfItself(void* context)
{
    auto* probe = static_cast<ThreadProbe*>(context);
    // Start writes the record pointer into the probe while this thread may already be running. The
    // test opens the gate after Start has returned, so the pointer is valid from here on.
    probe->started.Wait();
    probe->current_inside = probe->record->IsCurrent();
    probe->join_on_itself = probe->record->Join();
    // The owner lets go from inside the thread: the record outlives this call and goes when
    // the body returns.
    probe->record->JoinAndDestroy();
    // The thread's last use of the probe.
    probe->ended = true;
}

TEST(FrameworkThread, TheThreadMayLetGoOfItsOwnRecord)
{
    ThreadProbe probe;
    ASSERT_EQ(Thread::Start(&LetGoOfItself, &probe, &probe.record), 0);
    probe.started.Open();
    // The thread has let go of its own record, so nothing is left to join and the test polls the
    // flag. The probe is on this stack and must not go away before the thread's last use of it.
    const auto deadline = std::chrono::steady_clock::now() + orx_test::kGenerousWait;
    while (!probe.ended.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(probe.ended.load());
    EXPECT_TRUE(probe.current_inside.load());
    EXPECT_EQ(probe.join_on_itself.load(), 0) << "a thread does not wait for itself";
}

TEST(FrameworkThread, AFailedStartGivesTheErrorNumber)
{
    // Makes the next thread creation fail with EAGAIN; Start must return that number, leave the
    // pointer null and never run the body.
    orx_test::FailNextPthreadCreate(EAGAIN);
    ThreadProbe probe;
    Thread* thread = nullptr;
    EXPECT_EQ(Thread::Start(&ProbeBody, &probe, &thread), EAGAIN);
    EXPECT_EQ(thread, nullptr);
    EXPECT_FALSE(probe.started.is_open());
}

}  // namespace
