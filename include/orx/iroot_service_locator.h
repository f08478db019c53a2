#pragma once

#include "orx/iservice_locator.h"

namespace orx {

// The primary interface of the root service locator: the locator operation, then the provider
// chain and the shut-down.
class IRootServiceLocator : public IServiceLocator {
public:
    static constexpr iid_t interface_id = IServiceLocator::interface_id;

    virtual result_t AddServiceProvider(IServiceLocator* provider) = 0;
    virtual result_t RemoveServiceProvider(IServiceLocator* provider) = 0;
    // Releases the registries, the providers, the services and the tracer; the allocator stays
    // until the locator is destroyed. Repeating it is harmless.
    virtual result_t Shutdown() = 0;

protected:
    ~IRootServiceLocator() = default;
};

}  // namespace orx
