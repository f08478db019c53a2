// The class switches of the services module; its export asks them in the order listed here,
// then the remoting switch, then the root locator's.
#pragma once

#include "orx/iobject_factory.h"
#include "orx/serialization_class_switch.h"

namespace orx {

// The system classes; the timer ids are handed on to the timer's own switch.
result_t SystemGetObjectFactory(IServiceLocator* locator, clsid_t class_id,
                                IObjectFactory** out) noexcept;

}  // namespace orx
