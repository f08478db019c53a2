// A first-in, first-out pool made by the thread manager: every task gets a handle, the minimum
// of workers can be started (and waited for) at creation, and the maximum can change while the
// pool runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/ithread_pool2.h"
#include "orx/ithread_pool2_settings.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "worker_pool_core.h"

namespace orx {

class ThreadPool2 : public IThreadPool2,
                    public IThreadPool2Settings,
                    public IShutdown,
                    public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<IThreadPool2, IThreadPool2Settings, IShutdown>;
    using CreationPolicy = SimpleObjectFactory;

    // Over the workers of `manager`, sharing `holder` (null: a holder of its own), with
    // `generator` (may be null) for the workers' context values. Starts the minimum of workers;
    // without asyncReservation it returns once they began (eInsufficientResources when one of
    // them could not start).
    result_t Init(IThreadManager* manager, LocatorHolder* holder, IThreadContextGenerator* generator,
                  const ThreadPoolSettings* settings);

    result_t AddTask(IRunnable* runnable, IAsyncOperation** out) override;
    result_t WaitForAllTasks() override;
    result_t CancelAllTasks() override;
    result_t SetSettings(const ThreadPoolSettings* settings) override;
    result_t GetSettings(ThreadPoolSettings* out) override;
    result_t Shutdown() override;

    // The site through which the workers ask the pool what to do.
    IWorkerSite& worker_site() { return *core_; }

protected:
    explicit ThreadPool2(IServiceLocator* locator);
    ~ThreadPool2();

private:
    // False for invalid settings.
    bool StoreSettings(const ThreadPoolSettings& settings);

    WorkerPoolCore::Holder core_;
    std::atomic<std::uint32_t> task_limit_{0};
    // As last given (the queue length 0xFFFFFFFF is kept); under the core's mutex.
    ThreadPoolSettings settings_{};
};

}  // namespace orx
