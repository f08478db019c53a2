/*
 * Runs the root service locator: it creates the built-in services, answers interface lookups and
 * takes everything down again. CreateWith constructs the object and calls Init, which borrows the
 * allocator and tracer from a parent or makes its own, then works through a table of service rows.
 * GetInterface answers the core ids itself, then tries the built-in table, the timer, the
 * providers and the registered services. Shutdown moves state_ on step by step, and the lookups
 * compare against it with >, so the order of the state values matters.
 */
#include "root_service_locator.h"

#include <algorithm>

#include "class_switches.h"
#include "heap_allocators.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/generic_object_factory.h"
#include "orx/ifactory_registry.h"
#include "orx/imeta_info_registry.h"
#include "orx/ips_factory_registry.h"
#include "orx/iservice_registry.h"
#include "orx/ithread_manager_construct.h"
#include "orx/ithread_pool.h"
#include "orx/itimer.h"
#include "orx/lock_traits.h"
#include "orx/module_thread_context.h"
#include "orx/query_interface_cast.h"
#include "orx/service_lookup.h"
#include "orx/thread_manager_settings.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "orx/tracer.h"
#include "root_locator_link.h"

namespace orx {

namespace {

constexpr const char* kRootServiceLocatorSource = "root_service_locator";
// These numbers go into the exceptions as the line, one for each check, so a failure can be told
// apart by its step. They are constants and do not follow edits to this file.
constexpr std::int32_t kProviderLockLine = 68;
constexpr std::int32_t kParentAllocatorLine = 72;
constexpr std::int32_t kParentTracerLine = 73;
constexpr std::int32_t kDefaultAllocatorLine = 77;
constexpr std::int32_t kDefaultTracerLine = 78;
constexpr std::int32_t kMetaInfoLockLine = 81;
constexpr std::int32_t kFactoryRegistryLine = 82;
constexpr std::int32_t kPSFactoryRegistryLine = 83;
constexpr std::int32_t kBuiltinServicesLine = 84;
constexpr std::int32_t kAddNullProviderLine = 160;
constexpr std::int32_t kRemoveNullProviderLine = 182;

constexpr clsid_t kThreadManagerClassId = 0x88130F32;
// The thread manager of the process: at most 10000000 threads, idle ones end after 60 s.
constexpr ThreadManagerSettings kThreadManagerSettings = {10000000, 60000};
// The shared pool keeps one worker; idle ones above it leave after 60 s.
constexpr std::uint32_t kSharedPoolMinimumThreads = 1;
constexpr std::uint32_t kSharedPoolMaxIdleTimeout = 60000;

// The thread manager's ids, answered by the manager itself.
constexpr iid_t kThreadManagerIds[] = {IThreadManager::interface_id, 0x58FA01BF, 0xFE5341D4};

// A row holds the lookup function, the service id, the class id and the name used in the failure
// trace. Rows are created from top to bottom, so a service that looks up another one while it is
// being created finds only the rows above its own.
constexpr LocatorServiceRow kBuiltinServices[] = {
    {&SerializationGetObjectFactory, 0x239FC1DB, 0x7BBEDF0D, "ORX Binary Serializer"},
    {&SerializationGetObjectFactory, 0x16FB48D6, 0x79131E29, "ORX Storage Serializer"},
    {&SerializationGetObjectFactory, 0x570372FA, 0x624D978F, "ORX XML Storage Factory"},
    {&SerializationGetObjectFactory, 0x47EAA67D, 0x6332D8FD, "ORX XML Storage Factory 2"},
    {&SystemGetObjectFactory, 0x0BAD44EB, 0x1B494082, "ORX ThreadPool1"},
    {&SystemGetObjectFactory, 0x4ECB4CA0, 0xCFC85774, "ORX Sync objects Factory"},
    {&SystemGetObjectFactory, 0x8B877874, 0x50346620, "ORX Allocators Factory"},
};

constexpr LocatorServiceRows kDefaultRows = {
    &SystemGetObjectFactory,
    kBuiltinServices,
    std::size(kBuiltinServices),
    {&SystemGetObjectFactory, ITimer::service_id, 0x002849BC, "ORX Timer"},
};

// An Init step that failed: the result it carries is Init's result.
void Require(result_t result, std::int32_t line)
{
    // Throwing lets InitSteps be a plain list of steps; the CallGuarded in Init turns the
    // exception back into a result.
    if (Failed(result))
        throw CheckResultFailedException(kRootServiceLocatorSource, line, result);
}

template <class Interface>
objptr_t<Interface> TakeService(IServiceLocator* locator, std::int32_t line)
{
    objptr_t<Interface> service;
    Require(LookUpService(locator, service, Interface::service_id), line);
    return service;
}

}  // namespace

const LocatorServiceRows& DefaultLocatorServiceRows() noexcept { return kDefaultRows; }

// --- creation and destruction

template <class Policy>
result_t RootServiceLocator::CreateWith(IServiceLocator* parent, const LocatorServiceRows& rows,
                                        iid_t iid, void** out) noexcept
{
    // Object<RootServiceLocator, Policy> is a different type for each policy, which is why this is
    // a template and Create picks the policy with a branch.
    Object<RootServiceLocator, Policy>* locator = nullptr;
    result_t result = Policy::template Create<RootServiceLocator>(parent, &locator);
    if (Failed(result))
        return result;
    result = locator->Init(rows);
    if (Failed(result)) {
        // The failure is reported through the parent, as the new locator is about to go away;
        // without a parent it is only returned.
        if (parent)
            detail::TraceConstructionFailure(parent, result);
        // state_ is still kCreated after a failed Init, so the destructor skips Shutdown and the
        // members clean up after themselves.
        locator->Release();
        return result;
    }
    return detail::HandOut(locator, iid, out);
}

result_t RootServiceLocator::Create(IServiceLocator* parent, const LocatorServiceRows& rows,
                                    iid_t iid, void** out) noexcept
{
    if (parent)
        return CreateWith<LocatorObjectFactory>(parent, rows, iid, out);
    return CreateWith<SimpleObjectFactory>(nullptr, rows, iid, out);
}

RootServiceLocator::RootServiceLocator(IServiceLocator* parent) : parent_(parent)
{
    // memory_allocator_ is separate from allocator_, the one that GetInterface hands out, which
    // stays empty until InitSteps. The link is made here because InitSteps already passes it to
    // the objects it creates.
    if (parent)
        *memory_allocator_.Ref() = orx::GetInterface<IAllocator>(parent);
    *link_.Ref() =
        SimpleObjectFactory::New<RootLocatorLink>(static_cast<IRootServiceLocator*>(this));
}

RootServiceLocator::~RootServiceLocator()
{
    // No lookup through the link may reach the locator once its destruction begins.
    link_->Detach();
    // A locator whose Init failed is still kCreated and one already shut down is kStopped; both
    // skip this. With the link detached, a service that looks something up while Shutdown releases
    // it gets eInvalidState.
    if (state_.load() == kRunning)
        Shutdown();
}

// --- Init

result_t RootServiceLocator::Init(const LocatorServiceRows& rows) noexcept
{
    // Only the address is kept, and GetTimer reads the rows long after Init, so they must outlive
    // the locator.
    rows_ = &rows;
    return CallGuarded([&] {
        InitSteps();
        // Set only once every step has succeeded. Until then, lookups made by services under
        // construction are served in state kCreated.
        state_.store(kRunning);
        return sOk;
    });
}

void RootServiceLocator::InitSteps()
{
    // Comes first because a service created below may look something up through the link, and a
    // lookup that finds no built-in match goes on to AskProviders, which takes this lock.
    Require(provider_lock_.Create(), kProviderLockLine);
    if (parent_) {
        allocator_ = TakeService<IAllocator>(parent_.get(), kParentAllocatorLine);
        objptr_t<ITracer> tracer = TakeService<ITracer>(parent_.get(), kParentTracerLine);
        // The lookup in the parent is done before the lock is taken, so no foreign code runs while
        // services_lock_ is held.
        std::unique_lock<std::shared_mutex> lock(services_lock_);
        tracer_ = std::move(tracer);
    } else {
        try {
            *allocator_.Ref() = NewHeapAllocator<DefaultAllocator>();
        } catch (const std::bad_alloc&) {
            // Swaps the bad_alloc for the same kind of exception as the other steps, with its own
            // line number.
            Require(eOutOfMemory, kDefaultAllocatorLine);
        }
        // The tracer takes its allocator from this locator, which answers it by now.
        objptr_t<ITracer> tracer;
        Require(InitializingObjectFactory<SimpleObjectFactory>::CreateInstance<Tracer>(
                    link_.get(), ITracer::interface_id, reinterpret_cast<void**>(tracer.Ref())),
                kDefaultTracerLine);
        std::unique_lock<std::shared_mutex> lock(services_lock_);
        tracer_ = std::move(tracer);
    }
    Require(meta_info_table_.Init(), kMetaInfoLockLine);
    // The factory registry must be ready before CreateBuiltinServices, which registers the
    // factories of the services there.
    Require(factory_registry_.Init(link_.get()), kFactoryRegistryLine);
    Require(ps_factory_registry_.Init(link_.get()), kPSFactoryRegistryLine);
    Require(CreateBuiltinServices(), kBuiltinServicesLine);
}

// Makes the manager in two stages: it is created behind its construct interface, given its
// settings, and only then asked for IThreadManager. thread_manager_ is set last, so QueryHeld
// never hands out a manager that has not been initialized.
result_t RootServiceLocator::CreateThreadManager()
{
    objptr_t<IObjectFactory> factory;
    result_t result =
        rows_->thread_manager_lookup(link_.get(), kThreadManagerClassId, factory.Ref());
    if (Failed(result))
        return result;
    objptr_t<IThreadManagerConstruct> construct;
    result = factory->CreateInstance(link_.get(), IThreadManagerConstruct::interface_id,
                                     reinterpret_cast<void**>(construct.Ref()));
    if (Failed(result))
        return result;
    result = construct->Init(&kThreadManagerSettings);
    if (Failed(result))
        return result;
    objptr_t<IThreadManager> manager;
    result = construct->QueryInterface(IThreadManager::interface_id,
                                       reinterpret_cast<void**>(manager.Ref()));
    if (Failed(result))
        return result;
    std::unique_lock<std::shared_mutex> lock(services_lock_);
    thread_manager_ = std::move(manager);
    return sOk;
}

result_t RootServiceLocator::StartSharedPool(IObject* service)
{
    const objptr_t<IThreadPool> pool = query_interface_cast<IThreadPool>(service);
    ThreadPoolParams params{};
    // The current parameters are read first, so that the fields not set below keep the pool's own
    // values.
    const result_t result = pool->GetParams(&params);
    if (Failed(result))
        return result;
    params.MinimumThreads = kSharedPoolMinimumThreads;
    params.MaxIdleTimeout = kSharedPoolMaxIdleTimeout;
    return pool->Init(&params, GetModuleThreadContext());
}

result_t RootServiceLocator::CreateBuiltinServices()
{
    result_t result = CreateThreadManager();
    if (Failed(result))
        return result;
    const LocatorServiceRow* const end = rows_->builtin + rows_->builtin_count;
    for (const LocatorServiceRow* row = rows_->builtin; row != end; ++row) {
        objptr_t<IObject> service;
        result = CreateServiceInstance(*row, service.Ref(), true);
        // The pool is the one service that needs a start after creation. By now
        // CreateServiceInstance has already put it in the built-in table.
        if (Succeeded(result) && row->service_id == IThreadPool::service_id)
            result = StartSharedPool(service.get());
        if (Failed(result))
            return result;
    }
    // The timer is made on its first request; its class factory is registered now.
    objptr_t<IObjectFactory> timer_factory;
    result = rows_->timer.lookup(link_.get(), rows_->timer.class_id, timer_factory.Ref());
    if (Succeeded(result))
        result = factory_registry_.RegisterFactory(rows_->timer.class_id, timer_factory.get());
    if (Failed(result)) {
        builtin_services_.Clear();
        return result;
    }
    return sOk;
}

// Gets the class factory from the row's lookup function, creates the service with the link as its
// locator and files it in the built-in table. A null out is allowed and means that the caller
// wants no reference, as in GetTimer.
result_t RootServiceLocator::CreateServiceInstance(const LocatorServiceRow& row, IObject** out,
                                                   bool register_factory)
{
    objptr_t<IObjectFactory> factory;
    objptr_t<IObject> service;
    result_t result = row.lookup(link_.get(), row.class_id, factory.Ref());
    if (Succeeded(result))
        result = factory->CreateInstance(link_.get(), row.service_id,
                                         reinterpret_cast<void**>(service.Ref()));
    if (Failed(result)) {
        ORX_TRACE(CurrentTracer().get(), kTraceError)
            << "RootServiceLocator" << "\t" << "CreateServiceInstance(): Can't create service '"
            << row.name << "' instance: " << PaddedHexId{static_cast<std::uint32_t>(result)};
        return result;
    }
    // GetTimer passes false, because CreateBuiltinServices has registered the timer's factory
    // already.
    if (register_factory)
        factory_registry_.RegisterFactory(row.class_id, factory.get());
    // The ids are passed as a begin and end pointer; the row's single id makes a range of length
    // one.
    builtin_services_.RegisterService(row.class_id, &row.service_id, &row.service_id + 1,
                                      service.get());
    if (out) {
        // The local pointer drops its own reference on return, so the caller needs one of its own.
        service->AddRef();
        *out = service.get();
    }
    return result;
}

// --- lookups

objptr_t<ITracer> RootServiceLocator::CurrentTracer()
{
    // The pointer is copied under the lock because ReleaseTracerAndThreadManager may empty tracer_
    // on another thread.
    std::shared_lock<std::shared_mutex> lock(services_lock_);
    return tracer_;
}

template <class Held>
result_t RootServiceLocator::QueryHeld(const objptr_t<Held>& held, iid_t service_id, void** out)
{
    // held refers to the member itself, so it may be read only under this lock. The lock also
    // covers QueryInterface, so that Shutdown cannot release the object between the test and the
    // call.
    std::shared_lock<std::shared_mutex> lock(services_lock_);
    if (held)
        return held->QueryInterface(service_id, out);
    // Not made yet (a failed Init), or released by Shutdown.
    return state_.load() == kCreated ? eNoInterface : eInvalidState;
}

result_t RootServiceLocator::GetInterface(iid_t service_id, clsid_t class_id, void** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        // The ids in this switch are matched before the state check below, and class_id plays no
        // part in them.
        switch (service_id) {
        case ITracer::service_id: return QueryHeld(tracer_, service_id, out);
        case IAllocator::service_id:
            return allocator_ ? allocator_->QueryInterface(service_id, out) : eNoInterface;
        case IMetaInfoRegistry::service_id:
            *out = static_cast<IMetaInfoRegistry*>(&meta_info_table_);
            return sOk;
        case IFactoryRegistry::service_id:
            *out = static_cast<IFactoryRegistry*>(&factory_registry_);
            return sOk;
        case IServiceRegistry::service_id:
            *out = static_cast<IServiceRegistry*>(&registered_services_);
            return sOk;
        case IPSFactoryRegistry::service_id:
            *out = static_cast<IPSFactoryRegistry*>(&ps_factory_registry_);
            return sOk;
        case IServiceProviderChain::service_id:
            // The locator implements the chain itself, so the caller receives a counted reference
            // on the whole locator.
            static_cast<IServiceProviderChain*>(this)->AddRef();
            *out = static_cast<IServiceProviderChain*>(this);
            return sOk;
        default: break;
        }
        if (std::find(std::begin(kThreadManagerIds), std::end(kThreadManagerIds), service_id) !=
            std::end(kThreadManagerIds))
            return QueryHeld(thread_manager_, service_id, out);
        // Lookups still work while Shutdown clears the registries and are refused from
        // kReleasingServices on.
        if (state_.load() > kClearingRegistries)
            return eInvalidState;
        // From here on eNoInterface means "ask the next source", and every other result ends the
        // search. Built-in services thus win over providers, and providers win over registered
        // services.
        result_t result = builtin_services_.GetInterface(service_id, class_id, out);
        if (result != eNoInterface)
            return result;
        // A timer request ends here whatever GetTimer answers: providers and registered services
        // are not asked for it.
        if (service_id == ITimer::service_id)
            return GetTimer(class_id, out);
        result = AskProviders(service_id, class_id, out);
        if (result != eNoInterface)
            return result;
        result = registered_services_.GetInterface(service_id, class_id, out);
        if (result != eNoInterface)
            return result;
        *out = nullptr;
        return eNoInterface;
    });
}

