#pragma once

#include "orx/iservice_locator.h"

namespace orx {

// A table of services by service id and class id, seen as a locator that also takes
// registrations (the same two operations as IServiceRegistry).
class IServiceTable : public IServiceLocator {
public:
    static constexpr iid_t interface_id = IServiceLocator::interface_id;

    virtual result_t RegisterService(clsid_t class_id, const iid_t* first, const iid_t* last,
                                     IObject* object) = 0;
    virtual result_t UnregisterService(clsid_t class_id) = 0;

protected:
    ~IServiceTable() = default;
};

}  // namespace orx
