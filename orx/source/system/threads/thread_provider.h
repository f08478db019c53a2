// Runs every submitted runnable at once on a worker of its own, borrowed from the thread
// manager; it keeps a reserved number of workers and never keeps a backlog.
#pragma once

#include <cstdint>

#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/itask_runner.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "worker_pool_core.h"

namespace orx {

class ThreadProvider : public ITaskRunner,
                       public IShutdown,
                       public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITaskRunner, IShutdown>;
    using CreationPolicy = SimpleObjectFactory;

    // Over the workers of `manager`, sharing `holder` (null: a holder of its own). Starts the
    // reserved workers; without asyncReservation it returns once they began.
    result_t Init(IThreadManager* manager, LocatorHolder* holder, std::uint32_t reserved_threads,
                  bool async_reservation);

    result_t AddTask(IRunnable* runnable) override;
    result_t Shutdown() override;

    // The site through which the workers ask the pool what to do.
    IWorkerSite& worker_site() { return *core_; }

protected:
    explicit ThreadProvider(IServiceLocator* locator);
    ~ThreadProvider();

private:
    WorkerPoolCore::Holder core_;
};

}  // namespace orx
