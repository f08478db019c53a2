// The server side of the secure transport: one TLS context with the server's certificate chain
// and key, and one session over it per accepted connection.
#pragma once

#include "netloom/secure_transport.h"
#include "openssl_objects.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace SecureTransport {

class SecureServerLogic : public netloom::ISecureServerLogic,
                          public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<netloom::ISecureServerLogic>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t CreateSession(netloom::ISecureSession** out) override;

protected:
    // From SecureServerSettings; every step that fails is a failed check. The factory that makes
    // the logic has bound the TLS libraries.
    SecureServerLogic(orx::IServiceLocator* locator, const netloom::SecureSettingsRef& settings);
    ~SecureServerLogic() = default;

private:
    SslContextPtr context_;
    // The sessions check the client's certificate.
    bool verify_clients_ = false;
};

}  // namespace SecureTransport