result_t RootServiceLocator::AskProviders(iid_t service_id, clsid_t class_id, void** out)
{
    // The providers are asked with the lock let go, so that one may call back into the locator.
    vector_t<objptr_t<IServiceLocator>> providers;
    {
        ReadLockGuard lock(provider_lock_.get());
        // The copy holds its own references, so a provider that is removed meanwhile stays alive
        // for the loop below and may still be asked once.
        providers = providers_;
    }
    for (const objptr_t<IServiceLocator>& provider : providers) {
        // Providers are asked in the order they were added. The first result other than
        // eNoInterface wins, even if it is a failure.
        const result_t result = provider->GetInterface(service_id, class_id, out);
        if (result != eNoInterface)
            return result;
    }
    return eNoInterface;
}

result_t RootServiceLocator::GetTimer(clsid_t class_id, void** out)
{
    std::int32_t timer = timer_state_.load();
    if (timer == kTimerNotCreated) {
        std::lock_guard<std::recursive_mutex> lock(timer_mutex_);
        // Read again under the mutex: two threads may both have seen kTimerNotCreated above, and
        // the second one must find what the first one left instead of making another timer.
        timer = timer_state_.load();
        if (timer == kTimerNotCreated) {
            // Shutdown clears the built-in table under this mutex: no timer is made after it.
            if (state_.load() > kClearingRegistries)
                return eInvalidState;
            const result_t result = CreateServiceInstance(rows_->timer, nullptr, false);
            // A sequentially consistent store: the timer is in the table before the state says so.
            timer_state_.store(Failed(result) ? kTimerFailed : kTimerCreated);
            // The thread that made the attempt gets the real error; later callers get
            // eUnspecifiedError from the check below.
            if (Failed(result))
                return result;
            timer = kTimerCreated;
        }
    }
    // A failed creation is never tried again.
    if (timer == kTimerFailed)
        return eUnspecifiedError;
    return builtin_services_.GetInterface(ITimer::service_id, class_id, out);
}

