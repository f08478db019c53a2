// What ThreadPool1, ThreadPool2 and ThreadProvider share: the task count with its waiters, the
// queue of pending items, the idle workers and the hand-off to them, the borrowing of threads
// from the thread manager, and the stop. The core is the worker site of its component; the
// component adds its checks, limits and queue order on the adder side.
//
// The core lives as long as its component or any of its workers: a component let go on one of
// its own workers (a task that drops the last reference to the object owning the pool) stops
// without waiting for that worker, which leaves afterwards through a core that is still whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "all_done_signal.h"
#include "condition_event.h"
#include "pool_task_item.h"
#include "worker_site.h"
#include "worker_wait_node.h"

namespace orx {

class IRunnable;
class IServiceLocator;
class IThreadContext;
class IThreadContextGenerator;
class IThreadManager;
class LocatorHolder;
class PoolThreadStarter;

class WorkerPoolCore final : public IWorkerSite {
public:
    struct Rules {
        // The component's name, as the site reports it.
        const char* name = nullptr;
        // Items being run are kept in a list of their own, for lookups (ThreadPool1).
        bool tracks_running = false;
        // No timed idle wait: a worker above the keep-alive count leaves as soon as it finds no
        // work (ThreadProvider).
        bool leave_when_idle_above_keep_alive = false;
        // A task that finds no idle worker and no room for a new one is refused instead of
        // queued (ThreadProvider).
        bool refuse_without_worker = false;
        // Workers above the maximum leave: it can be lowered while the pool runs (ThreadPool2).
        bool shed_workers_above_maximum = false;
    };

    // The component's hold on its core.
    struct Releaser {
        void operator()(WorkerPoolCore* core) const { core->Release(); }
    };
    using Holder = std::unique_ptr<WorkerPoolCore, Releaser>;
    // A core with the component's reference; throws std::bad_alloc.
    static Holder Make(Rules rules);

    WorkerPoolCore(const WorkerPoolCore&) = delete;
    WorkerPoolCore& operator=(const WorkerPoolCore&) = delete;

    // Prepares the stop event, the locator holder (`shared_holder`, or a new one over the
    // locator) and the starter over `manager`. Throws when the locator lacks allocator or tracer.
    result_t Init(IServiceLocator* locator, IThreadManager* manager, LocatorHolder* shared_holder);

    // Installed by every worker that enters the component (one reference; null: none).
    void set_context_generator(IThreadContextGenerator* generator);
    // Told before a worker waits for work after a run (not owned; null: none).
    void set_thread_context(IThreadContext* context) { thread_context_ = context; }

    // Values that the component keeps current; each worker reads them at its next decision.
    std::uint32_t keep_alive() const { return keep_alive_.load(); }
    void set_keep_alive(std::uint32_t count) { keep_alive_.store(count); }
    std::uint32_t idle_timeout() const { return idle_timeout_.load(); }
    void set_idle_timeout(std::uint32_t milliseconds) { idle_timeout_.store(milliseconds); }
    std::uint32_t maximum_threads() const { return maximum_threads_.load(); }
    void set_maximum_threads(std::uint32_t count) { maximum_threads_.store(count); }

    // Guards the queue, the idle list and the component's own lists and settings.
    std::recursive_mutex& mutex() { return mutex_; }
    // Under the mutex: the queue, and the items being run or handed to a worker in the order
    // they were taken (with tracks_running).
    const TaskList& pending() const { return pending_; }
    const TaskList& running() const { return running_; }
    bool shutting_down() const { return shutting_down_; }

    std::uint32_t task_count() const { return task_count_.load(); }
    std::uint32_t thread_count() const { return thread_count_.load(); }
    std::uint32_t failed_starts() const { return failed_starts_.load(); }
    // Takes a place for one more task while fewer than `limit` are counted.
    bool ReserveTask(std::uint32_t limit);
    void AddToTaskCount(std::uint32_t count) { task_count_.fetch_add(count); }
    // Gives `count` places back; the waiters return when the count reaches 0.
    void ReleaseCount(std::uint32_t count);
    // Until nothing is queued, running or starting; called from a task of this component, until
    // nothing else is.
    void WaitAll();

    // Starts `count` workers that start each other; the first start's error takes the counts back.
    result_t StartWorkers(std::uint32_t count);
    // Waits until the workers of StartWorkers have begun: eInsufficientResources when a start
    // failed since `failed_before` was read.
    result_t AwaitStartedWorkers(std::uint32_t failed_before);
    // The pool's reserved workers at Init: StartWorkers, then, unless `async`, the wait for them
    // to begin (eInsufficientResources when one could not start).
    result_t StartReservedWorkers(std::uint32_t count, bool async);

    // A new item for `runnable` over the component's holder; a failure gives the task's place back.
    result_t MakeItem(IRunnable* runnable, PoolTaskItem** out);

    // Hands `item`, which holds a place in the task count, to the most recently idle worker, or
    // queues it with `insert_locked(queue, item)` (with a reference for the queue) and starts a worker when
    // there is room for one. Under the mutex `refuse_locked` may refuse the item first with a
    // non-zero result. Every refusal gives the place back. Results: 0; eInvalidState after Stop;
    // eInsufficientResources when no worker existed and none could be started (ThreadProvider:
    // the start's error, and eInsufficientResources when there was no room for a worker).
    template <class Refuse, class Insert>
    result_t Submit(PoolTaskItem* item, Refuse refuse_locked, Insert insert_locked)
    {
        Dispatch dispatch;
        result_t result;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            result = shutting_down_ ? eInvalidState : refuse_locked();
            if (result != sOk) {
                ReleaseCount(1);
            } else {
                dispatch = DispatchLocked(item);
                if (!dispatch.worker)
                    result = QueueLocked(item, dispatch, insert_locked);
            }
        }
        FinishDispatch(dispatch, item);
        return result;
    }

