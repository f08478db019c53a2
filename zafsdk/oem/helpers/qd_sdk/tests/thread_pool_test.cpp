/*
 * Runs real thread pools, made through the locator of the loaded services module, and checks what
 * becomes of the tasks given to them. Each task writes its runs and its destruction to a journal
 * from whichever thread it is on, so a test that uses a pool waits for the expected number of
 * destructions before it reads the final list. Gates hold a task inside its body where a test
 * needs the pool busy at a known moment. After each fixture test the module's object count and the
 * reference counts of the test's services must be back where they began. The last test replaces
 * the services module with doubles to make the creation of the pool fail.
 */
#include "oem/helpers/qd_sdk/thread_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/root_service_locator.h"
#include "orx/exception.h"
#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/factory_double.h"
#include "orx_test/factory_registry_double.h"
#include "orx_test/gate.h"
#include "orx_test/scriptable_locator.h"
#include "test_paths.h"

namespace {

using qd_sdk::ThreadPool;

// What the tasks of a test have done; their destructors report here too.
struct Journal {
    // Tasks call this on pool threads, so the list is changed only inside Notify, which pairs with
    // the WaitUntil and Inspect calls below.
    void Ran(int id)
    {
        progress.Notify([&] { ran.push_back(id); });
    }
    void Destroyed()
    {
        progress.Notify([&] { ++destroyed; });
    }
    // Compares with >=, so a count that was already passed also satisfies the wait. Callers assert
    // the result before they rely on the journal.
    bool WaitDestroyed(int count)
    {
        return progress.WaitUntil([&] { return destroyed >= count; });
    }
    // The lambda returns the vector by value, so the caller gets a snapshot that later runs cannot
    // change.
    std::vector<int> Runs()
    {
        return progress.Inspect([&] { return ran; });
    }

    orx_test::Progress progress;
    std::vector<int> ran;
    // Read directly only in the tests that start no pool; the others go through WaitDestroyed.
    int destroyed = 0;
};

class JournalTask final : public ThreadPool::Task {
public:
    using Body = std::function<void()>;

    // The base constructor runs first and throws if a service is missing. In that case this object
    // never came to exist, its destructor does not run and the journal counts nothing.
    JournalTask(orx::IServiceLocator* locator, Journal& journal, int id, Body body = {})
        : Task(locator), journal_(journal), id_(id), body_(std::move(body))
    {
    }

private:
    // Private, so a test can neither delete a task nor put one on the stack: its life ends through
    // Release.
    ~JournalTask() override { journal_.Destroyed(); }

    void RunTask() override
    {
        // Noted before the body runs, so a task whose body throws or blocks still counts as run.
        journal_.Ran(id_);
        // Calling an empty std::function would throw std::bad_function_call, which would look like
        // a failure of the task.
        if (body_)
            body_();
    }

    // Held by reference: the journal has to outlive every task that reports to it.
    Journal& journal_;
    const int id_;
    const Body body_;
};

// Expects `action` to throw the pool's CheckResultFailedException.
template <class Action>
void ExpectPoolFailure(Action action, std::int32_t line, orx::result_t result,
                       const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "expected a failure at line " << line;
    } catch (const orx::CheckResultFailedException& e) {
        // The line identifies the check that failed: in these tests 54 is the creation of the
        // pool, 65 its settings and 78 the adding of a task.
        EXPECT_STREQ(e.GetFile(), "oem/helpers/qd_sdk/thread_pool");
        EXPECT_EQ(e.GetLine(), line);
        EXPECT_EQ(e.GetResult(), result);
        EXPECT_EQ(qd_sdk::ToUtf8String(e.GetMessage()), message);
    }
}