// --- the provider chain

result_t RootServiceLocator::AddServiceProvider(IServiceLocator* provider)
{
    return CallGuarded([&] {
        if (!provider)
            throw CheckFailedException(kRootServiceLocatorSource, kAddNullProviderLine);
        // The locator as its own provider would ask itself without end.
        if (provider == static_cast<IRootServiceLocator*>(this) || provider == link_.get())
            return eInvalidArg;
        // A cheap early refusal; the check that counts is the one made under the lock.
        if (state_.load() > kRunning)
            return eInvalidState;
        WriteLockGuard lock(provider_lock_.get());
        // Again under the lock: Shutdown empties the list under it once the state has moved on,
        // so no provider is added after that.
        if (state_.load() > kRunning)
            return eInvalidState;
        // Duplicates are found by comparing pointers, and a second add of the same pointer changes
        // nothing.
        const auto found = std::find_if(
            providers_.begin(), providers_.end(),
            [provider](const objptr_t<IServiceLocator>& held) { return held.get() == provider; });
        if (found != providers_.end())
            return eAlreadyDone;
        // Appended at the end, so the newest provider is asked last.
        providers_.push_back(objptr_t<IServiceLocator>(provider));
        return sOk;
    });
}

result_t RootServiceLocator::RemoveServiceProvider(IServiceLocator* provider)
{
    return CallGuarded([&] {
        if (!provider)
            throw CheckFailedException(kRootServiceLocatorSource, kRemoveNullProviderLine);
        // Looser than AddServiceProvider: a provider may still be taken out while the registries
        // are being cleared, but not once the list itself is about to be emptied.
        if (state_.load() > kClearingRegistries)
            return eInvalidState;
        // Declared before the lock guard and so destroyed after it: the provider's reference is
        // dropped with the lock let go, and its destructor may call back into the locator.
        objptr_t<IServiceLocator> removed;
        WriteLockGuard lock(provider_lock_.get());
        const auto found = std::find_if(
            providers_.begin(), providers_.end(),
            [provider](const objptr_t<IServiceLocator>& held) { return held.get() == provider; });
        if (found == providers_.end())
            return eNotFound;
        removed = std::move(*found);
        providers_.erase(found);
        return sOk;
    });
}

