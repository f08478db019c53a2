// The engine's proxy provider: the service through which the network module finds the proxy
// that the host program configured. The engine registers it at creation under its class id and
// removes it at destruction.
#pragma once

#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace zafsdk {

class Engine;

constexpr orx::clsid_t kProxyProviderClassId = 0xB616F471;

class IProxyProvider : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xDD4C14C3;

protected:
    ~IProxyProvider() = default;
};

// This build has no network module to serve: the provider is the registered object that the
// module will find, and carries the engine it answers for.
class ProxyProvider : public IProxyProvider,
                      public orx::ObjectRootEx<orx::NoServiceStrategy> {
public:
    using Interfaces = orx::InterfaceList<IProxyProvider>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // A new provider with one reference.
    static IProxyProvider* Create(Engine& engine);

    Engine& engine() const { return engine_; }

protected:
    explicit ProxyProvider(Engine& engine) : engine_(engine) {}
    ~ProxyProvider() = default;

private:
    Engine& engine_;
};

}  // namespace zafsdk
