// The framework's general thread pool: a priority-ordered queue of runnables worked off by a
// bounded, self-adjusting set of workers borrowed from the thread manager.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/ithread_pool.h"
#include "orx/ithread_pool1_construct.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "worker_pool_core.h"

namespace orx {

class ThreadPool1 : public IThreadPool,
                    public IShutdown,
                    public IThreadPool1Construct,
                    public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x1B494082;
    using Interfaces = InterfaceList<IThreadPool, IShutdown, IThreadPool1Construct>;
    using CreationPolicy = LocatorObjectFactory;

    result_t Init(const ThreadPoolParams* params, IThreadContext* context) override;
    result_t GetParams(ThreadPoolParams* out) override;
    result_t SetParams(const ThreadPoolParams* params) override;
    result_t AddTask(IRunnable* runnable, std::int32_t priority) override;
    result_t AddUniqueTask(IRunnable* runnable, std::int32_t priority) override;
    result_t WaitTask(IRunnable* runnable) override;
    result_t CancelTask(IRunnable* runnable) override;
    result_t GetTaskState(IRunnable* runnable, std::int32_t* state) override;
    result_t WaitForAllTasks() override;
    result_t CancelAllTasks() override;

    // Refuses new tasks, runs what is queued and waits until every worker has left. The pool
    // stays initialised.
    result_t Shutdown() override;

    // Init with the pool's own thread context, which makes the value 0 and does nothing else.
    result_t Init(const ThreadPoolParams* params) override;

    // The site through which the workers ask the pool what to do.
    IWorkerSite& worker_site() { return *core_; }

protected:
    explicit ThreadPool1(IServiceLocator* locator);
    ~ThreadPool1();

private:
    enum State : std::int32_t { kCreated = 0, kInitialising = 1, kRunning = 2, kFailed = 3 };

    result_t InitOnce(const ThreadPoolParams* params, IThreadContext* context);
    // False for invalid parameters; the stored values change only for valid ones.
    bool StoreParams(const ThreadPoolParams& params);
    result_t AddTaskTo(IRunnable* runnable, std::int32_t priority, bool unique);
    bool running() const { return state_.load() == kRunning; }
    // Under the mutex: the first queued item of the runnable, else its first running one.
    PoolTaskItem* FindLocked(IRunnable* runnable, PoolTaskState* where) const;
    // A counted reference on what FindLocked finds; null when the pool does not hold it.
    PoolTaskItem* Lookup(IRunnable* runnable, PoolTaskState* where);

    WorkerPoolCore::Holder core_;
    std::atomic<std::uint32_t> task_limit_;
    std::atomic<std::int32_t> default_priority_{0};
    std::atomic<std::int32_t> state_{kCreated};
};

}  // namespace orx
