#include "orx/module_entry.h"

#include "orx/exception_mapping.h"

namespace orx {

result_t AskClassSwitches(std::initializer_list<ClassSwitch> switches, IServiceLocator* locator,
                          clsid_t class_id, IObjectFactory** out) noexcept
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        for (ClassSwitch class_switch : switches) {
            const result_t result = class_switch(locator, class_id, out);
            if (result != eNotImplemented)
                return result;
        }
        *out = nullptr;
        return eNotImplemented;
    });
}

}  // namespace orx
