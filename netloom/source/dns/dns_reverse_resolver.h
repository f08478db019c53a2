#pragma once

#include "dns_resolver_core.h"
#include "idns_reverse_resolver.h"
#include "orx/interface_list.h"
#include "orx/object.h"

namespace netloom {

// Address texts to host names through getnameinfo. A name is returned only when its own
// addresses include the queried one: whoever controls an address controls its PTR record and
// could claim any name for it. Like the forward resolver it takes no lock for a query.
class DnsReverseResolver : public IDnsReverseResolver, public DnsResolverCore {
public:
    using Interfaces = orx::InterfaceList<IDnsReverseResolver, IDnsResolverSetup,
                                          IDnsResolverSettings, IDnsResolverEventSource>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    orx::result_t ReverseLookup(const orx::string8_t& address, const DnsQueryOptions* options,
                                DnsHostNames& names) override;

protected:
    explicit DnsReverseResolver(orx::IServiceLocator* locator) : DnsResolverCore(locator) {}
    ~DnsReverseResolver() = default;
};

}  // namespace netloom
