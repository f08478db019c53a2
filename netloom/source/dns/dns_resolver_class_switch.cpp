// The class switch of the two DNS resolvers, second in the module's chain.
#include "dns_class_ids.h"
#include "dns_forward_resolver.h"
#include "dns_reverse_resolver.h"
#include "netloom/source/class_switches.h"
#include "orx/generic_object_factory.h"

namespace netloom {

// Asks the forward class first and takes eNotImplemented to mean that `class_id` is not its own;
// only then is the reverse class asked. Any other code, success or failure, ends the search, so an
// error in making the forward factory is not hidden.
orx::result_t GetDnsResolverObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                          orx::IObjectFactory** out)
{
    const orx::result_t forward = orx::GetObjectFactoryForClass<DnsForwardResolver>(
        kDnsForwardResolverClassId, locator, class_id, out);
    if (forward != orx::eNotImplemented)
        return forward;
    return orx::GetObjectFactoryForClass<DnsReverseResolver>(kDnsReverseResolverClassId, locator,
                                                             class_id, out);
}

}  // namespace netloom
