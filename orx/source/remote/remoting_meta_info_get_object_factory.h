#pragma once

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"

namespace orx {

// The class switch of the remote-call layer's metainfo provider (0x7642A319); any other class
// id gives null and eNotImplemented. The module export does not ask it.
result_t RemotingMetaInfoGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                          IObjectFactory** out) noexcept;

}  // namespace orx
