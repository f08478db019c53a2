// How a pool borrows threads: it hands its worker runnable to the thread manager, and the
// runnable keeps the manager's thread inside the pool until the pool lets it go. The starter's
// last release waits until every worker of the pool has left.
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
    void WorkerRunnableReleased() { runnable_released_.Set(); }

    IWorkerSite* const site_;
    const WorkersGoneCallback callback_;
    void* const argument_;
    std::atomic<std::int32_t> pending_{0};
    IThreadManager* const manager_;
    IRunnable* runnable_ = nullptr;
    ConditionEvent runnable_released_;
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace orx
