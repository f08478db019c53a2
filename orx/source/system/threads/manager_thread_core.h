// The real threads of the thread manager: the runnables on their way to threads being started,
// the idle threads, the start of new ones, the idle time-out, the joins and the stop. The core
// is the worker site of the manager's threads, a member of its own (the threads keep calling it
// while the manager's destructor stops them).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "condition_event.h"
#include "orx/thread_manager_settings.h"
#include "pool_task_item.h"
#include "worker_site.h"
#include "worker_wait_node.h"

namespace orx {

class IRunnable;
class IServiceLocator;
class LocatorHolder;
class ThreadLauncher;

class ManagerThreadCore final : public IWorkerSite {
public:
    ManagerThreadCore() = default;
    ManagerThreadCore(const ManagerThreadCore&) = delete;
    ManagerThreadCore& operator=(const ManagerThreadCore&) = delete;
    // Stops, then drops what is still queued without running it.
    ~ManagerThreadCore();

    // Prepares the stop event, the locator holder and the launcher; no thread is started.
    // eInvalidState the second time. Throws when the locator lacks allocator or tracer.
    result_t Init(IServiceLocator* locator, const ThreadManagerSettings& settings);
    // Shared with the task items and the pools that the manager makes.
    LocatorHolder* holder() const { return holder_; }

    // 0 when an idle thread or a new one takes the runnable; eInvalidState after Stop began;
    // eInsufficientResources (the caller keeps its runnable) when the maximum of threads exist
    // and none is idle; the start error when no thread could take it.
    result_t AddTask(IRunnable* runnable);

    // Refuses new work, lets the busy threads finish what they run and what is queued, and
    // returns once every thread has ended and been joined. Not from one of these threads.
    void Stop();

    result_t Start(ThreadProcedure& procedure) override;
    void StartFailed() override;
    void Next(ThreadProcedure& procedure) override;
    void Woken(WorkerWaitNode* node, ThreadProcedure& procedure) override;
    void TimedOut(WorkerWaitNode* node, ThreadProcedure& procedure) override;
    void WaitFailed(WorkerWaitNode* node, ThreadProcedure& procedure) override;
    void Exited(ThreadProcedure& procedure) override;
    const char* GetName() override { return "ThreadManager"; }

private:
    static void ThreadsGone(void* core);
    // Under the mutex: the next queued item for a thread, else registers the thread as idle.
    PoolTaskItem* TakeOrWaitLocked(WorkerWaitNode* node, bool* registered);
    void Continue(ThreadProcedure& procedure, PoolTaskItem* taken, bool registered);
    void AfterIdleWait(WorkerWaitNode* node, ThreadProcedure& procedure);

    std::atomic<std::uint32_t> thread_count_{0};
    // Items on their way to threads that are being started; whichever thread asks first takes them.
    TaskList queue_;
    IdleList idle_;
    LocatorHolder* holder_ = nullptr;
    ThreadLauncher* launcher_ = nullptr;
    // The thread that ended last and is not joined yet (0: none).
    std::atomic<pthread_t> last_exited_{0};
    std::recursive_mutex mutex_;
    ConditionEvent threads_gone_;
    std::atomic<std::uint32_t> failed_starts_{0};
    bool shutting_down_ = false;
    std::uint32_t maximum_threads_ = 0;
    std::uint32_t idle_timeout_ = 0;
};

}  // namespace orx
