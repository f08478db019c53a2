/*
 * Checks the thread manager through the module's export: which settings and runnables it accepts,
 * on which thread a runnable runs, when an idle thread is used again or ends, and what shutdown
 * leaves behind. Tests start the manager with the fixture's StartManager and hand it TestRunnable
 * objects through AddTask. A closed Gate keeps a runnable inside its body, which keeps its thread
 * busy until the test opens the gate. Thread ids recorded by the runnables then tell a reused
 * thread from a new one, and `ends_` tells whether a thread is over.
 */
#include "thread_manager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "orx/ithread_pool2.h"
#include "orx/module_object_count.h"
#include "orx_test/gate.h"
#include "orx_test/pthread_failures.h"
#include "orx_test/test_runnable.h"
#include "thread_test_fixture.h"
#include "thread_watch.h"

namespace orx_test {
namespace {

using orx::IObject;
using orx::result_t;

// Adds the tracking of thread ends to the shared fixture. The bodies made here keep `this` and the
// address of the gate, so both must outlive each run.
class ThreadManagerTest : public ThreadComponentsTest {
protected:
    // A runnable that reports the end of its thread and then waits for `gate`.
    TestRunnable::Body WatchedUntil(const Gate& gate)
    {
        // The watch is set before the wait, so a thread released by the gate is already being
        // tracked when it ends.
        return [this, &gate](std::int32_t) {
            ends_.Watch();
            EXPECT_TRUE(gate.Wait());
            return orx::sOk;
        };
    }

    // Once the item of a finished run has gone, its thread has parked itself as idle.
    static bool OnlyTheManagerIsAlive()
    {
        // The one object left is the manager. The count is polled because a runnable reports its
        // finish from inside the run, while the thread still has its item to drop.
        return Eventually([] { return orx::ModuleObjectCount.load() == 1; });
    }

