#pragma once

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"

namespace orx {

// The class switch of the remote-call layer's services: the transport providers (0xCF544F63,
// 0xE6826D25, 0xC9BDE4C7), the connector (0x176E6A5F), the server factory (0x6549A8A5), the
// stub-registry factory (0xFCF2D866), the local proxy/stub factory registry (0xE082E34F) and
// the remote channel (0xF848DF32); any other class id gives null and eNotImplemented. The module
// export does not ask it.
result_t RemotingServicesGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                          IObjectFactory** out) noexcept;

}  // namespace orx
