// The transport provider that a process registers in its service locator (as service
// 0xB807F8E2), as the connector and the remote-call server take it.
#pragma once

#include "itransport_provider.h"
#include "orx/objptr.h"

namespace orx {

class IServiceLocator;

// The service's ITransportProvider: the locator's failure as it is, eNoInterface for a service
// without that interface.
result_t LookUpTransportProvider(IServiceLocator* locator, objptr_t<ITransportProvider>& out);

}  // namespace orx
