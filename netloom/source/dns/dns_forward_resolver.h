#pragma once

#include "dns_resolver_core.h"
#include "idns_forward_resolver.h"
#include "orx/interface_list.h"
#include "orx/object.h"

namespace netloom {

// Host names to address texts through getaddrinfo. Keeps no per-query state and takes no lock
// for a query: any number of threads may resolve through one object at once.
class DnsForwardResolver : public IDnsForwardResolver, public DnsResolverCore {
public:
    using Interfaces = orx::InterfaceList<IDnsForwardResolver, IDnsResolverSetup,
                                          IDnsResolverSettings, IDnsResolverEventSource>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    orx::result_t Resolve(const orx::string_t& host, const DnsQueryOptions* options,
                          DnsAddressTexts& addresses) override;

protected:
    explicit DnsForwardResolver(orx::IServiceLocator* locator) : DnsResolverCore(locator) {}
    ~DnsForwardResolver() = default;
};

}  // namespace netloom
