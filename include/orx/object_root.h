// The service part of a framework object: ObjectRootEx over a service strategy that takes the
// object's services from the creating locator and holds one reference on each.
#pragma once

#include "orx/exception.h"
#include "orx/iallocator.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/service_lookup.h"

namespace orx {

// The service `service_id` of the locator as a counted pointer; a missing one throws
// GetInterfaceException carrying the service id and the locator's result (eInvalidArg when
// there is no locator at all).
template <class Interface>
Interface* GetInterface(IServiceLocator* locator, iid_t service_id = Interface::interface_id)
{
    void* service = nullptr;
    const result_t result = LookUpService(locator, service_id, &service);
    if (Failed(result))
        throw GetInterfaceException(service_id, throw_site::kObjClient, throw_site::kObjClientLine,
                                    result);
    return static_cast<Interface*>(service);
}

// Providers name one service and how it is taken from the locator.
struct AllocatorProvider {
    using Interface = IAllocator;
    static IAllocator* Take(IServiceLocator* locator) { return GetInterface<IAllocator>(locator); }
};

struct TracerProvider {
    using Interface = ITracer;
    static ITracer* Take(IServiceLocator* locator) { return GetInterface<ITracer>(locator); }
};

struct ServiceLocatorProvider {
    using Interface = IServiceLocator;
    static IServiceLocator* Take(IServiceLocator* locator)
    {
        if (!locator)
            throw GetInterfaceException(IServiceLocator::interface_id, throw_site::kObjClient,
                                        throw_site::kObjClientLine, eInvalidArg);
        locator->AddRef();
        return locator;
    }
};

// Holds the one service of a provider for the lifetime of the object.
template <class Provider>
class ServiceStrategyAdapter {
public:
    using Interface = typename Provider::Interface;

    explicit ServiceStrategyAdapter(IServiceLocator* locator) : service_(Provider::Take(locator)) {}
    ServiceStrategyAdapter(const ServiceStrategyAdapter&) = delete;
    ServiceStrategyAdapter& operator=(const ServiceStrategyAdapter&) = delete;
    ~ServiceStrategyAdapter() { service_->Release(); }

    Interface* Get() const { return service_; }

private:
    Interface* service_;
};

// The services of the adapters, taken in the order given and released in the reverse order.
// A service that cannot be taken throws, and the ones already taken are released.
template <class... Adapters>
class CompositeServiceStrategyHelper : private Adapters... {
public:
    explicit CompositeServiceStrategyHelper(IServiceLocator* locator) : Adapters(locator)... {}

    // Each accessor compiles only for strategies that hold that service.
    IAllocator* GetAllocator() const { return Service<AllocatorProvider>(); }
    ITracer* GetTracer() const { return Service<TracerProvider>(); }
    IServiceLocator* GetServiceLocator() const { return Service<ServiceLocatorProvider>(); }

private:
    template <class Provider>
    typename Provider::Interface* Service() const
    {
        return static_cast<const ServiceStrategyAdapter<Provider>&>(*this).Get();
    }
};

// Class factories hold no services.
struct NoServiceStrategy {
    NoServiceStrategy() = default;
    explicit NoServiceStrategy(IServiceLocator*) {}
};

using AllocatorTracerLocatorStrategy =
    CompositeServiceStrategyHelper<ServiceStrategyAdapter<AllocatorProvider>,
                                   ServiceStrategyAdapter<TracerProvider>,
                                   ServiceStrategyAdapter<ServiceLocatorProvider>>;
using AllocatorLocatorStrategy =
    CompositeServiceStrategyHelper<ServiceStrategyAdapter<AllocatorProvider>,
                                   ServiceStrategyAdapter<ServiceLocatorProvider>>;
using AllocatorStrategy = CompositeServiceStrategyHelper<ServiceStrategyAdapter<AllocatorProvider>>;

// The root of an object's class: its service members, as the strategy chooses.
template <class Strategy>
class ObjectRootEx : public Strategy {
protected:
    using Strategy::Strategy;
    ObjectRootEx() = default;
    ObjectRootEx(const ObjectRootEx&) = delete;
    ObjectRootEx& operator=(const ObjectRootEx&) = delete;
    ~ObjectRootEx() = default;
};

}  // namespace orx
