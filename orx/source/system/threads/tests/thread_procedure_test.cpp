/*
 * Tests the loop that a pool worker runs, without any real pool or extra thread. The procedure
 * asks a site what to do next and obeys the command it sets; here the site is scripted by each
 * test and Run is called on the test's own thread, so results can be read as soon as it returns.
 * The tests follow the start, the run of a task item, the context value and the wait node. The
 * fixture's destructor then checks that no reference, trace record or module object is left.
 */
#include "thread_procedure.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "context_doubles.h"
#include "locator_holder.h"
#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/test_runnable.h"
#include "pool_task_item.h"
#include "worker_site.h"
#include "worker_wait_node.h"

namespace orx {
namespace {

using orx_test::CapturingTracer;
using orx_test::CountingContextGenerator;
using orx_test::TestRunnable;

// The tests compare whole strings, so a changed message in the procedure needs the same change
// here.
constexpr const char* kStartFailedText = "Thread procedure of a new thread cannot be initialized.";
constexpr const char* kTaskThrewText = "ThreadProcedure caught an exception from the runnable task";
constexpr const char* kGeneratorText =
    "ThreadProcedure cannot install new context generator for the thread";

// A site whose answers the test scripts; by default a worker starts and leaves at once.
class ScriptedSite final : public IWorkerSite {
public:
    std::function<result_t(ThreadProcedure&)> on_start = [](ThreadProcedure&) { return sOk; };
    // The first call comes before a task was ever set, so CompleteTask has to accept a procedure
    // that has none.
    std::function<void(ThreadProcedure&)> on_next = [](ThreadProcedure& procedure) {
        procedure.CompleteTask();
        procedure.set_command(ThreadProcedure::kLeave);
    };
    int nexts = 0;
    int exits = 0;

    result_t Start(ThreadProcedure& procedure) override { return on_start(procedure); }
    void StartFailed() override {}
    void Next(ThreadProcedure& procedure) override
    {
        ++nexts;
        on_next(procedure);
    }
    void Woken(WorkerWaitNode*, ThreadProcedure& procedure) override { Leave(procedure); }
    void TimedOut(WorkerWaitNode*, ThreadProcedure& procedure) override { Leave(procedure); }
    void WaitFailed(WorkerWaitNode*, ThreadProcedure& procedure) override { Leave(procedure); }
    void Exited(ThreadProcedure&) override { ++exits; }
    const char* GetName() override { return "Scripted"; }

private:
    // The end of a wait, whatever its cause, gives the wait node back before the worker is told to
    // leave.
    static void Leave(ThreadProcedure& procedure)
    {
        procedure.FreeWaitNode();
        procedure.set_command(ThreadProcedure::kLeave);
    }
};

class ThreadProcedureTest : public ::testing::Test {
protected:
    ThreadProcedureTest() { EXPECT_EQ(LocatorHolder::Create(&locator_, &holder_), sOk); }
    ~ThreadProcedureTest() override
    {
        // The fixture's own reference to the holder has to go before the counts are read.
        // Procedures and items are locals of the test or handed over by it, so they are gone by
        // the time this destructor runs.
        holder_->Release();
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(tracer_.open_records(), 0u);
        EXPECT_EQ(ModuleObjectCount.load(), 0);
    }

    // A taken item for `runnable`, as a site hands it to the procedure.
    PoolTaskItem* TakenItem(TestRunnable& runnable)
    {
        PoolTaskItem* item = nullptr;
        EXPECT_EQ(PoolTaskItem::Create(&item), sOk);
        item->Init(&runnable, holder_);
        EXPECT_TRUE(item->Take());
        return item;
    }

