/*
 * Asks a range of class switches, in order, for the factory of a class id. The first result other
 * than eNotImplemented ends the search; the list overload only turns its list into a pointer
 * range.
 */
#include "orx/module_entry.h"

#include "orx/exception_mapping.h"

namespace orx {

result_t AskClassSwitches(std::initializer_list<ClassSwitch> switches, IServiceLocator* locator,
                          clsid_t class_id, IObjectFactory** out) noexcept
{
    return AskClassSwitches(switches.begin(), switches.end(), locator, class_id, out);
}

result_t AskClassSwitches(const ClassSwitch* first, const ClassSwitch* last,
                          IServiceLocator* locator, clsid_t class_id, IObjectFactory** out) noexcept
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        for (const ClassSwitch* class_switch = first; class_switch != last; ++class_switch) {
            const result_t result = (*class_switch)(locator, class_id, out);
            // A real failure stops here too, so no later switch can mask it.
            if (result != eNotImplemented)
                return result;
        }
        *out = nullptr;
        return eNotImplemented;
    });
}

}  // namespace orx
