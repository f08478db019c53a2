#include "secure_logic_factory.h"

#include "orx/exception_mapping.h"
#include "secure_server_logic.h"
#include "secure_session.h"
#include "tls_setup.h"

namespace SecureTransport {
namespace {

constexpr std::int32_t kCreationArgumentsLine = 50;

// A settings reference that leads to settings, and somewhere to put the result.
void CheckCreationArguments(const netloom::SecureSettingsRef* settings, const void* out)
{
    CheckAt(settings && settings->settings && out, kCreationArgumentsLine);
}

}  // namespace

orx::result_t SecureLogicFactory::Initialize()
{
    return SSL_library_init() == 1 ? orx::sOk : orx::eNotReady;
}

orx::result_t SecureLogicFactory::CreateServerLogic(const netloom::SecureSettingsRef* settings,
                                                    netloom::ISecureServerLogic** out)
{
    try {
        CheckCreationArguments(settings, out);
        *out = orx::LocatorObjectFactory::New<SecureServerLogic>(GetServiceLocator(), *settings);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, nullptr);
    }
}

orx::result_t SecureLogicFactory::CreateClientSession(const netloom::SecureSettingsRef* settings,
                                                      netloom::ISecureSession** out)
{
    try {
        CheckCreationArguments(settings, out);
        *out = orx::LocatorObjectFactory::New<SecureSession>(GetServiceLocator(), *settings);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, nullptr);
    }
}

}  // namespace SecureTransport
