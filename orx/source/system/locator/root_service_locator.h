// The root service locator (class 0x27C14243): the first object of the framework and the root of
// every service lookup in the process. It owns the allocator and the tracer, the thread manager,
// the built-in services and the timer, the factory registries, the service tables, a table of
// type descriptors and an ordered list of child service providers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "orx/embedded_object.h"
#include "orx/iallocator.h"
#include "orx/interface_list.h"
#include "orx/iroot_service_locator.h"
#include "orx/iservice_provider_chain.h"
#include "orx/ishutdown.h"
#include "orx/ithread_manager.h"
#include "orx/itracer.h"
#include "orx/module_entry.h"
#include "orx/object.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "orx/writer_preferring_lock.h"
#include "ps_factory_registry.h"
#include "root_factory_registry.h"
#include "root_meta_info_table.h"
#include "service_table.h"

namespace orx {

class RootLocatorLink;

// A service the locator creates: the class switch that makes its factory, the service id asked
// from the factory, the class id, and the name its failure message shows.
struct LocatorServiceRow {
    ClassSwitch lookup;
    iid_t service_id;
    clsid_t class_id;
    const char* name;
};

// What a root locator creates: the thread manager's switch, the built-in services in order, and
// the timer, made on its first request.
struct LocatorServiceRows {
    ClassSwitch thread_manager_lookup;
    const LocatorServiceRow* builtin;
    std::size_t builtin_count;
    LocatorServiceRow timer;
};

// The services module's own rows.
const LocatorServiceRows& DefaultLocatorServiceRows() noexcept;

class RootServiceLocator;

// The creation of the class factory: memory from the parent's allocator when there is a parent,
// else operator new; then Init, whose failure is traced through the parent.
struct RootLocatorCreation {
    template <class T>
    static result_t CreateInstance(IServiceLocator* parent, iid_t iid, void** out) noexcept
    {
        return T::Create(parent, DefaultLocatorServiceRows(), iid, out);
    }
};

class RootServiceLocator : public IRootServiceLocator,
                           public IServiceProviderChain,
                           public IShutdown {
public:
    static constexpr clsid_t class_id = 0x27C14243;

    // The provider chain is reached only through GetInterface.
    using Interfaces = InterfaceList<IRootServiceLocator, IShutdown>;
    using CreationPolicy = RootLocatorCreation;

    // A new running locator made from `rows` (which must outlive it), handed out as `iid`.
    static result_t Create(IServiceLocator* parent, const LocatorServiceRows& rows, iid_t iid,
                           void** out) noexcept;

    // The fixed ids first, in every state; then the built-in services, the timer, the providers
    // in the order they were added and the registered services.
    result_t GetInterface(iid_t service_id, clsid_t class_id, void** out) override;
    // A null provider is a failed check (eUnknownException), the locator itself eInvalidArg;
    // eInvalidState once Shutdown began.
    result_t AddServiceProvider(IServiceLocator* provider) override;
    result_t RemoveServiceProvider(IServiceLocator* provider) override;
    // The result of the first step that failed, else 0.
    result_t Shutdown() override;

    // The allocator that gave the locator's memory (LocatorObjectFactory frees through it).
    IAllocator* GetAllocator() const noexcept { return memory_allocator_.get(); }

protected:
    // With a parent, takes the parent's allocator for its own memory; throws when there is none.
    explicit RootServiceLocator(IServiceLocator* parent);
    // A running locator is shut down first.
    ~RootServiceLocator();

private:
    enum State : std::int32_t {
        kCreated = 0,
        kRunning = 2,
        kClearingRegistries = 3,
        kReleasingServices = 4,
        kStopped = 5,
    };
    enum TimerState : std::int32_t { kTimerNotCreated = 0, kTimerCreated = 1, kTimerFailed = 2 };

    template <class Policy>
    static result_t CreateWith(IServiceLocator* parent, const LocatorServiceRows& rows,
                               iid_t iid, void** out) noexcept;

    result_t Init(const LocatorServiceRows& rows) noexcept;
    void InitSteps();
    result_t CreateBuiltinServices();
    result_t CreateThreadManager();
    result_t StartSharedPool(IObject* pool);
    // Makes the row's service, keeps it in the built-in table (and in *out when given) and, when
    // `register_factory`, registers its factory; a failure is traced.
    result_t CreateServiceInstance(const LocatorServiceRow& row, IObject** out,
                                   bool register_factory);
    result_t GetTimer(clsid_t class_id, void** out);
    result_t AskProviders(iid_t service_id, clsid_t class_id, void** out);
    // The tracer or the thread manager as `service_id`, read under the services lock.
    template <class Held>
    result_t QueryHeld(const objptr_t<Held>& held, iid_t service_id, void** out);
    objptr_t<ITracer> CurrentTracer();
    void ReleasePoolThreads() noexcept;
    void ReleaseTracerAndThreadManager() noexcept;

    objptr_t<IServiceLocator> parent_;
    objptr_t<IAllocator> memory_allocator_;
    // Handed to every object the locator creates, in place of the locator itself.
    objptr_t<RootLocatorLink> link_;
    EmbeddedObject<RootMetaInfoTable> meta_info_table_;
    objptr_t<IAllocator> allocator_;
    // The tracer and the thread manager are released by Shutdown while other threads may read
    // them: both are read and changed under this lock.
    std::shared_mutex services_lock_;
    objptr_t<ITracer> tracer_;
    objptr_t<IThreadManager> thread_manager_;
    vector_t<objptr_t<IServiceLocator>> providers_;
    WriterPreferringLock provider_lock_;
    std::atomic<std::int32_t> timer_state_{kTimerNotCreated};
    // Serialises the timer's creation, and the clearing of the built-in table against it.
    std::recursive_mutex timer_mutex_;
    std::atomic<std::int32_t> state_{kCreated};
    EmbeddedObject<RootFactoryRegistry> factory_registry_;
    EmbeddedObject<ServiceTable> registered_services_;
    EmbeddedObject<ServiceTable> builtin_services_;
    EmbeddedObject<PSFactoryRegistry> ps_factory_registry_;
    const LocatorServiceRows* rows_ = nullptr;
};

// The root locator's class switch: a new class factory for 0x27C14243.
result_t RootLocatorGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                     IObjectFactory** out) noexcept;

}  // namespace orx
