// The class switches of the services module; its export asks them in the order listed here,
// then the remoting switch, then the root locator's.
#pragma once

#include "orx/iobject_factory.h"

namespace orx {

// The serializers and the storage factories.
result_t SerializationGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                       IObjectFactory** out) noexcept;
// The system classes; the timer ids are handed on to the timer's own switch.
result_t SystemGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                IObjectFactory** out) noexcept;

}  // namespace orx
