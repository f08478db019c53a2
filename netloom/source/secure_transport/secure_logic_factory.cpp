/*
 * Makes client sessions and server logics from caller settings and turns whatever their
 * construction throws into a result code. Both creation methods go through Make, which differs
 * only in the type that it builds and the interface that it hands out.
 */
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

// Runs after the constructor has bound the libraries, since the call goes through those bindings.
// A value other than 1 becomes eNotReady and fails the creation of the factory.
orx::result_t SecureLogicFactory::Initialize()
{
    return SSL_library_init() == 1 ? orx::sOk : orx::eNotReady;
}

template <class Made, class Handed>
orx::result_t SecureLogicFactory::Make(const netloom::SecureSettingsRef* settings,
                                       Handed** out)
{
    try {
        // Checked inside the try, so that null arguments are traced and returned like other
        // failures. When the check or the construction throws, *out is not written.
        CheckCreationArguments(settings, out);
        *out = orx::LocatorObjectFactory::New<Made>(GetServiceLocator(), *settings);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, nullptr);
    }
}

orx::result_t SecureLogicFactory::CreateServerLogic(const netloom::SecureSettingsRef* settings,
                                                    netloom::ISecureServerLogic** out)
{
    return Make<SecureServerLogic>(settings, out);
}

orx::result_t SecureLogicFactory::CreateClientSession(const netloom::SecureSettingsRef* settings,
                                                      netloom::ISecureSession** out)
{
    return Make<SecureSession>(settings, out);
}

}  // namespace SecureTransport
