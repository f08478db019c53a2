#pragma once

#include "orx/iobject.h"

namespace orx {

class IServiceLocator;

// Chooses the service locator that a connection's peer gets through service call 0.
class IExportedLocator : public IObject {
public:
    static constexpr iid_t interface_id = 0xD094B935;

    // Null exports nothing again (the default): the peer's request for a service locator
    // then gets eNotFound.
    virtual result_t SetExportedLocator(IServiceLocator* locator) = 0;

protected:
    ~IExportedLocator() = default;
};

}  // namespace orx
