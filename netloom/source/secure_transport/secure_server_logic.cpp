/*
 * Builds one TLS context from the server's settings and hands out sessions that share it. The
 * constructor does the costly and fallible work once: it decodes the certificates and the key,
 * checks that they belong together and sets the client verification. CreateSession then needs just
 * that context and the flag that says whether a session must judge its peer.
 */
#include "secure_server_logic.h"

#include "orx/exception_mapping.h"
#include "secure_session.h"
#include "tls_setup.h"

namespace SecureTransport {
namespace {

// These numbers identify the check that failed: a server without a chain is traced as "At
// secure_transport(41)". The tests compare that text, so a number must stay with its check.
constexpr std::int32_t kServerTypeLine = 40;
constexpr std::int32_t kServerChainLine = 41;
constexpr std::int32_t kServerCertificateLine = 42;
constexpr std::int32_t kServerKeyLine = 43;
constexpr std::int32_t kServerKeyUseLine = 44;
constexpr std::int32_t kServerKeyMatchLine = 45;
constexpr std::int32_t kServerCaListLine = 46;
constexpr std::int32_t kSessionOutLine = 47;

// Verify the peer, and fail the handshake when it sends no certificate.
constexpr int kVerifyClient = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;

}  // namespace

SecureServerLogic::SecureServerLogic(orx::IServiceLocator* locator,
                                     const netloom::SecureSettingsRef& settings)
    : ObjectRootEx(locator)
{
    // Must precede the cast: the settings pointer carries no type, and the id is what tells that
    // it leads to server settings.
    CheckAt(settings.typeId == netloom::SecureServerSettings::kTypeId, kServerTypeLine);
    const auto& server = *static_cast<const netloom::SecureServerSettings*>(settings.settings);
    context_ = NewTlsContext(SSLv23_server_method());
    // First, so that the certificates are judged at the security level of that suite.
    if (WantsNullSha(server.mode, server.encryption))
        RestrictToNullSha(context_.get());
    const orx::ConstByteRange* chain = BlobsBegin(server.certificateChain);
    // The first blob is read below, so an empty chain has to stop here. That blob is the server's
    // own certificate and those from chain + 1 on are the rest; with one blob, chain + 1 equals
    // the end and nothing is added.
    CheckAt(!server.certificateChain.empty(), kServerChainLine);
    CertificatePtr own = DecodeCertificate(*chain);
    CheckAt(SSL_CTX_use_certificate(context_.get(), own.get()) == 1, kServerCertificateLine);
    AddChainCertificates(context_.get(), chain + 1, server.certificateChain.end);
    CheckAt(server.privateKey.begin != server.privateKey.end, kServerKeyLine);
    PrivateKeyPtr key = DecodePrivateKey(server.privateKey);
    // The context takes its own reference to the certificate and the key, so the local owners may
    // free theirs. The certificate goes in first, which lets this call already refuse a key that
    // belongs to another one.
    CheckAt(SSL_CTX_use_PrivateKey(context_.get(), key.get()) == 1, kServerKeyUseLine);
    CheckAt(SSL_CTX_check_private_key(context_.get()) == 1, kServerKeyMatchLine);
    if (server.verifyClients) {
        SSL_CTX_set_verify(context_.get(), kVerifyClient, nullptr);
        CheckAt(!server.caCertificates.empty(), kServerCaListLine);
        AddTrustedCertificates(context_.get(), server.caCertificates);
        // A depth of -1 leaves the context's depth as it is; other values, 0 included, are set.
        if (server.verifyDepth != -1)
            SSL_CTX_set_verify_depth(context_.get(), server.verifyDepth);
        verify_clients_ = true;
    } else {
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_NONE, nullptr);
    }
}

orx::result_t SecureServerLogic::CreateSession(netloom::ISecureSession** out)
{
    try {
        // A session made here keeps its own reference to the context through SSL_new, so it can
        // outlive this logic.
        CheckAt(out != nullptr, kSessionOutLine);
        *out = orx::LocatorObjectFactory::New<SecureSession>(GetServiceLocator(), context_.get(),
                                                             verify_clients_);
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, nullptr);
    }
}

}  // namespace SecureTransport
