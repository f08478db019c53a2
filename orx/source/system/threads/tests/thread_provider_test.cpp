/*
 * Tests a provider that runs every accepted task on a worker at once and keeps only a reserved
 * number of workers afterwards. Most providers here are built by hand over an observing manager,
 * which counts the threads that start and end, so a test can tell a reused worker from a new one.
 * The others come from the real manager's own factory method. Gates hold tasks in place while the
 * counts are read.
 */
#include "thread_provider.h"

#include <gtest/gtest.h>

#include <optional>

#include "observing_thread_manager.h"
#include "orx/ishutdown.h"
#include "orx/itask_runner.h"
#include "orx_test/gate.h"
#include "orx_test/test_runnable.h"
#include "thread_test_fixture.h"

namespace orx_test {
namespace {

using orx::ITaskRunner;
using Provider = orx::Object<orx::ThreadProvider, orx::SimpleObjectFactory>;

class ThreadProviderTest : public ThreadComponentsTest {
protected:
    void SetUp() override
    {
        StartManager();
        // The observer wraps the manager, so it can be made only after the manager has started.
        observer_.emplace(manager_.get());
    }

    void TearDown() override
    {
        // The observer goes first, because the base class then stops the manager that it wraps.
        observer_.reset();
        ThreadComponentsTest::TearDown();
    }

    // A provider whose workers the observer sees come and go.
    orx::objptr_t<ITaskRunner> Observed(std::uint32_t reserved, bool async)
    {
        // Creation and Init are separate steps, and the provider is of no use before Init. The
        // smart pointer takes its own reference before the one from creation is released, so the
        // count does not touch zero in between.
        Provider* provider = nullptr;
        EXPECT_EQ(orx::SimpleObjectFactory::Create<orx::ThreadProvider>(&locator_, &provider), orx::sOk);
        EXPECT_EQ(provider->Init(&*observer_, nullptr, reserved, async), orx::sOk);
        orx::objptr_t<ITaskRunner> runner(provider);
        provider->Release();
        return runner;
    }

    static TestRunnable::Body Until(const Gate& gate)
    {
        return [&gate](std::int32_t) {
            EXPECT_TRUE(gate.Wait());
            return orx::sOk;
        };
    }

