// Taking a service from a service locator, by the rule every caller follows: the locator's own
// failure as it is, and eNoInterface when it answers success without a service.
#pragma once

#include "orx/iservice_locator.h"
#include "orx/objptr.h"

namespace orx {

// The service `service_id` of `locator` into *out with the reference that the locator hands
// out, and sOk. On a failure (eInvalidArg without a locator) *out is left as it was.
inline result_t LookUpService(IServiceLocator* locator, iid_t service_id, void** out)
{
    if (!locator)
        return eInvalidArg;
    void* service = nullptr;
    const result_t result = locator->GetInterface(service_id, 0, &service);
    if (Failed(result))
        return result;
    if (!service)
        return eNoInterface;
    *out = service;
    return sOk;
}

// The same into a counted pointer, which drops what it held only when the service was found.
template <class Interface>
result_t LookUpService(IServiceLocator* locator, objptr_t<Interface>& out,
                       iid_t service_id = Interface::interface_id)
{
    void* service = nullptr;
    const result_t result = LookUpService(locator, service_id, &service);
    if (Succeeded(result))
        *out.Ref() = static_cast<Interface*>(service);
    return result;
}

}  // namespace orx
