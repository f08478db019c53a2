#pragma once

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"

namespace orx {

// The class switch of the remote-call layer: the factory of RemotingPSFactory (0x2839FB5E);
// any other class id gives null and eNotImplemented.
result_t RemotingGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                  IObjectFactory** out) noexcept;

}  // namespace orx
