// The two exports of a run-time module. A module lists its class switches once:
//     ORX_DEFINE_MODULE_ENTRY(SerializationGetObjectFactory, SystemGetObjectFactory)
// in one of its source files; the switches are asked in that order and the first answer other
// than eNotImplemented is final. Build the module with orx_module_exports() so that these two
// are its only exported names.
#pragma once

#include <initializer_list>

#include "orx/iobject_factory.h"
#include "orx/iservice_locator.h"
#include "orx/module_object_count.h"

namespace orx {

// A class switch: the factory of one of its own classes, else null and eNotImplemented.
using ClassSwitch = result_t (*)(IServiceLocator* locator, clsid_t class_id, IObjectFactory** out);

// A module's export orxGetObjectFactory as a loader finds it: the same form as a class switch.
using ObjectFactoryEntry = ClassSwitch;

// The module lookup over `switches`, in order. When every switch misses, *out is null and the
// result eNotImplemented. A null `out` gives eInvalidArg and asks nothing.
result_t AskClassSwitches(std::initializer_list<ClassSwitch> switches, IServiceLocator* locator,
                          clsid_t class_id, IObjectFactory** out) noexcept;
// The same over the switches [first, last), for a module that keeps its chain as a table.
result_t AskClassSwitches(const ClassSwitch* first, const ClassSwitch* last,
                          IServiceLocator* locator, clsid_t class_id, IObjectFactory** out) noexcept;

}  // namespace orx

#define ORX_DEFINE_MODULE_ENTRY(...)                                                           \
    extern "C" __attribute__((visibility("default"))) ::orx::result_t orxGetObjectFactory(   \
        ::orx::IServiceLocator* locator, ::orx::clsid_t class_id, ::orx::IObjectFactory** out) \
    {                                                                                          \
        return ::orx::AskClassSwitches({__VA_ARGS__}, locator, class_id, out);                 \
    }                                                                                          \
    extern "C" __attribute__((visibility("default"))) ::orx::result_t orxCanUnloadModule()   \
    {                                                                                          \
        return ::orx::CanUnloadModule();                                                       \
    }
