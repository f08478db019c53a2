// The engine's proxy provider: the service through which the network module finds the proxy
// that the host program configured (ZAF_SetProxySettings) and through which it reports proxy
// failures, which reach the host program as SDK events on the network module's thread. The
// engine registers it at creation under its class id and removes it at destruction.
#pragma once

#include <cstdint>

#include "netloom/iproxy_provider.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace zafsdk {

class Engine;

constexpr orx::clsid_t kProxyProviderClassId = 0xB616F471;

using IProxyProvider = netloom::IProxyProvider;
// One proxy as it crosses IProxyProvider.
using ProxyEntry = netloom::ProxySettings;

// Reports of connections that failed through the proxy.
class IProxyConnectionEvents : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x8BAC76D5;

    virtual orx::result_t StoreFailedConnect() = 0;

protected:
    ~IProxyConnectionEvents() = default;
};

class ProxyProvider : public IProxyProvider,
                      public IProxyConnectionEvents,
                      public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IProxyProvider, IProxyConnectionEvents>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // A new provider with one reference, over the engine's locator, whose allocator and tracer
    // it holds (a missing one throws GetInterfaceException).
    static IProxyProvider* Create(Engine& engine);

    // Nothing when no proxy is configured. With a non-automatic authentication type the
    // configured proxy type must be among `type_mask`: otherwise "ResolveProxy: supported proxy
    // types <mask> not contain proxy type <type>" at level 300 and eUnexpected. Else one copy of the
    // configured proxy is appended to `proxies`.
    orx::result_t ResolveProxy(const netloom::ProxyTarget& target, std::uint32_t type_mask,
                               orx::vector_t<ProxyEntry>* proxies) override;
    // Raises PROXY_AUTHORIZATION_FAILED "Proxy authorization failed", then overwrites `entry`
    // with the configured proxy (set or not).
    orx::result_t PromptProxyAuth(ProxyEntry* entry) override;
    // Raises PROXY_CONNECTION_FAILED "Proxy connection failed".
    orx::result_t StoreFailedConnect() override;

    // Trace lines of connections that went well; nothing in the system reports them yet.
    orx::result_t StoreSucceedProxyAuth(const ProxyEntry& entry);
    orx::result_t StoreSucceedDirectConnect(const ProxyEntry& entry);

protected:
    explicit ProxyProvider(Engine& engine);
    ~ProxyProvider() = default;

private:
    // Runs `body`; what it throws is traced as "<operation>: exception in callback" at level
    // 300 and gives eUnexpected.
    template <class Body>
    orx::result_t EventOperation(const char* operation, Body&& body) noexcept;
    // The SDK event `code` with `text` to the host program's event callback, on this thread.
    void RaiseEvent(std::int32_t code, const char* text);

    // Not counted: the engine unregisters the provider before it goes.
    Engine& engine_;
};

}  // namespace zafsdk
