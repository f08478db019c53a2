// The secure transport's factory (class 0xD7EB7D14): it binds the TLS libraries, initialises
// them, and makes client sessions and server logics with its service locator.
#pragma once

#include "libcrypto_binding.h"
#include "libssl_binding.h"
#include "netloom/secure_transport.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace SecureTransport {

class SecureLogicFactory : public netloom::ISecureLogicFactory,
                           public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<netloom::ISecureLogicFactory>;
    // A library that does not initialise fails the creation with eNotReady.
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    orx::result_t CreateServerLogic(const netloom::SecureSettingsRef* settings,
                                    netloom::ISecureServerLogic** out) override;
    orx::result_t CreateClientSession(const netloom::SecureSettingsRef* settings,
                                      netloom::ISecureSession** out) override;

protected:
    // Binds libcrypto, then libssl; a failed binding throws std::runtime_error.
    explicit SecureLogicFactory(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~SecureLogicFactory() = default;

    orx::result_t Initialize();

private:
    // A `Made` from the settings, with one reference in *out; what its making throws is traced
    // and returned as its code.
    template <class Made, class Handed>
    orx::result_t Make(const netloom::SecureSettingsRef* settings, Handed** out);

    OpenSslBinding::CryptoBindingHolder crypto_binding_;
    OpenSslBinding::SslBindingHolder ssl_binding_;
};

}  // namespace SecureTransport