    ThreadEnds ends_;
};

TEST_F(ThreadManagerTest, AnswersItsInterfacesThroughTheModuleExport)
{
    orx::objptr_t<IObject> primary;
    ASSERT_EQ(CreateThroughModule(&locator_, kThreadManagerClass, &primary, 0), orx::sOk);
    // These ids share one pointer, the one that serves as the object's identity.
    for (orx::iid_t iid : {orx::iid_t{0}, orx::iid_t{0x58FA01BF}, orx::iid_t{0x7E948C48}}) {
        orx::objptr_t<IObject> face;
        EXPECT_EQ(primary->QueryInterface(iid, OutPointer(face)), orx::sOk) << std::hex << iid;
        EXPECT_EQ(face.get(), primary.get());
    }
    // These interfaces have addresses of their own, so a caller has to query for them and cannot
    // cast the primary pointer.
    for (orx::iid_t iid : {orx::iid_t{0xFE5341D4}, orx::iid_t{0x9375D75A}, orx::iid_t{0xFE614BF3}}) {
        orx::objptr_t<IObject> face;
        EXPECT_EQ(primary->QueryInterface(iid, OutPointer(face)), orx::sOk) << std::hex << iid;
        EXPECT_NE(face.get(), nullptr);
        EXPECT_NE(face.get(), primary.get());
    }
    // Starts as a non-null value, so the null seen afterwards was written by the failed query.
    void* face = this;
    EXPECT_EQ(primary->QueryInterface(0x0BAD44EB, &face), orx::eNoInterface);
    EXPECT_EQ(face, nullptr);
}

TEST_F(ThreadManagerTest, InitChecksItsSettings)
{
    struct Case {
        const orx::ThreadManagerSettings* settings;
        result_t expected;
    };
    // The two settings sit on either side of the limit: 0x1000000 threads is the largest maximum
    // accepted, and one more is refused.
    const orx::ThreadManagerSettings too_many{0x1000001, 100};
    const orx::ThreadManagerSettings most{0x1000000, 100};
    for (const Case& check : {Case{nullptr, orx::eInvalidArg}, Case{&too_many, orx::eInsufficientResources},
                              Case{&most, orx::sOk}}) {
        // Each case needs a new object, because a manager that has been initialised refuses a
        // second Init.
        orx::objptr_t<orx::IThreadManagerConstruct> construct;
        ASSERT_EQ(CreateThroughModule(&locator_, kThreadManagerClass, &construct), orx::sOk);
        EXPECT_EQ(construct->Init(check.settings), check.expected);
    }
}

TEST_F(ThreadManagerTest, AMissingServiceFailsTheConstruction)
{
    // The code set for the failed lookup must come out of the creation call unchanged, with no
    // half-made object in the out pointer.
    locator_.Fail(orx::ITracer::service_id, orx::eNoInterface);
    orx::objptr_t<orx::IThreadManagerConstruct> construct;
    EXPECT_EQ(CreateThroughModule(&locator_, kThreadManagerClass, &construct), orx::eNoInterface);
    EXPECT_EQ(construct.get(), nullptr);
}

TEST_F(ThreadManagerTest, RunsEachRunnableOnAThreadOfItsOwn)
{
    StartManager();
    // One gate holds both runnables at the same time. Without it the first could finish early and
    // its idle thread could take the second, which would make the ids equal.
    Gate release;
    TestRunnable first(WatchedUntil(release));
    TestRunnable second(WatchedUntil(release));
    ASSERT_EQ(manager_->AddTask(&first), orx::sOk);
    ASSERT_EQ(manager_->AddTask(&second), orx::sOk);
    ASSERT_TRUE(first.WaitForRuns(1));
    ASSERT_TRUE(second.WaitForRuns(1));
    EXPECT_NE(first.thread_ids()[0], second.thread_ids()[0]);
    // The manager passes 0 as the context argument.
    EXPECT_EQ(first.contexts(), std::vector<std::int32_t>{0});
    release.Open();
}

TEST_F(ThreadManagerTest, NullRunnableIsRefused)
{
    StartManager();
    EXPECT_EQ(manager_->AddTask(nullptr), orx::eInvalidArg);
}

TEST_F(ThreadManagerTest, AtTheMaximumARunnableIsRefusedAndNeverRunsLater)
{
    StartManager(1);
    Gate release;
    TestRunnable busy(WatchedUntil(release));
    TestRunnable refused;
    ASSERT_EQ(manager_->AddTask(&busy), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    // The only thread is held at the gate, so the answer comes at once: the manager refuses and
    // does not queue. A reference count of 0 shows that it kept no hold on the runnable.
    EXPECT_EQ(manager_->AddTask(&refused), orx::eInsufficientResources);
    EXPECT_EQ(refused.refs(), 0u);
    release.Open();
    ASSERT_TRUE(busy.WaitForFinished(1));
    // The manager is stopped before the runs are read, so a late start would already show in the
    // count.
    StopManager();
    EXPECT_EQ(refused.runs(), 0);
}

TEST_F(ThreadManagerTest, AThreadThatCannotStartFailsTheRunnableWithTheMappedError)
{
    StartManager(1);
    struct Case {
        int error;
        result_t expected;
    };
    // The error of the thread start decides the result, and 200 shows the fallback to
    // ePlatformError. The order matters too: with a maximum of 1, a place lost in the EAGAIN case
    // would make the EPERM case answer eInsufficientResources.
    for (const Case& check : {Case{EAGAIN, orx::eInsufficientResources}, Case{EPERM, orx::eAccessDenied},
                              Case{EINVAL, orx::eInvalidArg}, Case{200, orx::ePlatformError}}) {
        TestRunnable refused;
        // Armed right before AddTask, since it applies to the next thread creation, whoever asks
        // for it.
        FailNextPthreadCreate(check.error);
        EXPECT_EQ(manager_->AddTask(&refused), check.expected) << check.error;
        EXPECT_EQ(refused.refs(), 0u);
        EXPECT_EQ(refused.runs(), 0);
    }
    // The failed starts gave their places back: the one thread allowed still starts.
    TestRunnable runnable;
    ASSERT_EQ(manager_->AddTask(&runnable), orx::sOk);
    EXPECT_TRUE(runnable.WaitForFinished(1));
}

TEST_F(ThreadManagerTest, WithoutThreadsEveryRunnableIsRefused)
{
    StartManager(0);
    TestRunnable runnable;
    EXPECT_EQ(manager_->AddTask(&runnable), orx::eInsufficientResources);
    // The second call shows that the first refusal changed nothing in the manager's answer.
    EXPECT_EQ(manager_->AddTask(&runnable), orx::eInsufficientResources);
    EXPECT_EQ(runnable.refs(), 0u);
}

TEST_F(ThreadManagerTest, TheIdleThreadTakesTheFirstRunnableAndANewOneTheSecond)
{
    StartManager();
    TestRunnable warm_up;
    ASSERT_EQ(manager_->AddTask(&warm_up), orx::sOk);
    ASSERT_TRUE(warm_up.WaitForFinished(1));
    // Needed before the next AddTask: a thread that has finished its run but has not yet parked is
    // not idle, and the manager would start a new one for `first`.
    ASSERT_TRUE(OnlyTheManagerIsAlive());
    Gate release;
    TestRunnable first(WatchedUntil(release));
    TestRunnable second(WatchedUntil(release));
    ASSERT_EQ(manager_->AddTask(&first), orx::sOk);
    ASSERT_EQ(manager_->AddTask(&second), orx::sOk);
    ASSERT_TRUE(first.WaitForRuns(1));
    ASSERT_TRUE(second.WaitForRuns(1));
    // The two runnables are held together, so the parked thread can serve just one of them, and it
    // has to be the one added first.
    EXPECT_EQ(first.thread_ids()[0], warm_up.thread_ids()[0]);
    EXPECT_NE(second.thread_ids()[0], warm_up.thread_ids()[0]);
    release.Open();
}

TEST_F(ThreadManagerTest, AThreadIdleForTheTimeOutEnds)
{
    StartManager(4, 1);
    Gate open;
    // Opened in advance: the body is used here for its watch on the thread, not to hold it.
    open.Open();
    TestRunnable first(WatchedUntil(open));
    ASSERT_EQ(manager_->AddTask(&first), orx::sOk);
    ASSERT_TRUE(first.WaitForRuns(1));
    const pid_t tid = first.thread_ids()[0];
    ASSERT_TRUE(ends_.WaitForEnd(tid));
    // The end reported by the thread comes slightly before the kernel drops the task, hence the
    // polling.
    EXPECT_TRUE(Eventually([tid] { return !TaskExists(tid); }));

    TestRunnable later(WatchedUntil(open));
    ASSERT_EQ(manager_->AddTask(&later), orx::sOk);
    ASSERT_TRUE(later.WaitForRuns(1));
    // Linux does not hand out a freed thread id again at once, so a different id means a new
    // thread.
    EXPECT_NE(later.thread_ids()[0], tid);
}

TEST_F(ThreadManagerTest, ShutdownJoinsEveryThreadAndRefusesLaterWork)
{
    StartManager();
    Gate release;
    // Held by pointer so that the runnables keep their addresses when the vector grows; the
    // manager is working with those addresses.
    std::vector<std::unique_ptr<TestRunnable>> runnables;
    for (int i = 0; i < 3; ++i) {
        runnables.push_back(std::make_unique<TestRunnable>(WatchedUntil(release)));
        ASSERT_EQ(manager_->AddTask(runnables.back().get()), orx::sOk);
    }
    for (auto& runnable : runnables)
        ASSERT_TRUE(runnable->WaitForRuns(1));
    orx::objptr_t<orx::IShutdown> shutdown = QueryAs<orx::IShutdown>(manager_.get());
    // Has to come before Shutdown, which joins the threads and would otherwise wait for runnables
    // stuck at the gate.
    release.Open();
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
    for (auto& runnable : runnables) {
        const pid_t tid = runnable->thread_ids()[0];
        // Asked without waiting, because Shutdown may return only after the threads have ended.
        // The kernel's entry can outlast the join for a moment, so the next check polls.
        EXPECT_TRUE(ends_.HasEnded(tid));
        EXPECT_TRUE(Eventually([tid] { return !TaskExists(tid); }));
    }
    TestRunnable late;
    EXPECT_EQ(manager_->AddTask(&late), orx::eInvalidState);
    EXPECT_EQ(late.refs(), 0u);
    // Repeating the shutdown is allowed and succeeds again.
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
}

TEST_F(ThreadManagerTest, InitAfterShutdownIsRefused)
{
    StartManager();
    orx::objptr_t<orx::IThreadManagerConstruct> construct =
        QueryAs<orx::IThreadManagerConstruct>(manager_.get());
    const orx::ThreadManagerSettings settings{64, 60000};
    // Init is refused on a running manager as well as on one that was shut down. The AddTask at
    // the end shows that the refused call did not bring the manager back to life.
    EXPECT_EQ(construct->Init(&settings), orx::eInvalidState);
    ASSERT_EQ(QueryAs<orx::IShutdown>(manager_.get())->Shutdown(), orx::sOk);
    EXPECT_EQ(construct->Init(&settings), orx::eInvalidState);
    TestRunnable late;
    EXPECT_EQ(manager_->AddTask(&late), orx::eInvalidState);
    EXPECT_EQ(late.refs(), 0u);
}

TEST_F(ThreadManagerTest, SiteNameIsThreadManager)
{
    StartManager();
    // The site is not reached through an interface, so the pointer is cast to the concrete class
    // behind the module's class id.
    EXPECT_STREQ(static_cast<orx::ThreadManager*>(manager_.get())->worker_site().GetName(),
                 "ThreadManager");
}

}  // namespace
}  // namespace orx_test
