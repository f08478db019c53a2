/*
 * Finds the registered provider service through the locator and asks it for ITransportProvider, so
 * callers needn't deal with the service's own interface.
 */
#include "transport_provider_service.h"

#include "orx/query_interface_cast.h"
#include "orx/service_lookup.h"

namespace orx {

result_t LookUpTransportProvider(IServiceLocator* locator, objptr_t<ITransportProvider>& out)
{
    objptr_t<ITransportProviderService> service;
    const result_t found = LookUpService(locator, service);
    if (Failed(found))
        return found;
    return QueryInterfaceInto(service.get(), out);
}

}  // namespace orx
