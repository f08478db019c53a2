/*
 * Runs a TLS session without touching a socket: received bytes are put in one memory buffer, bytes
 * to send are taken from another, and OpenSSL works between the two. The owner repeats a cycle:
 * call Handshake, send what GetNetworkOutput yields, and on kSecureNeedsInput pass what arrived to
 * ProcessNetworkInput before calling again. Write and Read use the same buffers once Handshake has
 * returned sOk. The two constructors differ in the origin of the context and in the connecting or
 * accepting role; the methods are common to both.
 */
#include "secure_session.h"

#include <limits>

#include "orx/trace_message.h"
#include "tls_setup.h"

namespace SecureTransport {
namespace {

// Each number names one failed check in the trace, such as "At secure_transport(21)" for a client
// without a CA list. The tests rely on them.
constexpr std::int32_t kClientTypeLine = 20;
constexpr std::int32_t kClientCaListLine = 21;
constexpr std::int32_t kSslLine = 22;
constexpr std::int32_t kClientCertificateLine = 23;
constexpr std::int32_t kClientKeyLine = 24;
constexpr std::int32_t kClientKeyMatchLine = 25;
constexpr std::int32_t kBuffersLine = 26;
constexpr std::int32_t kStoredInputLine = 27;

// OpenSSL's read and write calls take their length as an int, so this is the most that one call
// can move.
constexpr std::uint32_t kLargestIo = static_cast<std::uint32_t>(std::numeric_limits<int>::max());

// What a range holds, or kLargestIo + 1 for one that no single call can take (or that ends
// before it begins).
std::uint64_t SizeOf(const std::uint8_t* begin, const std::uint8_t* end)
{
    // A reversed range gives 2147483648, one more than kLargestIo, so the size test of the input
    // methods refuses it together with ranges that are too long.
    return end < begin ? std::uint64_t{kLargestIo} + 1 : static_cast<std::uint64_t>(end - begin);
}

int IoSize(std::uint64_t size)
{
    // Caps the room for calls that may move less than was offered: 3221225472 bytes of room become
    // 2147483647, while 100 stay 100. Input is refused instead of capped, because cutting it would
    // lose data.
    return static_cast<int>(size < kLargestIo ? size : kLargestIo);
}

// The failed-check record of input that the buffer did not take whole.
void TraceInputNotStored(orx::ITracer* tracer)
{
    ORX_TRACE(tracer, orx::kTraceError)
        << kSecureTransportSource << ":" << kStoredInputLine
        << "(sslRes = BIO_write(networkInput, networkIn.begin, networkIn.size())),"
           "(static_cast<size_t>(sslRes) == networkIn.size()) failed: result = 0";
}

}  // namespace

SecureSession::SecureSession(orx::IServiceLocator* locator,
                             const netloom::SecureSettingsRef& settings)
    : ObjectRootEx(locator), check_peer_(true)
{
    // The id has to be checked before the cast, since the pointer itself does not tell which
    // settings it leads to.
    CheckAt(settings.typeId == netloom::SecureClientSettings::kTypeId, kClientTypeLine);
    const auto& client = *static_cast<const netloom::SecureClientSettings*>(settings.settings);
    own_context_ = NewTlsContext(SSLv23_client_method());
    CheckAt(!client.caCertificates.empty(), kClientCaListLine);
    // The trusted certificates go into the context that the session verifies against; without them
    // Handshake would have nothing to accept a server by.
    AddTrustedCertificates(own_context_.get(), client.caCertificates);
    ssl_.reset(SSL_new(own_context_.get()));
    CheckAt(ssl_ != nullptr, kSslLine);
    // First, so that the certificates are judged at the security level of that suite.
    if (WantsNullSha(client.mode, client.encryption))
        RestrictToNullSha(ssl_.get());
    // The handshake does not stop on an untrusted server: Handshake judges the certificate.
    if (client.verifyDepth != -1)
        SSL_set_verify_depth(ssl_.get(), client.verifyDepth);
    const orx::ConstByteRange* chain = BlobsBegin(client.certificateChain);
    const bool has_key = client.privateKey.begin != client.privateKey.end;
    // The client certificate is optional: unless both a chain and a key are given, the session is
    // made without one and no check fails. The chain's first blob is the client's own certificate,
    // the later ones are its issuers.
    if (!client.certificateChain.empty() && has_key) {
        CertificatePtr own = DecodeCertificate(*chain);
        CheckAt(SSL_use_certificate(ssl_.get(), own.get()) == 1, kClientCertificateLine);
        AddChainCertificates(own_context_.get(), chain + 1, client.certificateChain.end);
        PrivateKeyPtr key = DecodePrivateKey(client.privateKey);
        CheckAt(SSL_use_PrivateKey(ssl_.get(), key.get()) == 1, kClientKeyLine);
        CheckAt(SSL_check_private_key(ssl_.get()) == 1, kClientKeyMatchLine);
    }
    AttachMemoryBuffers();
    SSL_set_connect_state(ssl_.get());
}

SecureSession::SecureSession(orx::IServiceLocator* locator, SSL_CTX* context, bool check_peer)
    : ObjectRootEx(locator), check_peer_(check_peer)
{
    // SSL_new takes a reference to the shared context and copies its verification mode, so this
    // session asks for a client certificate exactly when the server logic does.
    ssl_.reset(SSL_new(context));
    CheckAt(ssl_ != nullptr, kSslLine);
    AttachMemoryBuffers();
    SSL_set_accept_state(ssl_.get());
}

void SecureSession::AttachMemoryBuffers()
{
    BioPtr input(BIO_new(BIO_s_mem()));
    BioPtr output(BIO_new(BIO_s_mem()));
    // Until both buffers exist the local owners hold them, so a failure of either frees the other.
    // After the release, SSL_set_bio hands them to the SSL, and the two member pointers are mere
    // views that stay valid as long as ssl_ does.
    CheckAt(input && output, kBuffersLine);
    network_input_ = input.release();
    network_output_ = output.release();
    SSL_set_bio(ssl_.get(), network_input_, network_output_);
}

orx::result_t SecureSession::MapSslError(int ssl_error)
{
    switch (ssl_error) {
    case SSL_ERROR_SSL: return netloom::kSecureProtocolError;
    // Reading an empty memory buffer reports "try again", which OpenSSL turns into WANT_READ. For
    // the owner this is the ordinary request for more network bytes, not a broken session.
    case SSL_ERROR_WANT_READ: return netloom::kSecureNeedsInput;
    case SSL_ERROR_WANT_WRITE: return netloom::kSecureWantsWrite;
    case SSL_ERROR_ZERO_RETURN: return netloom::kSecureClosedByPeer;
    default: return netloom::kSecureOtherError;
    }
}

orx::result_t SecureSession::FailureOf(int returned) const
{
    return MapSslError(SSL_get_error(ssl_.get(), returned));
}

orx::result_t SecureSession::ProcessNetworkInput(const orx::ConstByteRange* received)
{
    if (!received)
        return orx::eInvalidArg;
    if (received->begin == received->end)
        return orx::sOk;
    const std::uint64_t size = SizeOf(received->begin, received->end);
    // Only a size that fits an int reaches BIO_write; the -1 sends an oversized or reversed range
    // down the same path as a write that was not taken whole.
    const int stored = size <= kLargestIo
                           ? BIO_write(network_input_, received->begin, static_cast<int>(size))
                           : -1;
    if (stored >= 0 && static_cast<std::uint64_t>(stored) == size)
        return orx::sOk;
    TraceInputNotStored(GetTracer());
    return netloom::kSecureInputNotStored;
}

orx::result_t SecureSession::GetNetworkOutput(orx::ByteRange* to_send)
{
    // A range that ends before it begins has no room: it is refused as the inputs are.
    if (!to_send || to_send->end < to_send->begin)
        return orx::eInvalidArg;
    const std::uint64_t room = SizeOf(to_send->begin, to_send->end);
    // An empty buffer makes BIO_read return a negative value, which becomes an empty range with
    // sOk. If the output is larger than the room, the rest stays in the buffer, so the owner calls
    // again until the range comes back empty.
    const int placed = room ? BIO_read(network_output_, to_send->begin, IoSize(room)) : 0;
    to_send->end = to_send->begin + (placed > 0 ? placed : 0);
    return orx::sOk;
}

orx::result_t SecureSession::Handshake()
{
    // Errors of earlier calls on this thread must not decide this call's result.
    ERR_clear_error();
    const int done = SSL_do_handshake(ssl_.get());
    if (done != 1)
        return FailureOf(done);
    if (!check_peer_)
        return orx::sOk;
    // Both tests are needed: the verify result is also X509_V_OK when the peer sent no
    // certificate. The call returns a new reference, which the owner pointer frees.
    const CertificatePtr peer(SSL_get_peer_certificate(ssl_.get()));
    if (!peer || SSL_get_verify_result(ssl_.get()) != X509_V_OK)
        return netloom::kSecurePeerNotVerified;
    return orx::sOk;
}

orx::result_t SecureSession::Write(const orx::ConstByteRange* data)
{
    if (!data)
        return orx::eInvalidArg;
    const std::uint64_t size = SizeOf(data->begin, data->end);
    if (size == 0)
        return orx::sOk;
    if (size > kLargestIo)
        return orx::eInvalidArg;
    // SSL_get_error looks at this thread's error queue as well as the returned value, so an old
    // entry could turn a plain need for input into a protocol error.
    ERR_clear_error();
    const int written = SSL_write(ssl_.get(), data->begin, static_cast<int>(size));
    return written >= 1 ? orx::sOk : FailureOf(written);
}

orx::result_t SecureSession::Read(orx::ByteRange* data)
{
    if (!data || data->end < data->begin)
        return orx::eInvalidArg;
    const std::uint64_t room = SizeOf(data->begin, data->end);
    ERR_clear_error();
    const int read = SSL_read(ssl_.get(), data->begin, IoSize(room));
    if (read > 0) {
        data->end = data->begin + read;
        return orx::sOk;
    }
    // A failed read empties the range, so the caller must set it to its buffer again before the
    // next Read.
    data->begin = nullptr;
    data->end = nullptr;
    return FailureOf(read);
}

orx::result_t SecureSession::Shutdown()
{
    ERR_clear_error();
    const int done = SSL_shutdown(ssl_.get());
    if (done == 1)
        return orx::sOk;
    // Zero means that this side's closing message is written but the peer's has not arrived. The
    // owner sends the output, passes on what it receives and calls Shutdown again.
    return done == 0 ? netloom::kSecureNeedsInput : FailureOf(done);
}

}  // namespace SecureTransport
