// Owners of the OpenSSL objects that the secure transport makes, freed through the bound
// functions.
#pragma once

#include "libssl_api.h"

#include <memory>

namespace SecureTransport {

struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PrivateKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;
using PrivateKeyPtr = std::unique_ptr<EVP_PKEY, PrivateKeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

}  // namespace SecureTransport
