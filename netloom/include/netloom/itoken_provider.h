// A service that hands out identity tokens: one to act as a user, one to act as the process
// again. No module of the system provides it; a host program may register one in the service
// locator.
#pragma once

#include "orx/iobject.h"

namespace netloom {

// One identity. Tokens are handed out by an ITokenProvider, never looked up by id.
class IImpersonationToken : public orx::IObject {
public:
    // The calling thread acts as this token's identity from now on.
    virtual orx::result_t Impersonate() = 0;

protected:
    ~IImpersonationToken() = default;
};

class ITokenProvider : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xE5DB9697;

    // The token of the user the threads should act as, with one reference.
    virtual orx::result_t CreateUserToken(IImpersonationToken** token) = 0;
    // Slots 4 and 5 belong to the provider; this module never calls them.
    virtual orx::result_t ProviderOperation4() = 0;
    virtual orx::result_t ProviderOperation5() = 0;
    // The token that makes a thread act as the process again, with one reference.
    virtual orx::result_t CreateRevertToSelfToken(IImpersonationToken** token) = 0;

protected:
    ~ITokenProvider() = default;
};

}  // namespace netloom