// The pools come from the services module, loaded by its file as the SDK loads it; the tasks
// take their services from a locator of the test's, whose tracer keeps what they trace.
class ThreadPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services_.Load(nullptr, qd_sdk::FromUtf8(test_paths::kServicesModuleName));
        task_services_.Provide(orx::ITracer::interface_id, &tracer_);
        task_services_.Provide(orx::IAllocator::interface_id, &allocator_);
        // The baseline is taken last, so objects already counted after the set-up are not mistaken
        // for leaked tasks.
        live_objects_ = orx::ModuleObjectCount.load();
    }
    void TearDown() override
    {
        // The locals of the test body, pools included, are destroyed before TearDown runs, so any
        // surplus here is a task that somebody still holds.
        EXPECT_EQ(orx::ModuleObjectCount.load(), live_objects_) << "every task is gone";
        EXPECT_EQ(task_services_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(allocator_.refs(), 0u);
    }

    // The task comes back with a count of zero: the first AddRef returns 1. Either a pool or the
    // test must take a reference, or the task is never freed.
    JournalTask* NewTask(int id, JournalTask::Body body = {})
    {
        return new JournalTask(&task_services_, journal_, id, std::move(body));
    }

    oem::helpers::ServicesModule services_;
    orx_test::CapturingTracer tracer_;
    orx_test::CountingAllocator allocator_;
    // Declared after the tracer and the allocator it hands out, so it is destroyed before them.
    orx_test::ScriptableLocator task_services_;
    Journal journal_;
    std::int32_t live_objects_ = 0;
};

TEST_F(ThreadPoolTest, RunsTasksAndDropsThemAfterwards)
{
    ThreadPool pool(services_.locator());
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(pool.AddTask(NewTask(id), 0), orx::sOk);
    EXPECT_EQ(pool.WaitForAllTasks(), orx::sOk);
    ASSERT_TRUE(journal_.WaitDestroyed(3)) << "the pool's reference is the last one";
    // Only the number of runs is checked, since the default settings are not relied on to keep the
    // order 1, 2, 3.
    EXPECT_EQ(journal_.Runs().size(), 3u);
    EXPECT_TRUE(tracer_.lines().empty());
}

// A task whose work throws is traced and the pool goes on with the next one.
TEST_F(ThreadPoolTest, AThrowingTaskIsTracedAndThePoolGoesOn)
{
    // A single thread makes the order certain, which both the list of runs and the order of the
    // traced lines depend on.
    ThreadPool pool(services_.locator(), ThreadPool::Settings{0x1000000, 1, 1000});
    pool.AddTask(NewTask(1, [] {
                     throw orx::CheckResultFailedException("scanner", 151, orx::eAccessDenied)
                         << "check failed";
                 }),
                 0);
    pool.AddTask(NewTask(2, [] { throw std::runtime_error("bad message"); }), 0);
    pool.AddTask(NewTask(3), 0);
    pool.WaitForAllTasks();
    ASSERT_TRUE(journal_.WaitDestroyed(3));
    EXPECT_EQ(journal_.Runs(), (std::vector<int>{1, 2, 3}));

    const std::vector<orx_test::TracedLine> lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 300u);
    // rfind with position 0 is a test for a prefix: whatever follows the result code is left
    // unchecked. The std::runtime_error below is compared whole.
    EXPECT_EQ(lines[0].text.rfind("Error in thread pool task: CheckResultFailedException - check "
                                  "failed: 0x80000045",
                                  0),
              0u)
        << lines[0].text;
    EXPECT_EQ(lines[1].level, 300u);
    EXPECT_EQ(lines[1].text, "Error in thread pool task: bad message");
}

