// One TLS session over a pair of memory buffers: what the owner received goes into the input
// buffer, what the owner must send comes out of the output buffer. Client sessions have a
// context of their own; server sessions use their server logic's.
#pragma once

#include <cstdint>

#include "libcrypto_binding.h"
#include "libssl_binding.h"
#include "netloom/secure_transport.h"
#include "openssl_objects.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace SecureTransport {

class SecureSession : public netloom::ISecureSession,
                      public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<netloom::ISecureSession>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t ProcessNetworkInput(const orx::ConstByteRange* received) override;
    orx::result_t GetNetworkOutput(orx::ByteRange* to_send) override;
    orx::result_t Handshake() override;
    orx::result_t Write(const orx::ConstByteRange* data) override;
    orx::result_t Read(orx::ByteRange* data) override;
    orx::result_t Shutdown() override;

    // The session result of an SSL_get_error value.
    static orx::result_t MapSslError(int ssl_error);

protected:
    // A client session from SecureClientSettings; every step that fails is a failed check.
    SecureSession(orx::IServiceLocator* locator, const netloom::SecureSettingsRef& settings);
    // A server session over the logic's `context`; it checks the client's certificate when
    // `check_peer` is set.
    SecureSession(orx::IServiceLocator* locator, SSL_CTX* context, bool check_peer);
    ~SecureSession() = default;

private:
    // The two memory buffers, attached to the SSL (which owns them from then on).
    void AttachMemoryBuffers();
    // The session result of a failed SSL call that returned `returned`.
    orx::result_t FailureOf(int returned) const;

    OpenSslBinding::CryptoBindingHolder crypto_binding_;
    OpenSslBinding::SslBindingHolder ssl_binding_;
    // Client sessions only.
    SslContextPtr own_context_;
    SslPtr ssl_;
    BIO* network_input_ = nullptr;
    BIO* network_output_ = nullptr;
    bool check_peer_;
};

}  // namespace SecureTransport
