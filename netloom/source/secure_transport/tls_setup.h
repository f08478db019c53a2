// The steps of setting up TLS contexts and sessions that clients and servers share. Every step
// that fails throws CheckFailedException from the fixed position of its check.
#pragma once

#include <cstdint>

#include "netloom/der_blob_list.h"
#include "openssl_objects.h"
#include "orx/byte_range.h"

namespace SecureTransport {

// The source name of the secure transport's checks, as the traces show it.
inline constexpr const char* kSecureTransportSource = "secure_transport";

// Throws CheckFailedException at `line` unless `holds`.
void CheckAt(bool holds, std::int32_t line);

// The blobs of a list the caller handed over; a list whose end lies before its begin, or one
// with a single null pointer, is a failed check.
const orx::ConstByteRange* BlobsBegin(const netloom::DerBlobList& blobs);

// A certificate or a private key from DER bytes, which must be exactly one object: a decoder
// failure or bytes left over is a failed check.
CertificatePtr DecodeCertificate(const orx::ConstByteRange& der);
PrivateKeyPtr DecodePrivateKey(const orx::ConstByteRange& der);

// A context of `method` that speaks TLS 1.2 at the least.
SslContextPtr NewTlsContext(const SSL_METHOD* method);

// Every certificate of `blobs` in the context's store.
void AddTrustedCertificates(SSL_CTX* context, const netloom::DerBlobList& blobs);

// The certificates [first, last) as extra chain certificates of the context, which keeps them.
void AddChainCertificates(SSL_CTX* context, const orx::ConstByteRange* first,
                          const orx::ConstByteRange* last);

// Mode 1 with encryption 0: the caller asks for NULL-SHA, which is authenticated and integrity
// protected but not encrypted.
bool WantsNullSha(std::uint32_t mode, std::uint32_t encryption);
// Only NULL-SHA, at the security level that still allows it, and at most TLS 1.2, which is the
// last version that has it.
void RestrictToNullSha(SSL_CTX* context);
void RestrictToNullSha(SSL* ssl);

}  // namespace SecureTransport
