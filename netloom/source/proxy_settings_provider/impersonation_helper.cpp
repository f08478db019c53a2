/*
 * Switches a thread to a user's identity and back through one of two services. The lookup fills
 * the service references, the helper keeps them for its lifetime, and Impersonate and Revert both
 * choose their path by whether a user impersonator is present. On the token path, Impersonate also
 * stores the token with which Revert later returns to the process identity. One flag records the
 * current state; it changes only after a service call has succeeded, and the destructor relies on
 * it to undo what is still in force.
 */
#include "impersonation_helper.h"

#include "orx/failed_check_trace.h"
#include "orx/result_codes.h"
#include "orx/service_lookup.h"

namespace netloom {

namespace {

// Lines of the helper's check records: constants of their texts.
constexpr std::int32_t kAlreadyImpersonatedLine = 58;
constexpr std::int32_t kUserImpersonateLine = 61;
constexpr std::int32_t kCreateUserTokenLine = 67;
constexpr std::int32_t kCreateRevertTokenLine = 68;
constexpr std::int32_t kTokenImpersonateLine = 69;
constexpr std::int32_t kNotImpersonatedLine = 81;
constexpr std::int32_t kUserRevertLine = 84;
constexpr std::int32_t kRevertTokenLine = 89;

}  // namespace

orx::result_t LookUpImpersonationServices(orx::IServiceLocator* locator,
                                          ImpersonationServices* services)
{
    orx::result_t result = orx::LookUpService(locator, services->userImpersonator);
    // Only a missing interface leads to the second lookup. Any other failure of the first is
    // returned as it is, and the token provider is then not asked for.
    if (result == orx::eNoInterface)
        result = orx::LookUpService(locator, services->tokenProvider);
    return result;
}

ImpersonationHelper::ImpersonationHelper(orx::ITracer* tracer,
                                         const ImpersonationServices& services)
    : m_tracer(tracer),
      m_userImpersonator(services.userImpersonator),
      m_tokenProvider(services.tokenProvider)
{
}

ImpersonationHelper::~ImpersonationHelper()
{
    // The flag is tested first because Revert would record a failed check on a thread that is not
    // impersonated. A failure here can only be traced, since the result has nowhere to go.
    if (m_impersonated)
        Revert();
}

orx::result_t ImpersonationHelper::Impersonate()
{
    // Calls do not nest: a repeated one is traced but succeeds without touching the services, and
    // a single Revert undoes them all.
    if (m_impersonated) {
        orx::TraceFailedBoolCheck(m_tracer.get(), kImpersonationHelperSource,
                                  kAlreadyImpersonatedLine, "!m_impersonated");
        return orx::sOk;
    }
    // The user impersonator wins when both services are present, and no tokens are created then.
    if (m_userImpersonator) {
        const orx::result_t result = m_userImpersonator->Impersonate();
        if (orx::Failed(result)) {
            orx::TraceFailedResultCheck(m_tracer.get(), kImpersonationHelperSource,
                                        kUserImpersonateLine, "m_userImpersonator->Impersonate()",
                                        result);
            return result;
        }
        m_impersonated = true;
        return orx::sOk;
    }
    if (!m_tokenProvider)
        return orx::sFalse;

    orx::objptr_t<IImpersonationToken> impersonateToken;
    orx::result_t result = m_tokenProvider->CreateUserToken(impersonateToken.Ref());
    if (orx::Failed(result)) {
        orx::TraceFailedResultCheck(m_tracer.get(), kImpersonationHelperSource,
                                    kCreateUserTokenLine,
                                    "m_tokenProvider->CreateUserToken(impersonateToken.Ref())",
                                    result);
        return result;
    }
    // The way back is obtained before the identity changes. Were it created afterwards, a failure
    // would leave the thread acting as the user with nothing to revert with.
    orx::objptr_t<IImpersonationToken> revertToken;
    result = m_tokenProvider->CreateRevertToSelfToken(revertToken.Ref());
    if (orx::Failed(result)) {
        orx::TraceFailedResultCheck(
            m_tracer.get(), kImpersonationHelperSource, kCreateRevertTokenLine,
            "m_tokenProvider->CreateRevertToSelfToken(revertToken.Ref())", result);
        return result;
    }
    // A provider that answers success without both tokens is a failed call, not a null jump;
    // without a way back the thread must not change its identity.
    result = impersonateToken && revertToken ? impersonateToken->Impersonate()
                                             : orx::eNoInterface;
    if (orx::Failed(result)) {
        orx::TraceFailedResultCheck(m_tracer.get(), kImpersonationHelperSource,
                                    kTokenImpersonateLine, "impersonateToken->Impersonate()",
                                    result);
        return result;
    }
    // Kept only once the switch has succeeded; after any earlier return the local references
    // release both tokens and the helper's state is unchanged.
    m_revertToken = std::move(revertToken);
    m_impersonated = true;
    return orx::sOk;
}

orx::result_t ImpersonationHelper::Revert()
{
    // Comes before the state check, so a helper without services answers sFalse and leaves no
    // trace record.
    if (!HasServices())
        return orx::sFalse;
    if (!m_impersonated) {
        orx::TraceFailedBoolCheck(m_tracer.get(), kImpersonationHelperSource,
                                  kNotImpersonatedLine, "m_impersonated");
        return orx::sOk;
    }
    // The services are set only in the constructor, so this takes the same branch that Impersonate
    // took. On the other branch the revert token is set, because Impersonate stores it before it
    // raises the flag.
    if (m_userImpersonator) {
        const orx::result_t result = m_userImpersonator->Revert();
        if (orx::Failed(result)) {
            orx::TraceFailedResultCheck(m_tracer.get(), kImpersonationHelperSource,
                                        kUserRevertLine, "m_userImpersonator->Revert()", result);
            return result;
        }
    } else {
        const orx::result_t result = m_revertToken->Impersonate();
        // The flag stays set on failure, so a later Revert, or at last the destructor, tries
        // again.
        if (orx::Failed(result)) {
            orx::TraceFailedResultCheck(m_tracer.get(), kImpersonationHelperSource,
                                        kRevertTokenLine, "m_revertToken->Impersonate()", result);
            return result;
        }
    }
    m_impersonated = false;
    return orx::sOk;
}

}  // namespace netloom