    // Starts workers for queued tasks up to the maximum (after it was raised).
    void GrowWorkers();
    // Sends idle workers away while there are more than the maximum (after it was lowered).
    void WakeSurplusWorkers();

    // Withdraws every queued item (their waiters return) and gives their places back.
    void CancelAllPending();

    // Refuses new tasks, lets the workers run what is queued and waits until every worker has
    // left. On one of the workers it waits for every other one instead, and that worker's own
    // departure completes the stop.
    void Stop();
    // Stop for the pool's Shutdown: one caller at a time, so that a second Shutdown returns only
    // once the workers are gone. sOk.
    result_t Shutdown();

    result_t Start(ThreadProcedure& procedure) override;
    void StartFailed() override;
    void Next(ThreadProcedure& procedure) override;
    void Woken(WorkerWaitNode* node, ThreadProcedure& procedure) override;
    void TimedOut(WorkerWaitNode* node, ThreadProcedure& procedure) override;
    void WaitFailed(WorkerWaitNode* node, ThreadProcedure& procedure) override;
    void Exited(ThreadProcedure& procedure) override;
    const char* GetName() override;

private:
    // Where an adder's item goes, decided under the mutex.
    struct Dispatch {
        WorkerWaitNode* worker = nullptr;  // gets the item (already taken for it)
        IdleList dismissed;                // surplus workers, woken without an item to leave
        bool any_worker = false;           // a worker existed when none was idle
        bool start_worker = false;         // a new worker is counted and must be started
    };
    // How a worker that found no work goes on.
    enum class IdleChoice { kRegistered, kLeave, kLeft };

    explicit WorkerPoolCore(Rules rules);
    // Stops, then withdraws what is still queued without running it.
    ~WorkerPoolCore();
    void AddRef() { refs_.fetch_add(1); }
    void Release();

    // The starter's end: every worker has left. Drops the workers' reference.
    static void ThreadsGone(void* core);
    // On a worker of this core: until no other task is queued, running or starting, and every
    // other worker has left.
    void AwaitOtherWorkers();
    Dispatch DispatchLocked(PoolTaskItem* item);
    template <class Insert>
    result_t QueueLocked(PoolTaskItem* item, const Dispatch& dispatch, Insert insert_locked)
    {
        if (!dispatch.start_worker && rules_.refuse_without_worker) {
            ReleaseCount(1);
            return eInsufficientResources;
        }
        item->AddRef();
        insert_locked(pending_, item);
        return dispatch.start_worker ? StartWorkerLocked(item, dispatch.any_worker) : sOk;
    }
    // Under the mutex: starts the worker already counted in the thread count for `queued`.
    // When it fails and no other worker can take the item, the item is withdrawn with its place.
    result_t StartWorkerLocked(PoolTaskItem* queued, bool any_worker);
    // Under the mutex: starts a worker already counted; the counts go back when it fails.
    result_t StartCountedWorkerLocked();
    static void FinishDispatch(Dispatch& dispatch, PoolTaskItem* item);
    // Under the mutex: claims the most recently idle worker that stays, moving the claimed
    // surplus workers to `dismissed` (out of the thread count already); null when none is idle.
    WorkerWaitNode* ClaimStayingWorkerLocked(IdleList& dismissed);
    static void WakeAll(IdleList& claimed);
    PoolTaskItem* TakeNextLocked(std::uint32_t* discarded);
    void TakenLocked(PoolTaskItem* item);
    void BeforeIdleWait(std::int32_t context_value);
    IdleChoice ChooseIdleLocked(WorkerWaitNode* node);
    // A worker above the maximum gives up its place; false when there is none above it.
    bool ShedSurplusWorker();
    void Continue(ThreadProcedure& procedure, PoolTaskItem* taken, IdleChoice choice, bool after_run);
    void AfterIdleWait(ThreadProcedure& procedure, WorkerWaitNode* node, std::uint32_t keep_alive);

    const Rules rules_;
    IThreadContextGenerator* context_generator_ = nullptr;
    IThreadContext* thread_context_ = nullptr;
    std::atomic<std::uint32_t> task_count_{0};
    std::atomic<std::uint32_t> waiters_{0};
    AllDoneSignal all_done_;
    // The waiters that run a task of this component themselves: they are done at a count of 1.
    std::atomic<std::uint32_t> task_waiters_{0};
    AllDoneSignal others_done_;
    std::atomic<std::uint32_t> thread_count_{0};
    // Workers between their Start and their Exited.
    std::atomic<std::uint32_t> inside_{0};
    // Stops made on a worker, waiting for the rest to end: woken when at most one task or one
    // worker is left.
    std::atomic<std::uint32_t> stop_waiters_{0};
    AllDoneSignal others_gone_;
    // The component's, and the workers' while the starter lives.
    std::atomic<std::uint32_t> refs_{1};
    TaskList pending_;
    TaskList running_;
    IdleList idle_;
    LocatorHolder* holder_ = nullptr;
    PoolThreadStarter* starter_ = nullptr;
    std::recursive_mutex mutex_;
    std::recursive_mutex shutdown_mutex_;
    // Set once every worker has left, for good; only once a starter was made.
    ConditionEvent threads_gone_{ConditionEvent::ResetMode::kManual};
    bool starter_made_ = false;
    std::atomic<std::uint32_t> failed_starts_{0};
    bool shutting_down_ = false;
    std::atomic<std::uint32_t> keep_alive_{0};
    std::atomic<std::uint32_t> idle_timeout_{0};
    std::atomic<std::uint32_t> maximum_threads_{0};
};

}  // namespace orx
