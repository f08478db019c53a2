// Many adders, cancellers and waiters on one pool at once, with two callers of WaitForAllTasks
// that wait at the same moments. The test ends when every caller returned; under ThreadSanitizer
// it also shows that the pool's states are changed without data races.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "orx/iasync_operation.h"
#include "orx/ishutdown.h"
#include "orx/ithread_pool.h"
#include "orx/ithread_pool2.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/ithread_pool2_settings.h"
#include "orx_test/gate.h"
#include "orx_test/test_runnable.h"
#include "thread_test_fixture.h"

namespace orx_test {
namespace {

// The 4 x 400 = 1600 adds of a test share these 16 runnables, so one runnable can be in the pool
// several times at once, which the calls that name a task by its runnable have to cope with.
constexpr int kRunnables = 16;
constexpr int kAdders = 4;
constexpr int kTasksPerAdder = 400;

class StressTest : public ThreadComponentsTest {
protected:
    void SetUp() override
    {
        StartManager(32, 1);
        for (int i = 0; i < kRunnables; ++i) {
            runnables_.push_back(std::make_unique<TestRunnable>([](std::int32_t) {
                // Invites a switch of threads in the middle of a run, so that more adds and
                // cancels meet a running task.
                std::this_thread::yield();
                return orx::sOk;
            }));
        }
    }

    // Wraps the index so that callers can pass a running counter: 19 gives 19 % 16 = 3. The index
    // must not be negative, as the remainder would be too.
    TestRunnable* runnable(int i) { return runnables_[i % kRunnables].get(); }

    // Runs `body(thread index)` on `count` threads and joins them.
    template <class Body>
    static void OnThreads(std::vector<std::thread>& threads, int count, Body body)
    {
        // The threads are only started here and appended to the vector; the test joins them later.
        // Whatever the body captures by reference has to live until then.
        for (int i = 0; i < count; ++i)
            threads.emplace_back(body, i);
    }