    std::optional<ObservingThreadManager> observer_;
};

TEST_F(ThreadProviderTest, TheManagerMakesItWithItsInterfaces)
{
    orx::objptr_t<ITaskRunner> provider;
    ASSERT_EQ(manager_->CreateThreadProvider(0, true, provider.Ref()), orx::sOk);
    orx::objptr_t<orx::IObject> face;
    // Both ids must lead to the same IObject pointer, so that callers can compare identities
    // whichever one they asked for.
    for (orx::iid_t iid : {orx::iid_t{0}, orx::iid_t{0x58FA01BF}}) {
        EXPECT_EQ(provider->QueryInterface(iid, OutPointer(face)), orx::sOk);
        EXPECT_EQ(face.get(), static_cast<orx::IObject*>(provider.get()));
    }
    EXPECT_NE(QueryAs<orx::IShutdown>(provider.get()).get(), nullptr);
    void* other = this;
    EXPECT_EQ(provider->QueryInterface(0x7E948C48, &other), orx::eNoInterface);
    EXPECT_EQ(other, nullptr);
    EXPECT_STREQ(static_cast<orx::ThreadProvider*>(provider.get())->worker_site().GetName(),
                 "ThreadProvider");
    TestRunnable runnable;
    EXPECT_EQ(provider->AddTask(&runnable), orx::sOk);
    EXPECT_TRUE(runnable.WaitForFinished(1));
}

TEST_F(ThreadProviderTest, CreationChecksItsArguments)
{
    orx::objptr_t<ITaskRunner> provider;
    // A reserved count of 0x1000001 is reported as a lack of resources, while a missing out
    // pointer or a missing manager is an invalid argument.
    EXPECT_EQ(manager_->CreateThreadProvider(0x1000001, true, provider.Ref()), orx::eInsufficientResources);
    EXPECT_EQ(provider.get(), nullptr);
    EXPECT_EQ(manager_->CreateThreadProvider(0, true, nullptr), orx::eInvalidArg);
    Provider* direct = nullptr;
    ASSERT_EQ(orx::SimpleObjectFactory::Create<orx::ThreadProvider>(&locator_, &direct), orx::sOk);
    EXPECT_EQ(direct->Init(nullptr, nullptr, 0, true), orx::eInvalidArg);
    // A failed Init does not destroy the provider; the reference from creation is still the
    // caller's to release.
    direct->Release();
}

TEST_F(ThreadProviderTest, WithoutReservedWorkersEveryWorkerLeavesAfterItsTask)
{
    orx::objptr_t<ITaskRunner> provider = Observed(0, false);
    // With nothing reserved, creation starts no thread, even though the reservation is
    // synchronous.
    EXPECT_EQ(observer_->started(), 0);
    Gate release;
    TestRunnable first(Until(release));
    TestRunnable second(Until(release));
    ASSERT_EQ(provider->AddTask(&first), orx::sOk);
    ASSERT_EQ(provider->AddTask(&second), orx::sOk);
    ASSERT_TRUE(first.WaitForRuns(1));
    ASSERT_TRUE(second.WaitForRuns(1));
    // Both tasks are held by the gate at the same moment, so the second cannot reuse the first
    // worker. Two starts and two ends show that neither worker stayed.
    EXPECT_NE(first.thread_ids()[0], second.thread_ids()[0]);
    release.Open();
    ASSERT_TRUE(observer_->WaitForEnded(2));
    EXPECT_EQ(observer_->started(), 2);
}

TEST_F(ThreadProviderTest, AWorkerAboveTheReservedOnesLeavesAfterItsTask)
{
    orx::objptr_t<ITaskRunner> provider = Observed(2, false);
    // The synchronous reservation has both workers started by the time creation returns. The first
    // two tasks go to them and the count stays at 2; the third finds both busy and starts one
    // more.
    EXPECT_EQ(observer_->started(), 2);
    Gate release;
    TestRunnable first(Until(release));
    TestRunnable second(Until(release));
    TestRunnable third(Until(release));
    ASSERT_EQ(provider->AddTask(&first), orx::sOk);
    ASSERT_EQ(provider->AddTask(&second), orx::sOk);
    ASSERT_TRUE(first.WaitForRuns(1));
    ASSERT_TRUE(second.WaitForRuns(1));
    EXPECT_EQ(observer_->started(), 2);
    ASSERT_EQ(provider->AddTask(&third), orx::sOk);
    ASSERT_TRUE(third.WaitForRuns(1));
    EXPECT_EQ(observer_->started(), 3);
    release.Open();
    ASSERT_TRUE(observer_->WaitForEnded(1));
    ASSERT_TRUE(third.WaitForFinished(1));
    EXPECT_EQ(QueryAs<orx::IShutdown>(provider.get())->Shutdown(), orx::sOk);
    // One worker left after its task and the two reserved ones end during Shutdown, which gives 3.
    // The count is read without a wait, so Shutdown must not return before they are gone.
    EXPECT_EQ(observer_->ended(), 3);
}

TEST_F(ThreadProviderTest, ARunnableThatNoThreadCanTakeIsRefusedWithTheManagersCode)
{
    StopManager();
    // The manager allows a single thread, and the busy task added to it directly uses that up.
    // Making the provider still works because it reserves nothing; the shortage shows only when it
    // needs a worker for a task.
    StartManager(1);
    Gate release;
    TestRunnable busy(Until(release));
    ASSERT_EQ(manager_->AddTask(&busy), orx::sOk);
    ASSERT_TRUE(busy.WaitForRuns(1));
    orx::objptr_t<ITaskRunner> provider;
    ASSERT_EQ(manager_->CreateThreadProvider(0, true, provider.Ref()), orx::sOk);
    TestRunnable refused;
    EXPECT_EQ(provider->AddTask(&refused), orx::eInsufficientResources);
    EXPECT_EQ(refused.refs(), 0u);
    // Lets the busy thread finish, so that stopping the manager in TearDown does not wait on a
    // task that is still blocked.
    release.Open();
    EXPECT_EQ(QueryAs<orx::IShutdown>(provider.get())->Shutdown(), orx::sOk);
    EXPECT_EQ(refused.runs(), 0);
}

TEST_F(ThreadProviderTest, ShutdownRefusesLaterWork)
{
    orx::objptr_t<ITaskRunner> provider = Observed(1, false);
    EXPECT_EQ(provider->AddTask(nullptr), orx::eInvalidArg);
    orx::objptr_t<orx::IShutdown> shutdown = QueryAs<orx::IShutdown>(provider.get());
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
    // The reserved worker was idle, and Shutdown woke it and saw it end before returning.
    EXPECT_EQ(observer_->ended(), 1);
    TestRunnable late;
    EXPECT_EQ(provider->AddTask(&late), orx::eInvalidState);
    EXPECT_EQ(late.refs(), 0u);
    // A second Shutdown is allowed and reports success again.
    EXPECT_EQ(shutdown->Shutdown(), orx::sOk);
}

}  // namespace
}  // namespace orx_test
