// A pool let go, or shut down, on one of its own workers: a task that drops the last reference
// to the pool (the object owning it went inside its own task). The pool must not wait for the
// very worker it stops on, yet it still waits for everything else it runs, and that worker
// leaves cleanly afterwards (the sanitizers watch the core it leaves through; the fixture's end
// finds nothing of the module alive).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "orx/ishutdown.h"
#include "orx/itask_runner.h"
#include "orx/ithread_pool.h"
#include "orx/ithread_pool2.h"
#include "orx/ithread_pool2_factory.h"
#include "orx_test/gate.h"
#include "orx_test/test_runnable.h"
#include "thread_test_fixture.h"

namespace orx_test {
namespace {

// Each pool kind with at least two workers, and its way of taking a task.
struct PoolKind {
    std::string name;
    std::function<orx::objptr_t<orx::IObject>(orx::IServiceLocator*, orx::IThreadManager*)> make;
    std::function<orx::result_t(orx::IObject*, orx::IRunnable*)> add;
};

class OwnWorkerRelease : public ThreadComponentsTest,
                         public ::testing::WithParamInterface<PoolKind> {
protected:
    void SetUp() override { StartManager(); }

    orx::objptr_t<orx::IObject> MakePool()
    {
        return GetParam().make(&locator_, manager_.get());
    }
    orx::result_t Add(orx::IObject* pool, orx::IRunnable* task) { return GetParam().add(pool, task); }
};

// A task that waits for `gate`, then notes that it ended.
TestRunnable::Body UntilThenNote(const Gate& gate, std::atomic<bool>& ended)
{
    return [&gate, &ended](std::int32_t) {
        EXPECT_TRUE(gate.Wait());
        ended = true;
        return orx::sOk;
    };
}

TEST_P(OwnWorkerRelease, TheLastReleaseInsideAnOwnTaskWaitsForTheOtherTasksButNotForItself)
{
    orx::objptr_t<orx::IObject> pool = MakePool();
    ASSERT_TRUE(pool);
    Gate other_may_end;
    std::atomic<bool> other_ended{false};
    TestRunnable other(UntilThenNote(other_may_end, other_ended));
    ASSERT_EQ(Add(pool.get(), &other), orx::sOk);
    ASSERT_TRUE(other.WaitForRuns(1));

    Gate releasing;
    std::atomic<bool> other_ended_first{false};
    TestRunnable releaser([&](std::int32_t) {
        releasing.Open();
        pool.reset();
        other_ended_first = other_ended.load();
        return orx::sOk;
    });
    ASSERT_EQ(Add(pool.get(), &releaser), orx::sOk);
    ASSERT_TRUE(releasing.Wait());
    // The release is under way on the pool's worker; the other task still runs, and the
    // release returns only after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(releaser.finished());
    other_may_end.Open();
    ASSERT_TRUE(releaser.WaitForFinished(1));
    EXPECT_TRUE(other_ended_first.load());
    EXPECT_EQ(other.finished(), 1);
}

TEST_P(OwnWorkerRelease, AShutDownInsideAnOwnTaskReturnsAndTheLaterReleaseWaitsForThatTask)
{
    orx::objptr_t<orx::IObject> pool = MakePool();
    ASSERT_TRUE(pool);
    Gate shut_down;
    Gate may_end;
    orx::result_t shutdown_result = orx::eUnexpected;
    TestRunnable task([&](std::int32_t) {
        shutdown_result = QueryAs<orx::IShutdown>(pool.get())->Shutdown();
        shut_down.Open();
        EXPECT_TRUE(may_end.Wait());
        return orx::sOk;
    });
    ASSERT_EQ(Add(pool.get(), &task), orx::sOk);
    ASSERT_TRUE(shut_down.Wait());
    EXPECT_EQ(shutdown_result, orx::sOk);
    TestRunnable refused;
    EXPECT_EQ(Add(pool.get(), &refused), orx::eInvalidState);
    // Released from outside while its task still runs: the release waits for that task.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        may_end.Open();
    });
    pool.reset();
    EXPECT_EQ(task.finished(), 1);
    opener.join();
    EXPECT_EQ(refused.runs(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pools, OwnWorkerRelease,
    ::testing::Values(
        PoolKind{"ThreadPool1",
                 [](orx::IServiceLocator* locator, orx::IThreadManager*) {
                     orx::objptr_t<orx::IThreadPool> pool;
                     EXPECT_EQ(CreateThroughModule(locator, 0x1B494082, &pool), orx::sOk);
                     const orx::ThreadPoolParams params{0, 4, 0, false, 0, 0, 0x1000000, 0};
                     EXPECT_EQ(pool->Init(&params, nullptr), orx::sOk);
                     return orx::objptr_t<orx::IObject>(pool.get());
                 },
                 [](orx::IObject* pool, orx::IRunnable* task) {
                     return QueryAs<orx::IThreadPool>(pool)->AddTask(task, 0);
                 }},
        PoolKind{"ThreadPool2",
                 [](orx::IServiceLocator*, orx::IThreadManager* manager) {
                     orx::objptr_t<orx::IThreadPool2> pool;
                     const orx::ThreadPoolSettings settings{1, 4, 100, 3600000, false};
                     EXPECT_EQ(QueryAs<orx::IThreadPool2Factory>(manager)->CreateThreadPool2(
                                   &settings, nullptr, pool.Ref()),
                               orx::sOk);
                     return orx::objptr_t<orx::IObject>(pool.get());
                 },
                 [](orx::IObject* pool, orx::IRunnable* task) {
                     return QueryAs<orx::IThreadPool2>(pool)->AddTask(task, nullptr);
                 }},
        PoolKind{"ThreadProvider",
                 [](orx::IServiceLocator*, orx::IThreadManager* manager) {
                     orx::objptr_t<orx::ITaskRunner> provider;
                     EXPECT_EQ(manager->CreateThreadProvider(1, false, provider.Ref()), orx::sOk);
                     return orx::objptr_t<orx::IObject>(provider.get());
                 },
                 [](orx::IObject* pool, orx::IRunnable* task) {
                     return QueryAs<orx::ITaskRunner>(pool)->AddTask(task);
                 }}),
    [](const ::testing::TestParamInfo<PoolKind>& info) { return info.param.name; });

}  // namespace
}  // namespace orx_test
