// Acting as a user of the host program's choice on a thread of the module, through whichever of
// the two optional locator services the host registered: a user impersonator, else a token
// provider. Without either the thread runs as the process and the helper does nothing.
#pragma once

#include <cstdint>

#include "netloom/itoken_provider.h"
#include "netloom/iuser_impersonator.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"

namespace netloom {

// The source name of the helper's check records and exceptions.
inline constexpr const char* kImpersonationHelperSource =
    "netloom/source/proxy_settings_provider/impersonation_helper";

// The two optional services; either reference may be empty.
struct ImpersonationServices {
    orx::objptr_t<IUserImpersonator> userImpersonator;
    orx::objptr_t<ITokenProvider> tokenProvider;

    bool Any() const { return userImpersonator || tokenProvider; }
};

// The services of `locator`: the user impersonator, and only when the locator has no such
// service (eNoInterface) the token provider. Returns the result of the last lookup.
orx::result_t LookUpImpersonationServices(orx::IServiceLocator* locator,
                                          ImpersonationServices* services);

// A scope object: whatever it impersonated is reverted when it goes.
class ImpersonationHelper {
public:
    // `tracer` (may be null) receives the level-300 records of failed checks.
    ImpersonationHelper(orx::ITracer* tracer, const ImpersonationServices& services);
    ImpersonationHelper(const ImpersonationHelper&) = delete;
    ImpersonationHelper& operator=(const ImpersonationHelper&) = delete;
    ~ImpersonationHelper();

    // 0 once the thread acts as the user (also when it already did), the service's negative
    // result when that failed, sFalse without either service.
    orx::result_t Impersonate();
    // 0 once the thread acts as the process again (also when it was not impersonated), the
    // service's negative result when that failed, sFalse without either service.
    orx::result_t Revert();

    bool HasServices() const { return m_userImpersonator || m_tokenProvider; }
    bool IsImpersonated() const { return m_impersonated; }

private:
    // Released in reverse: revert token, token provider, user impersonator, tracer.
    orx::objptr_t<orx::ITracer> m_tracer;
    bool m_impersonated = false;
    orx::objptr_t<IUserImpersonator> m_userImpersonator;
    orx::objptr_t<ITokenProvider> m_tokenProvider;
    orx::objptr_t<IImpersonationToken> m_revertToken;
};

}  // namespace netloom
