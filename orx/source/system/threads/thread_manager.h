// The owner of the real threads of the services module. It runs each runnable at once, on an
// idle thread or a new one, lets a thread go after it was idle for a set time, and makes the
// two pool kinds that borrow its threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "manager_thread_core.h"
#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager.h"
#include "orx/ithread_manager_construct.h"
#include "orx/ithread_pool2_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class ThreadManager : public IThreadManager,
                      public IThreadPool2Factory,
                      public IThreadManagerConstruct,
                      public IShutdown,
                      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x88130F32;
    using Interfaces =
        InterfaceList<IThreadManager, InterfaceAlias<ITaskRunner::interface_id, IThreadManager>,
                      IThreadPool2Factory, IThreadManagerConstruct, IShutdown>;
    using CreationPolicy = LocatorObjectFactory;

    // 0 when an idle thread or a new one takes the runnable; eInsufficientResources (the caller
    // keeps its runnable) when maximumThreads threads exist and none is idle.
    result_t AddTask(IRunnable* runnable) override;
    result_t CreateThreadProvider(std::uint32_t reservedThreads, bool asyncReservation,
                                  ITaskRunner** out) override;
    result_t CreateThreadPool2(const ThreadPoolSettings* settings, IThreadContextGenerator* generator,
                               IThreadPool2** out) override;
    result_t Init(const ThreadManagerSettings* settings) override;
    // Returns once every thread has ended and been joined.
    result_t Shutdown() override;

    // The site through which the manager's threads ask what to do.
    IWorkerSite& worker_site() { return threads_; }

protected:
    explicit ThreadManager(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~ThreadManager() { threads_.Stop(); }

private:
    ManagerThreadCore threads_;
    std::recursive_mutex shutdown_mutex_;
};

}  // namespace orx
