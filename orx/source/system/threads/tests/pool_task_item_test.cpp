/*
 * Drives a pool's task item by hand through the steps of a worker: Take claims a queued item, Run
 * calls the runnable and lets it go, Complete releases those who wait. Cancel is the other way out
 * and succeeds only for an item that nobody took. The fixture gives each item a holder of a
 * scriptable locator, and its destructor checks that no module object and no locator reference is
 * left, so each test must release its item before it ends.
 */
#include "pool_task_item.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "locator_holder.h"
#include "orx/module_object_count.h"
#include "orx_test/gate.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/test_runnable.h"

namespace orx {
namespace {

using orx_test::TestRunnable;

class PoolTaskItemTest : public ::testing::Test {
protected:
    PoolTaskItemTest() { EXPECT_EQ(LocatorHolder::Create(&locator_, &holder_), sOk); }
    ~PoolTaskItemTest() override
    {
        // Gives up the fixture's own reference to the holder. An item that a test forgot to
        // release would still be counted in the module's objects below.
        holder_->Release();
        EXPECT_EQ(locator_.refs(), 0u);
        EXPECT_EQ(ModuleObjectCount.load(), 0);
    }

    // The caller owns the one reference that the item is created with. The item holds a reference
    // to the runnable until it ran, was cancelled or is destroyed, so the runnable must live at
    // least that long.
    PoolTaskItem* MakeItem(TestRunnable& runnable)
    {
        PoolTaskItem* item = nullptr;
        EXPECT_EQ(PoolTaskItem::Create(&item), sOk);
        item->Init(&runnable, holder_);
        return item;
    }

    // Takes, runs and completes the item as a worker does; the result of the run.
    static result_t RunToCompletion(PoolTaskItem* item, std::int32_t context = 0)
    {
        // Take has to come first, since Run refuses an item that was not taken, and Complete last,
        // since it is what lets the waiters go.
        EXPECT_TRUE(item->Take());
        const result_t result = item->Run(context);
        item->Complete();
        return result;
    }

    orx_test::ScriptableLocator locator_;
    LocatorHolder* holder_ = nullptr;
};

TEST_F(PoolTaskItemTest, AnswersItsHandleInterfaceOnly)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    // Starts as a non-null pointer, as it does again before each refused query, so that the null
    // checks prove that the call wrote to it.
    void* face = &runnable;
    EXPECT_EQ(item->QueryInterface(IAsyncOperation::interface_id, &face), sOk);
    EXPECT_EQ(face, static_cast<IAsyncOperation*>(item));
    // The successful query added a second reference; this gives it back and leaves the creator's.
    EXPECT_EQ(item->Release(), 1u);
    for (iid_t iid : {iid_t{0}, IRunnable::interface_id, iid_t{0x12345678}}) {
        face = &runnable;
        EXPECT_EQ(item->QueryInterface(iid, &face), eNoInterface) << std::hex << iid;
        EXPECT_EQ(face, nullptr);
    }
    item->Release();
}

TEST_F(PoolTaskItemTest, LivesAsAModuleObjectAndHoldsTheLocatorThroughItsHolder)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    EXPECT_EQ(ModuleObjectCount.load(), 1);
    EXPECT_EQ(runnable.refs(), 1u);
    EXPECT_EQ(item->identity(), &runnable);
    EXPECT_EQ(item->state(), PoolTaskItem::kQueued);
    EXPECT_EQ(item->Release(), 0u);
    EXPECT_EQ(runnable.refs(), 0u);
    EXPECT_EQ(ModuleObjectCount.load(), 0);
    // The item is gone, and what remains is the reference of the holder that the fixture still
    // owns.
    EXPECT_EQ(locator_.refs(), 1u);
}

TEST_F(PoolTaskItemTest, CancelOfAQueuedItemReleasesTheRunnableAtOnce)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    EXPECT_EQ(item->Cancel(), sOk);
    EXPECT_EQ(runnable.refs(), 0u);
    EXPECT_EQ(item->identity(), nullptr);
    EXPECT_EQ(item->state(), PoolTaskItem::kCancelled);
    // Cancelling twice is no error, unlike cancelling an item that a worker took.
    EXPECT_EQ(item->Cancel(), sOk);
    EXPECT_FALSE(item->Take());
    EXPECT_EQ(item->Run(0), eInvalidState);
    // A cancelled item counts as finished, so both waits return at once although the runnable
    // never ran.
    EXPECT_EQ(item->Wait(), sOk);
    EXPECT_EQ(item->WaitFor(0), sOk);
    EXPECT_EQ(runnable.runs(), 0);
    item->Release();
}

TEST_F(PoolTaskItemTest, CancelOnceAWorkerTookTheItemIsRefused)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    ASSERT_TRUE(item->Take());
    // Refused from Take onwards: the same call is repeated after Run and after Complete, with the
    // same answer.
    EXPECT_EQ(item->Cancel(), eInvalidState);
    EXPECT_EQ(item->Run(7), sOk);
    EXPECT_EQ(item->Cancel(), eInvalidState);
    item->Complete();
    EXPECT_EQ(item->Cancel(), eInvalidState);
    EXPECT_EQ(runnable.runs(), 1);
    item->Release();
}