// --- Shutdown

void RootServiceLocator::ReleasePoolThreads() noexcept
{
    // The shared pool's idle workers leave at once; failures change nothing here.
    CallGuarded([&] {
        objptr_t<IThreadPool> pool;
        // Asks the table directly, since GetInterface refuses this lookup in the state that
        // Shutdown has set by now.
        if (Failed(builtin_services_.GetInterface(IThreadPool::service_id, 0,
                                                  reinterpret_cast<void**>(pool.Ref()))) ||
            !pool)
            return sOk;
        ThreadPoolParams params{};
        if (Succeeded(pool->GetParams(&params))) {
            // Undoes the values from StartSharedPool, where one worker was kept and the others
            // could idle for 60000 ms.
            params.MinimumThreads = 0;
            params.MaxIdleTimeout = 0;
            pool->SetParams(&params);
        }
        return sOk;
    });
}

void RootServiceLocator::ReleaseTracerAndThreadManager() noexcept
{
    objptr_t<IThreadManager> manager;
    objptr_t<ITracer> tracer;
    {
        // The pointers are only swapped out under the lock and released after it. A destructor
        // that asked for the tracer while services_lock_ was held would block on it for good.
        std::unique_lock<std::shared_mutex> lock(services_lock_);
        manager.swap(thread_manager_);
        tracer.swap(tracer_);
    }
    // The manager goes first, while this function still keeps the tracer alive.
    manager.reset();
    tracer.reset();
}

