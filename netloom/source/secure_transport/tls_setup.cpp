#include "tls_setup.h"

#include <limits>

#include "netloom/secure_transport.h"
#include "orx/check.h"

namespace SecureTransport {
namespace {

// The numbers of the checks, which the trace texts show as their lines (1 to 19 here, 20 to 39
// in the sessions, 40 to 59 in the factory and the server logic).
constexpr std::int32_t kBlobListLine = 1;
constexpr std::int32_t kBlobLine = 2;
constexpr std::int32_t kCertificateLine = 3;
constexpr std::int32_t kPrivateKeyLine = 4;
constexpr std::int32_t kContextLine = 5;
constexpr std::int32_t kMinimumVersionLine = 6;
constexpr std::int32_t kStoreLine = 7;
constexpr std::int32_t kChainLine = 8;
constexpr std::int32_t kNullShaLine = 9;

// A suite without encryption needs the lowest security level; TLS 1.3 has no such suite.
constexpr const char* kNullShaCipherList = "NULL-SHA:@SECLEVEL=0";

// The blob's length as the decoders take it; a damaged or oversized range is a failed check.
long LengthOf(const orx::ConstByteRange& der)
{
    CheckAt(der.begin && der.end > der.begin &&
                static_cast<unsigned long>(der.end - der.begin) <=
                    static_cast<unsigned long>(std::numeric_limits<long>::max()),
            kBlobLine);
    return static_cast<long>(der.end - der.begin);
}

}  // namespace

void CheckAt(bool holds, std::int32_t line) { orx::Check(holds, kSecureTransportSource, line); }

const orx::ConstByteRange* BlobsBegin(const netloom::DerBlobList& blobs)
{
    CheckAt(blobs.begin <= blobs.end && (blobs.begin != nullptr) == (blobs.end != nullptr),
            kBlobListLine);
    return blobs.begin;
}

namespace {

// One object of `der`, by `decode`, which must take every byte.
template <class Owner, class Decode>
Owner DecodeWhole(const orx::ConstByteRange& der, Decode decode, std::int32_t line)
{
    const long length = LengthOf(der);
    const unsigned char* next = der.begin;
    Owner decoded(decode(nullptr, &next, length));
    CheckAt(decoded && next == der.end, line);
    return decoded;
}

}  // namespace

CertificatePtr DecodeCertificate(const orx::ConstByteRange& der)
{
    return DecodeWhole<CertificatePtr>(der, &d2i_X509, kCertificateLine);
}

PrivateKeyPtr DecodePrivateKey(const orx::ConstByteRange& der)
{
    return DecodeWhole<PrivateKeyPtr>(der, &d2i_AutoPrivateKey, kPrivateKeyLine);
}

SslContextPtr NewTlsContext(const SSL_METHOD* method)
{
    SslContextPtr context(method ? SSL_CTX_new(method) : nullptr);
    CheckAt(context != nullptr, kContextLine);
    CheckAt(SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) == 1,
            kMinimumVersionLine);
    return context;
}

void AddTrustedCertificates(SSL_CTX* context, const netloom::DerBlobList& blobs)
{
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (const orx::ConstByteRange* blob = BlobsBegin(blobs); blob != blobs.end; ++blob) {
        CertificatePtr certificate = DecodeCertificate(*blob);
        CheckAt(X509_STORE_add_cert(store, certificate.get()) == 1, kStoreLine);
    }
}

void AddChainCertificates(SSL_CTX* context, const orx::ConstByteRange* first,
                          const orx::ConstByteRange* last)
{
    for (const orx::ConstByteRange* blob = first; blob != last; ++blob) {
        CertificatePtr certificate = DecodeCertificate(*blob);
        CheckAt(SSL_CTX_add_extra_chain_cert(context, certificate.get()) == 1, kChainLine);
        // The context keeps the certificate.
        certificate.release();
    }
}

bool WantsNullSha(std::uint32_t mode, std::uint32_t encryption)
{
    return mode == netloom::kSecureModeAuthenticatedOnly &&
           encryption == netloom::kSecureEncryptionNone;
}

void RestrictToNullSha(SSL_CTX* context)
{
    CheckAt(SSL_CTX_set_cipher_list(context, kNullShaCipherList) == 1 &&
                SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) == 1,
            kNullShaLine);
}

void RestrictToNullSha(SSL* ssl)
{
    CheckAt(SSL_set_cipher_list(ssl, kNullShaCipherList) == 1 &&
                SSL_set_max_proto_version(ssl, TLS1_2_VERSION) == 1,
            kNullShaLine);
}

}  // namespace SecureTransport
