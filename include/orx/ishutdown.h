#pragma once

#include "orx/iobject.h"

namespace orx {

// Stops a component for good. The thread components wait in it until all their threads have
// left; it must not be called from one of those threads.
class IShutdown : public IObject {
public:
    static constexpr iid_t interface_id = 0xFE614BF3;

    virtual result_t Shutdown() = 0;

protected:
    ~IShutdown() = default;
};

}  // namespace orx
