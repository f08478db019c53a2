// The class switch of the framework's serializers and storage factories. The services module
// asks it first; the SDK library, which carries the serialization code itself, makes its own
// storage factories and serializers from it.
#pragma once

#include "orx/iobject_factory.h"

namespace orx {

result_t SerializationGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                       IObjectFactory** out) noexcept;

}  // namespace orx
