// The process-wide factory of caching resolvers: a resolver made through the root factory
// registry, wrapped by the DNS cache that the caller's locator serves.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"

namespace netloom {

class DnsResolverFactory final : public orx::IObjectFactory {
public:
    // Made on the first request and destroyed when the process ends. While a caller holds a
    // reference it counts as one live object of the module, so that the module is not unloaded
    // under its holder; Release beyond the references handed out changes nothing.
    static DnsResolverFactory& Instance();

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    // IDnsForwardResolver or IDnsReverseResolver; any other id gives eNoInterface and leaves
    // *out as it was. The locator must serve the factory registry, with the resolver classes
    // registered, and a DNS cache as the service IDnsCache.
    orx::result_t CreateInstance(orx::IServiceLocator* locator, orx::iid_t iid,
                                 void** out) override;

    DnsResolverFactory() = default;
    DnsResolverFactory(const DnsResolverFactory&) = delete;
    DnsResolverFactory& operator=(const DnsResolverFactory&) = delete;
    ~DnsResolverFactory() = default;

private:
    std::atomic<std::uint32_t> refs_{0};
};

}  // namespace netloom
