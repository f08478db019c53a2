// How a pool borrows threads: it hands its worker runnable to the thread manager, and the
// runnable keeps the manager's thread inside the pool until the pool lets it go. The starter's
// last release waits until every worker of the pool has left; let go on one of those workers,
// it goes instead once the last of them has left.
#pragma once

#include <atomic>
#include <cstdint>

#include "condition_event.h"
#include "orx/iobject.h"
#include "orx/object_root.h"
#include "worker_start.h"

namespace orx {

class IRunnable;
class IThreadManager;

class PoolThreadStarter final : public IObject, private ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // eInvalidArg for a null `out`, `site` or `manager`; a locator without allocator or tracer
    // throws GetInterfaceException. Counted as a module object.
    static result_t Create(IServiceLocator* locator, IWorkerSite* site, IThreadManager* manager,
                           WorkersGoneCallback callback, void* argument, PoolThreadStarter** out);

    // One more worker for the site: the thread manager's AddTask of the worker runnable.
    result_t StartOne();
    // Starts that each new worker passes on to a further one.
    void set_pending_starts(std::int32_t count) { pending_.store(count); }

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // The last Release, made on one of the pool's workers: it returns at once, and the starter
    // goes (its callback included) when the last worker has left, on that worker's thread.
    void ReleaseOnWorker();
    // Answers no interface.
    result_t QueryInterface(iid_t iid, void** out) override;

private:
    friend class PoolWorkerRunnable;

    PoolThreadStarter(IServiceLocator* locator, IWorkerSite* site, IThreadManager* manager,
                      WorkersGoneCallback callback, void* argument);
    ~PoolThreadStarter();
    PoolThreadStarter(const PoolThreadStarter&) = delete;
    PoolThreadStarter& operator=(const PoolThreadStarter&) = delete;

    result_t MakeWorkerRunnable();
    // On a thread of the thread manager.
    void RunWorker();
    void WorkerRunnableReleased();
    // Destruction and the module count, after the last reference.
    void Destroy();

    IWorkerSite* const site_;
    // Cleared for a starter that never became whole.
    WorkersGoneCallback callback_;
    void* const argument_;
    std::atomic<std::int32_t> pending_{0};
    IThreadManager* const manager_;
    // Stays valid while a worker runs, also once the starter's own reference has gone: chained
    // starts come from workers, whose tasks hold the runnable.
    IRunnable* runnable_ = nullptr;
    bool holds_runnable_ = false;
    ConditionEvent runnable_released_;
    // Set by ReleaseOnWorker: the runnable's end ends the starter.
    std::atomic<bool> released_on_worker_{false};
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace orx