// The count is traced by hand: AddRef gives 1, each successful query raises it to 2 and its
// Release returns 1, and the last Release returns 0 and destroys the task on the spot.
TEST_F(ThreadPoolTest, TasksAnswerTheirTwoInterfaces)
{
    JournalTask* task = NewTask(1);
    const orx::IObject* const as_object = static_cast<orx::IRunnable*>(task);
    ASSERT_EQ(task->AddRef(), 1u);
    for (const orx::iid_t iid : {orx::IObject::interface_id, orx::IRunnable::interface_id}) {
        void* out = nullptr;
        EXPECT_EQ(task->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, as_object);
        EXPECT_EQ(task->Release(), 1u) << "the query added one reference";
    }
    // A non-null start value shows that a refused query clears the pointer and does not merely
    // leave it alone.
    void* out = reinterpret_cast<void*>(0x5E7);
    EXPECT_EQ(task->QueryInterface(orx::IThreadPool::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(task->Release(), 0u);
    EXPECT_EQ(journal_.destroyed, 1);
}

TEST_F(ThreadPoolTest, ATaskNeedsTheAllocatorAndTheTracer)
{
    for (const orx::iid_t missing : {orx::IAllocator::interface_id, orx::ITracer::interface_id}) {
        orx_test::ScriptableLocator locator;
        locator.Provide(orx::ITracer::interface_id, &tracer_);
        locator.Provide(orx::IAllocator::interface_id, &allocator_);
        // Overrides one of the two services just provided, so each round lacks exactly one and the
        // exception must name that one.
        locator.Fail(missing, orx::eNotImplemented);
        try {
            new JournalTask(&locator, journal_, 9);
            ADD_FAILURE() << "expected GetInterfaceException";
        } catch (const orx::GetInterfaceException& e) {
            EXPECT_EQ(e.GetIid(), missing);
            EXPECT_EQ(e.GetResult(), orx::eNotImplemented);
        }
        EXPECT_EQ(locator.refs(), 0u);
    }
    EXPECT_EQ(journal_.destroyed, 0) << "no task was made";
}

TEST_F(ThreadPoolTest, SettingsOutOfRangeAreRefused)
{
    ThreadPool pool(services_.locator());
    // Each row breaks one limit: no threads, one thread more than 0x1000000, and a queue one
    // longer than 0x1000000.
    const ThreadPool::Settings refused[] = {
        {0x1000000, 0, 1000},
        {0x1000000, 0x1000001, 1000},
        {0x1000001, 16, 1000},
    };
    for (const ThreadPool::Settings& settings : refused) {
        // The setter and the constructor must end in the same check, with the same line and
        // message.
        ExpectPoolFailure([&] { pool.SetSettings(settings); }, 65, orx::eInvalidArg,
                          "Error changing thread pool settings");
        ExpectPoolFailure([&] { ThreadPool other(services_.locator(), settings); }, 65,
                          orx::eInvalidArg, "Error changing thread pool settings");
    }
    // Both limits are inclusive, and the third value may be zero.
    EXPECT_NO_THROW(pool.SetSettings({0x1000000, 0x1000000, 0}));
    EXPECT_NO_THROW(pool.SetSettings({0xFFFFFFFF, 1, 1000})) << "all ones is the largest queue";
}

// With one thread and no queue the second task finds the pool full: it is refused and the pool
// keeps no reference to it.
TEST_F(ThreadPoolTest, AFullQueueRefusesTheTask)
{
    // Declared before the pool and so destroyed after it, because the running task refers to it.
    orx_test::Gate release;
    ThreadPool pool(services_.locator(), ThreadPool::Settings{0, 1, 1000});
    pool.AddTask(NewTask(1, [&] { release.Wait(); }), 0);
    JournalTask* refused = NewTask(2);
    ExpectPoolFailure([&] { pool.AddTask(refused, 0); }, 78, orx::eInsufficientResources,
                      "Error adding new task to thread pool");
    // AddRef returning 1 means the count was zero before. The Release that follows therefore
    // destroys the refused task, which makes it one of the two destructions awaited below although
    // it never ran.
    EXPECT_EQ(refused->AddRef(), 1u) << "no reference held by the pool";
    refused->Release();
    release.Open();
    pool.WaitForAllTasks();
    ASSERT_TRUE(journal_.WaitDestroyed(2));
    EXPECT_EQ(journal_.Runs(), std::vector<int>{1});
}

TEST_F(ThreadPoolTest, WaitAndCancelSingleTasks)
{
    orx_test::Gate started;
    orx_test::Gate release;
    ThreadPool pool(services_.locator(), ThreadPool::Settings{0x1000000, 1, 1000});
    JournalTask* running = NewTask(1, [&] {
        started.Open();
        release.Wait();
    });
    JournalTask* queued = NewTask(2);
    // The test's own references keep the tasks alive for the calls that name them.
    running->AddRef();
    queued->AddRef();
    pool.AddTask(running, 0);
    pool.AddTask(queued, 0);
    ASSERT_TRUE(started.Wait());
    // With the only thread held inside the first task, the second can only be in the queue, so the
    // two cancels meet one task in each state.
    EXPECT_EQ(pool.CancelTask(queued), orx::sOk) << "withdrawn while queued";
    EXPECT_EQ(pool.CancelTask(running), orx::sFalse) << "a running task is not withdrawn";
    // Has to come before WaitTask, which would otherwise wait for a task that is itself waiting
    // for this gate.
    release.Open();
    EXPECT_EQ(pool.WaitTask(running), orx::sOk);
    EXPECT_EQ(pool.WaitTask(queued), orx::sOk) << "a task the pool does not hold";
    EXPECT_EQ(journal_.Runs(), std::vector<int>{1});
    pool.WaitForAllTasks();
    // Until these references are given up neither task can be destroyed, so the wait for two
    // destructions must come after them.
    queued->Release();
    running->Release();
    ASSERT_TRUE(journal_.WaitDestroyed(2));
}

TEST_F(ThreadPoolTest, CancelAllTasksWithdrawsTheQueue)
{
    orx_test::Gate started;
    orx_test::Gate release;
    ThreadPool pool(services_.locator(), ThreadPool::Settings{0x1000000, 1, 1000});
    pool.AddTask(NewTask(1, [&] {
                     started.Open();
                     release.Wait();
                 }),
                 0);
    for (int id = 2; id <= 4; ++id)
        pool.AddTask(NewTask(id), 0);
    ASSERT_TRUE(started.Wait());
    // Cancelling waits for the running task, which the gate holds until a queued one is gone.
    std::thread opener([&] {
        // The running task is stuck at the gate, so the first destruction can only be that of a
        // cancelled one. This shows that the queue is emptied without waiting for the running
        // task.
        journal_.WaitDestroyed(1);
        release.Open();
    });
    EXPECT_EQ(pool.CancelAllTasks(), orx::sOk);
    // A std::thread destroyed while joinable ends the process, and this one also uses the gate on
    // this stack.
    opener.join();
    ASSERT_TRUE(journal_.WaitDestroyed(4));
    EXPECT_EQ(journal_.Runs(), std::vector<int>{1});
}

// The pool is created through the locator's factory registry; any failure there is one.
TEST(ThreadPoolCreation, FailuresOfTheRegistryAndTheFactory)
{
    orx_test::FactoryDouble refusing_factory(orx::eOutOfMemory);
    orx_test::FactoryRegistryDouble registry;
    struct Case {
        const char* name;
        bool has_registry;
        orx::IObjectFactory* factory;
        orx::result_t result;
    };
    // Each row gets one step further than the one before, and the code of the step that fails must
    // reach the caller unchanged.
    const Case cases[] = {
        {"no factory registry", false, nullptr, orx::eNoInterface},
        {"no factory for the class", true, nullptr, orx::eNotFound},
        {"the factory fails", true, &refusing_factory, orx::eOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orx_test::ScriptableLocator locator;
        if (c.has_registry)
            locator.Provide(orx::IFactoryRegistry::interface_id, &registry);
        if (c.factory) {
            // The registry is shared by all rows and keeps the factory, so the row that registers
            // one has to stay after the row that expects none.
            ASSERT_EQ(registry.RegisterFactory(0x1B494082, c.factory), orx::sOk);
        }
        ExpectPoolFailure([&] { ThreadPool pool(&locator); }, 54, c.result, "");
        EXPECT_EQ(locator.refs(), 0u);
    }
    // Only the last row gets as far as the factory.
    EXPECT_EQ(refusing_factory.calls(), 1);
    EXPECT_EQ(registry.refs(), 0u);
}

}  // namespace