TEST_F(PoolTaskItemTest, CancelOfARunningItemIsRefused)
{
    // Declared before the runnable because its body captures the pointer by reference; the pointer
    // is set before the body first runs.
    PoolTaskItem* item = nullptr;
    result_t cancel_while_running = sOk;
    TestRunnable runnable([&](std::int32_t) {
        cancel_while_running = item->Cancel();
        return sOk;
    });
    item = MakeItem(runnable);
    EXPECT_EQ(RunToCompletion(item), sOk);
    EXPECT_EQ(cancel_while_running, eInvalidState);
    item->Release();
}

TEST_F(PoolTaskItemTest, RunNeedsATakenItem)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    EXPECT_EQ(item->Run(0), eInvalidState);
    EXPECT_EQ(runnable.runs(), 0);
    EXPECT_TRUE(item->Take());
    EXPECT_FALSE(item->Take());
    // The item is dropped while taken but never run; the fixture's end checks that this path
    // leaves nothing behind either.
    item->Release();
}

TEST_F(PoolTaskItemTest, RunPassesTheContextAndEndsWithoutTheRunnable)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    ASSERT_TRUE(item->Take());
    EXPECT_EQ(item->Run(42), sOk);
    EXPECT_EQ(item->state(), PoolTaskItem::kRan);
    EXPECT_EQ(item->identity(), nullptr);
    // Run itself lets the runnable go, before Complete, so a waiter that is released finds the
    // runnable no longer held by the item.
    EXPECT_EQ(runnable.refs(), 0u);
    EXPECT_EQ(runnable.contexts(), std::vector<std::int32_t>{42});
    item->Complete();
    EXPECT_EQ(item->state(), PoolTaskItem::kCompleted);
    EXPECT_EQ(item->Wait(), sOk);
    item->Release();
}

TEST_F(PoolTaskItemTest, ARunnableThatThrowsCompletesItsItem)
{
    TestRunnable runnable([](std::int32_t) -> result_t { throw std::runtime_error("task failed"); });
    PoolTaskItem* item = MakeItem(runnable);
    ASSERT_TRUE(item->Take());
    // The exception ends inside Run, which turns it into a result and still reaches kRan, so the
    // worker's Complete works as after a normal run.
    EXPECT_EQ(item->Run(0), eUnexpected);
    EXPECT_EQ(item->state(), PoolTaskItem::kRan);
    EXPECT_EQ(runnable.refs(), 0u);
    item->Complete();
    EXPECT_EQ(item->state(), PoolTaskItem::kCompleted);
    item->Release();
}

TEST_F(PoolTaskItemTest, AnErrorThatTheRunnableReturnsIsIgnored)
{
    TestRunnable runnable([](std::int32_t) { return eInvalidArg; });
    PoolTaskItem* item = MakeItem(runnable);
    // The result of Run says that the item ran, not that its task succeeded: eInvalidArg from the
    // body comes out as sOk.
    EXPECT_EQ(RunToCompletion(item), sOk);
    EXPECT_EQ(item->state(), PoolTaskItem::kCompleted);
    item->Release();
}

TEST_F(PoolTaskItemTest, TimedWaitOnAnUnfinishedItemTimesOut)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    EXPECT_EQ(item->WaitFor(0), eOperationTimeout);
    ASSERT_TRUE(item->Take());
    EXPECT_EQ(item->WaitFor(0), eOperationTimeout);
    EXPECT_EQ(item->Run(0), sOk);
    // Ran but not completed yet: the waiters are released by Complete.
    EXPECT_EQ(item->WaitFor(0), eOperationTimeout);
    item->Complete();
    EXPECT_EQ(item->WaitFor(0), sOk);
    item->Release();
}

TEST_F(PoolTaskItemTest, CompletionReleasesEveryWaiterAndLaterWaitsReturnAtOnce)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    constexpr int kWaiters = 6;
    std::vector<result_t> results(kWaiters, eUnexpected);
    orx_test::Progress started;
    int waiting = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own slot, and the slots are read only after the joins.
        waiters.emplace_back([&, i] {
            started.Notify([&] { ++waiting; });
            // Half of them wait without a limit, half with one far away.
            results[i] = i % 2 ? item->Wait() : item->WaitFor(3600000);
        });
    }
    // All six have announced themselves, but some may not be inside the wait yet. That does no
    // harm, since a wait on a completed item returns at once.
    ASSERT_TRUE(started.WaitUntil([&] { return waiting == kWaiters; }));
    EXPECT_EQ(RunToCompletion(item), sOk);
    for (auto& waiter : waiters)
        waiter.join();
    for (result_t result : results)
        EXPECT_EQ(result, sOk);
    EXPECT_EQ(item->Wait(), sOk);
    item->Release();
}

TEST_F(PoolTaskItemTest, CancelReleasesTheWaiters)
{
    TestRunnable runnable;
    PoolTaskItem* item = MakeItem(runnable);
    orx_test::Gate waiting;
    result_t result = eUnexpected;
    std::thread waiter([&] {
        waiting.Open();
        result = item->Wait();
    });
    ASSERT_TRUE(waiting.Wait());
    EXPECT_EQ(item->Cancel(), sOk);
    waiter.join();
    // A waiter gets sOk for a cancelled item as for a completed one, so it has to look at the
    // state to tell them apart.
    EXPECT_EQ(result, sOk);
    item->Release();
}

}  // namespace
}  // namespace orx