    // The site runs `item` once after the start, then lets the worker go.
    void RunOnce(PoolTaskItem* item)
    {
        // The script has two steps. The first call hands out the item and flips the flag; the
        // second completes the item and ends the loop. A normal run therefore counts two calls of
        // Next. The lambda is mutable because the flag lives in its capture.
        site_.on_next = [item, first = true](ThreadProcedure& procedure) mutable {
            procedure.CompleteTask();
            if (std::exchange(first, false)) {
                procedure.set_task(item);
                procedure.set_command(ThreadProcedure::kRunTask);
            } else {
                procedure.set_command(ThreadProcedure::kLeave);
            }
        };
        ThreadProcedure procedure(&tracer_, &site_);
        procedure.Run();
    }

    orx_test::ScriptableLocator locator_;
    LocatorHolder* holder_ = nullptr;
    CapturingTracer tracer_;
    ScriptedSite site_;
};

TEST_F(ThreadProcedureTest, AFailedStartIsTracedAndTheWorkerLeavesAtOnce)
{
    // With a failed start the loop must not be entered, so the site is never asked for a next
    // step.
    site_.on_start = [](ThreadProcedure&) { return eOutOfMemory; };
    ThreadProcedure procedure(&tracer_, &site_);
    procedure.Run();
    EXPECT_EQ(site_.nexts, 0);
    ASSERT_EQ(tracer_.lines().size(), 1u);
    EXPECT_EQ(tracer_.lines()[0].level, kTraceError);
    EXPECT_EQ(tracer_.lines()[0].text, kStartFailedText);
}

TEST_F(ThreadProcedureTest, ARunnableThatThrowsIsTracedOnceAndTheLoopGoesOn)
{
    TestRunnable runnable([](std::int32_t) -> result_t { throw std::logic_error("broken task"); });
    PoolTaskItem* item = TakenItem(runnable);
    // Keeps the item alive beyond the run, so that its state can still be read.
    item->AddRef();
    RunOnce(item);
    // The second call of Next is the proof that the loop survived the exception. The item ends as
    // completed although its runnable threw.
    EXPECT_EQ(site_.nexts, 2);
    EXPECT_EQ(item->state(), PoolTaskItem::kCompleted);
    item->Release();
    ASSERT_EQ(tracer_.lines().size(), 1u);
    EXPECT_EQ(tracer_.lines()[0].level, kTraceError);
    EXPECT_EQ(tracer_.lines()[0].text, kTaskThrewText);
}

TEST_F(ThreadProcedureTest, AnErrorThatARunnableReturnsIsNotTraced)
{
    // An error code is an ordinary result of a runnable; unlike an exception it leaves no trace
    // line.
    TestRunnable runnable([](std::int32_t) { return eUnexpected; });
    RunOnce(TakenItem(runnable));
    EXPECT_EQ(runnable.runs(), 1);
    EXPECT_TRUE(tracer_.lines().empty());
}

TEST_F(ThreadProcedureTest, ATracerThatRefusesTheLevelGetsNothing)
{
    tracer_.SetLevel(kTraceCritical);
    // Throws an int, so a handler for std::exception alone would let it escape. The error line
    // itself is below the critical level that the tracer accepts and is dropped.
    TestRunnable runnable([](std::int32_t) -> result_t { throw 5; });
    RunOnce(TakenItem(runnable));
    EXPECT_TRUE(tracer_.lines().empty());
}

TEST_F(ThreadProcedureTest, WorksWithoutATracer)
{
    site_.on_start = [](ThreadProcedure&) { return eOutOfMemory; };
    ThreadProcedure procedure(nullptr, &site_);
    procedure.Run();
    EXPECT_EQ(site_.nexts, 0);
}

TEST_F(ThreadProcedureTest, TheContextValueGoesToEveryRunAndIsDestroyedAtTheEnd)
{
    CountingContextGenerator generator;
    // The generator is installed from Start, before the first task, so the value 1 is already
    // there when the runnable is called. It is destroyed with the procedure, before RunOnce
    // returns.
    site_.on_start = [&](ThreadProcedure& procedure) { return procedure.SetContextGenerator(&generator); };
    TestRunnable runnable;
    RunOnce(TakenItem(runnable));
    EXPECT_EQ(runnable.contexts(), std::vector<std::int32_t>{1});
    EXPECT_EQ(generator.destroyed(), std::vector<std::int32_t>{1});
    EXPECT_EQ(generator.refs(), 0u);
}

TEST_F(ThreadProcedureTest, AGeneratorThatThrowsIsTraced)
{
    CountingContextGenerator generator;
    generator.throw_on_create = true;
    ThreadProcedure procedure(&tracer_, &site_);
    // SetContextGenerator works without Run. The exception becomes eUnexpected, the context value
    // stays 0 and the reference to the generator is given back.
    EXPECT_EQ(procedure.SetContextGenerator(&generator), eUnexpected);
    EXPECT_EQ(procedure.context_value(), 0);
    EXPECT_EQ(generator.refs(), 0u);
    ASSERT_EQ(tracer_.lines().size(), 1u);
    EXPECT_EQ(tracer_.lines()[0].level, kTraceError);
    EXPECT_EQ(tracer_.lines()[0].text, kGeneratorText);
}

TEST_F(ThreadProcedureTest, SwitchingGeneratorsDestroysTheOldValueFirst)
{
    CountingContextGenerator first;
    CountingContextGenerator second;
    ThreadProcedure procedure(&tracer_, &site_);
    EXPECT_EQ(procedure.SetContextGenerator(&first), sOk);
    // Installing the generator that is already in place changes nothing: the created count stays
    // at 1.
    EXPECT_EQ(procedure.SetContextGenerator(&first), sOk);
    EXPECT_EQ(first.created(), 1);
    EXPECT_EQ(procedure.SetContextGenerator(&second), sOk);
    EXPECT_EQ(first.destroyed(), std::vector<std::int32_t>{1});
    EXPECT_EQ(first.refs(), 0u);
    // This 1 is the first value of the second generator, which counts for itself; the first
    // generator's value 1 was destroyed above.
    EXPECT_EQ(procedure.context_value(), 1);
    EXPECT_EQ(second.refs(), 1u);

    // A failing Destroy keeps the new generator out.
    second.destroy_result = eUnspecifiedError;
    // The old generator is dropped even though its Destroy failed, so the procedure ends up with
    // no generator, a context value of 0 and no reference to either one.
    EXPECT_EQ(procedure.SetContextGenerator(&first), eUnspecifiedError);
    EXPECT_EQ(procedure.context_value(), 0);
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(second.refs(), 0u);
}

TEST_F(ThreadProcedureTest, AFailingCreateInstallsNothing)
{
    CountingContextGenerator generator;
    // A failure that is returned passes through unchanged and untraced, in contrast to the thrown
    // one.
    generator.create_result = eOutOfMemory;
    ThreadProcedure procedure(&tracer_, &site_);
    EXPECT_EQ(procedure.SetContextGenerator(&generator), eOutOfMemory);
    EXPECT_EQ(generator.refs(), 0u);
    EXPECT_TRUE(tracer_.lines().empty());
}

TEST_F(ThreadProcedureTest, TheWaitNodeNeedsTheComponentsHolder)
{
    ThreadProcedure procedure(&tracer_, &site_);
    // The holder is needed only to make the node. The first call has neither a node nor a holder
    // and returns null; once the node exists, a null holder is enough.
    EXPECT_EQ(procedure.PrepareWaitNode(nullptr), nullptr);
    WorkerWaitNode* node = procedure.PrepareWaitNode(holder_);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->state.load(), WorkerWaitNode::kWaiting);
    EXPECT_NE(node->event, nullptr);
    EXPECT_EQ(procedure.wait_node(), node);
    // The same node and event each time.
    node->state.store(WorkerWaitNode::kHandedOver);
    EXPECT_EQ(procedure.PrepareWaitNode(nullptr), node);
    EXPECT_EQ(node->state.load(), WorkerWaitNode::kWaiting);
}

}  // namespace
}  // namespace orx
