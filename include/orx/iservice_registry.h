#pragma once

#include "orx/iobject.h"

namespace orx {

// The root locator's table of registered services, through which modules publish objects.
class IServiceRegistry : public IObject {
public:
    static constexpr iid_t interface_id = 0x8E3F07A2;
    static constexpr iid_t service_id = interface_id;

    // Keeps one reference to `object` and records it under `class_id` for each service id of
    // [first, last); GetInterface with one of those ids then finds it. A class id that is
    // registered already is refused (eAlreadyDone).
    virtual result_t RegisterService(clsid_t class_id, const iid_t* first, const iid_t* last,
                                     IObject* object) = 0;
    // Removes every entry of `class_id` and releases its object: 0, or sFalse when there was
    // none.
    virtual result_t UnregisterService(clsid_t class_id) = 0;

protected:
    ~IServiceRegistry() = default;
};

}  // namespace orx