    std::vector<std::unique_ptr<TestRunnable>> runnables_;
    // Ends the loops of the helper threads once the adders are done. The framework builds a new
    // fixture for each test, so it starts as true each time.
    std::atomic<bool> adding_{true};
};

TEST_F(StressTest, SharedPoolUnderConcurrentAddsCancelsAndWaits)
{
    orx::objptr_t<orx::IThreadPool> pool;
    ASSERT_EQ(CreateThroughModule(&locator_, kThreadPool1Class, &pool), orx::sOk);
    const orx::ThreadPoolParams params{1, 4, 0, false, 0, 0, 64, 0};
    ASSERT_EQ(pool->Init(&params, nullptr), orx::sOk);

    std::atomic<int> accepted{0};
    std::vector<std::thread> adders;
    std::vector<std::thread> others;
    OnThreads(adders, kAdders, [&](int index) {
        for (int i = 0; i < kTasksPerAdder; ++i) {
            // Indexes 0, 3, 6 and so on go through AddUniqueTask and the others through AddTask,
            // while the last argument cycles through 0 to 4. Only sOk counts as accepted.
            const orx::result_t result = i % 3 ? pool->AddTask(runnable(index + i), i % 5)
                                               : pool->AddUniqueTask(runnable(index + i), i % 5);
            EXPECT_TRUE(result == orx::sOk || result == orx::sFalse ||
                        result == orx::eInsufficientResources)
                << std::hex << result;
            if (result == orx::sOk)
                ++accepted;
        }
    });
    OnThreads(others, 2, [&](int index) {
        for (int i = 0; adding_; ++i) {
            // Just one of the two threads cancels everything, in its 50th, 100th, 150th round; in
            // between both cancel single tasks.
            if (index == 0 && i % 50 == 49) {
                EXPECT_EQ(pool->CancelAllTasks(), orx::sOk);
            }
            const orx::result_t result = pool->CancelTask(runnable(i));
            EXPECT_TRUE(result == orx::sOk || result == orx::sFalse);
        }
    });
    OnThreads(others, 2, [&](int index) {
        for (int i = 0; adding_; ++i) {
            // The wait and the state query may name a runnable that is queued, running, cancelled
            // or not in the pool at all, and each case has to give sOk.
            EXPECT_EQ(pool->WaitTask(runnable(index + i)), orx::sOk);
            std::int32_t state = -1;
            EXPECT_EQ(pool->GetTaskState(runnable(i), &state), orx::sOk);
        }
    });
    OnThreads(others, 2, [&](int) {
        while (adding_)
            EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    });

    // The adders are joined first, because the other threads loop until adding_ is cleared and
    // would never end before that.
    for (auto& adder : adders)
        adder.join();
    adding_ = false;
    for (auto& other : others)
        other.join();
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(QueryAs<orx::IShutdown>(pool.get())->Shutdown(), orx::sOk);
    int runs = 0;
    for (auto& each : runnables_) {
        // No reference may be left after the shutdown, whether a task ran or was cancelled.
        EXPECT_EQ(each->refs(), 0u);
        runs += each->runs();
    }
    // An upper bound and not an equality, since an accepted task that was cancelled never runs.
    EXPECT_LE(runs, accepted.load());
}

TEST_F(StressTest, SecondPoolUnderConcurrentAddsHandlesAndResizes)
{
    orx::objptr_t<orx::IThreadPool2> pool;
    const orx::ThreadPoolSettings settings{1, 4, 64, 0, false};
    ASSERT_EQ(QueryAs<orx::IThreadPool2Factory>(manager_.get())->CreateThreadPool2(&settings, nullptr, pool.Ref()),
              orx::sOk);
    orx::objptr_t<orx::IThreadPool2Settings> resize = QueryAs<orx::IThreadPool2Settings>(pool.get());

    std::vector<std::thread> adders;
    std::vector<std::thread> others;
    OnThreads(adders, kAdders, [&](int index) {
        for (int i = 0; i < kTasksPerAdder; ++i) {
            orx::objptr_t<orx::IAsyncOperation> handle;
            const orx::result_t result = pool->AddTask(runnable(index + i), handle.Ref());
            EXPECT_TRUE(result == orx::sOk || result == orx::eInsufficientResources) << std::hex << result;
            if (!handle)
                continue;
            // By the remainder of 4, an adder waits for its task (0), tries to cancel it (1) or
            // drops the handle while the task may still be pending (2 and 3).
            if (i % 4 == 0) {
                EXPECT_EQ(handle->Wait(), orx::sOk);
            } else if (i % 4 == 1) {
                // The result is left unchecked because both outcomes are fine: a worker may have
                // taken the task already.
                handle->Cancel();
            }
        }
    });
    OnThreads(others, 1, [&](int) {
        // The maximum cycles through 1, 2, 3, 4 and back to 1 (4 % 4 + 1), so the limit is both
        // raised and lowered while tasks are added.
        for (std::uint32_t maximum = 1; adding_; maximum = maximum % 4 + 1) {
            const orx::ThreadPoolSettings changed{1, maximum, 64, 0, false};
            EXPECT_EQ(resize->SetSettings(&changed), orx::sOk);
            // Once per cycle of four, so that cancelling everything also meets a pool whose
            // settings have just changed.
            if (maximum == 2) {
                EXPECT_EQ(pool->CancelAllTasks(), orx::sOk);
            }
        }
    });
    OnThreads(others, 2, [&](int) {
        while (adding_)
            EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    });

    for (auto& adder : adders)
        adder.join();
    adding_ = false;
    for (auto& other : others)
        other.join();
    EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
    EXPECT_EQ(QueryAs<orx::IShutdown>(pool.get())->Shutdown(), orx::sOk);
    for (auto& each : runnables_)
        EXPECT_EQ(each->refs(), 0u);
}

// Two callers wait for the same moment: both must return (an event that one of them consumes
// would leave the other waiting for good).
TEST_F(StressTest, EveryCallerOfWaitForAllTasksReturns)
{
    orx::objptr_t<orx::IThreadPool> pool;
    ASSERT_EQ(CreateThroughModule(&locator_, kThreadPool1Class, &pool), orx::sOk);
    ASSERT_EQ(pool->Init(nullptr, nullptr), orx::sOk);
    for (int round = 0; round < 50; ++round) {
        Gate release;
        // Keeps the pool busy until the gate opens, so that the waiters can gather while there is
        // something to wait for.
        TestRunnable busy([&release](std::int32_t) {
            EXPECT_TRUE(release.Wait());
            return orx::sOk;
        });
        ASSERT_EQ(pool->AddTask(&busy, 0), orx::sOk);
        ASSERT_TRUE(busy.WaitForRuns(1));
        Progress progress;
        int entered = 0;
        int returned = 0;
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                progress.Notify([&] { ++entered; });
                EXPECT_EQ(pool->WaitForAllTasks(), orx::sOk);
                progress.Notify([&] { ++returned; });
            });
        }
        // The count rises just before the call, so a thread may reach WaitForAllTasks only after
        // the task has ended; it has to return then as well.
        ASSERT_TRUE(progress.WaitUntil([&] { return entered == 3; }));
        release.Open();
        EXPECT_TRUE(progress.WaitUntil([&] { return returned == 3; })) << "round " << round;
        for (auto& waiter : waiters)
            waiter.join();
    }
}

}  // namespace
}  // namespace orx_test
