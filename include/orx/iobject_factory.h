#pragma once

#include "orx/iobject.h"

namespace orx {

class IServiceLocator;

// A class factory, made per request by a module's class switch.
class IObjectFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x80077A33;

    // Creates one object of the factory's class and returns its interface `iid` in *out with
    // one reference owned by the caller.
    virtual result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) = 0;

protected:
    ~IObjectFactory() = default;
};

}  // namespace orx
