// A service that makes the calling thread act as a user of the host program's choice. No module
// of the system provides it; a host program may register one in the service locator.
#pragma once

#include "orx/iobject.h"

namespace netloom {

class IUserImpersonator : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x7BD1C982;

    // The calling thread acts as the user from now on; a negative result is a failure.
    virtual orx::result_t Impersonate() = 0;
    // The calling thread acts as the process again.
    virtual orx::result_t Revert() = 0;

protected:
    ~IUserImpersonator() = default;
};

}  // namespace netloom
