#pragma once

#include "orx/iobject.h"

namespace orx {

class IServiceLocator;

// Chooses the service locator that a connection's peer gets through service call 0.
class IExportedLocator : public IObject {
public:
    static constexpr iid_t interface_id = 0xD094B935;

    // Null restores the default, the connection's own locator.
    virtual result_t SetExportedLocator(IServiceLocator* locator) = 0;

protected:
    ~IExportedLocator() = default;
};

}  // namespace orx
