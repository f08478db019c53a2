// The loop that every worker thread of the services module runs for one stay in one component:
// it runs tasks and waits for work as the component's worker site tells it.
#pragma once

#include <cstdint>
#include <memory>

#include "orx/look_before_sleep.h"
#include "orx/result_codes.h"

namespace orx {

class ConditionEvent;
class IThreadContextGenerator;
class ITracer;
class IWorkerSite;
class LocatorHolder;
class PoolTaskItem;
struct WorkerWaitNode;

// The item of `site` that the calling thread is running, or null: a wait of a component for
// its own tasks must not wait for the caller's own one.
const PoolTaskItem* TaskRunningHere(const IWorkerSite* site);
// Whether the calling thread is one of the workers of `site` (running a task or not): a
// component that stops must not wait for the very worker it stops on.
bool WorksHere(const IWorkerSite* site);

class ThreadProcedure {
public:
    enum Command : std::int32_t {
        kLeave = 0,
        kWaitUntimed = 1,
        kWaitTimed = 2,  // at most idle_timeout() milliseconds
        kAskSite = 3,
        kRunTask = 4,
    };

    // `tracer` (may be null) gets one reference.
    ThreadProcedure(ITracer* tracer, IWorkerSite* site);
    ThreadProcedure(const ThreadProcedure&) = delete;
    ThreadProcedure& operator=(const ThreadProcedure&) = delete;
    ~ThreadProcedure();

    void Run();

    // Destroys the context value of the installed generator and makes one with `generator`
    // (null: none, the value stays 0). eUnexpected when a generator throws.
    result_t SetContextGenerator(IThreadContextGenerator* generator);

    // The worker's node, ready to be registered as waiting, with its event reset; null when the
    // node or the event cannot be made, or `holder` is null. The first call keeps a reference on
    // the component's `holder`.
    WorkerWaitNode* PrepareWaitNode(LocatorHolder* holder);
    WorkerWaitNode* wait_node() const { return wait_node_; }
    // The node now belongs to the idle list (withdrawn, freed by whoever pops it).
    void ForgetWaitNode() { wait_node_ = nullptr; }
    // The node is in no list.
    void FreeWaitNode();

    // The item to run or just run, with the component's reference; null when none.
    PoolTaskItem* task() const { return task_; }
    void set_task(PoolTaskItem* task) { task_ = task; }
    // Completes the task just run for its waiters and drops the component's reference.
    void CompleteTask();

    std::int32_t context_value() const { return context_value_; }

    Command command() const { return command_; }
    void set_command(Command command) { command_ = command; }
    std::uint32_t idle_timeout() const { return idle_timeout_; }
    void WaitTimed(std::uint32_t milliseconds)
    {
        idle_timeout_ = milliseconds;
        command_ = kWaitTimed;
    }

private:
    void TraceError(const char* text);
    void WaitIdle();

    ITracer* tracer_;
    LocatorHolder* holder_ = nullptr;
    IThreadContextGenerator* generator_ = nullptr;
    std::unique_ptr<ConditionEvent> wait_event_;
    PoolTaskItem* task_ = nullptr;
    IWorkerSite* site_;
    WorkerWaitNode* wait_node_ = nullptr;
    std::int32_t context_value_ = 0;
    std::uint32_t idle_timeout_ = 0;
    Command command_ = kAskSite;
    // While this worker's idle waits have lately been short, it looks for the work to come on
    // its processor before it sleeps: a task handed over meanwhile costs its adder no wake-up
    // and the worker no sleep.
    LookBeforeSleep idle_look_;
};

}  // namespace orx
