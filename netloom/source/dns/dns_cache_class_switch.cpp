// The class switch of the DNS cache and the DNS resolver factory, fourth in the module's chain.
#include "dns_cache.h"
#include "dns_class_ids.h"
#include "dns_resolver_factory.h"
#include "netloom/source/class_switches.h"
#include "orx/generic_object_factory.h"

namespace netloom {

orx::result_t GetDnsCacheObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                       orx::IObjectFactory** out)
{
    if (out && class_id == kDnsResolverFactoryClassId) {
        DnsResolverFactory& factory = DnsResolverFactory::Instance();
        factory.AddRef();
        *out = &factory;
        return orx::sOk;
    }
    return orx::GetObjectFactoryForClass<DnsCache>(kDnsCacheClassId, locator, class_id, out);
}

}  // namespace netloom
