#pragma once

#include "orx/iobject.h"

namespace orx {

// Every component receives a locator when it is created and takes its services from it.
class IServiceLocator : public IObject {
public:
    static constexpr iid_t interface_id = 0x84B5BC07;

    // The service id is also the interface id of the pointer returned. The class id narrows a
    // lookup in a service table to one registered class (0: any). eNoInterface, and only that
    // code, means that a chained locator asks the next one.
    virtual result_t GetInterface(iid_t service_id, clsid_t class_id, void** out) = 0;

protected:
    ~IServiceLocator() = default;
};

}  // namespace orx