result_t RootServiceLocator::Shutdown()
{
    // Every step runs even if an earlier one failed, and the first failure is what the caller
    // gets. If the second and third Clear calls fail, the result of the second is returned.
    result_t first_failure = sOk;
    auto keep = [&first_failure](result_t result) {
        if (Failed(result) && Succeeded(first_failure))
            first_failure = result;
    };
    // Set before anything is cleared, so that AddServiceProvider refuses new providers from here
    // on.
    state_.store(kClearingRegistries);
    keep(factory_registry_.Clear());
    keep(registered_services_.Clear());
    keep(ps_factory_registry_.Clear());
    state_.store(kReleasingServices);
    if (provider_lock_.created()) {
        keep(CallGuarded([&] {
            // Lives outside the inner block, so the providers are released after the lock is let
            // go, as in RemoveServiceProvider.
            vector_t<objptr_t<IServiceLocator>> taken;
            {
                WriteLockGuard lock(provider_lock_.get());
                taken.swap(providers_);
            }
            return sOk;
        }));
    }
    // Must run before the built-in table is cleared, because the pool is found through that table.
    ReleasePoolThreads();
    keep(CallGuarded([&] {
        // A GetTimer call that is already creating the timer finishes first, and its timer is then
        // cleared with the rest.
        std::lock_guard<std::recursive_mutex> lock(timer_mutex_);
        return builtin_services_.Clear();
    }));
    // Comes after the built-in services, so the tracer and the thread manager can still be had
    // from the locator while those are released.
    ReleaseTracerAndThreadManager();
    // Reached even after a failed step: the failure is reported, but the locator counts as
    // stopped.
    state_.store(kStopped);
    return first_failure;
}

// --- the class switch

result_t RootLocatorGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                     IObjectFactory** out) noexcept
{
    return GetObjectFactoryForClass<RootServiceLocator>(RootServiceLocator::class_id, locator,
                                                        class_id, out);
}

}  // namespace orx
