// The caller's judge of a server's certificate chain: with one set, an HTTPS request collects
// every certificate that OpenSSL checks during the handshake, with the kinds of the checks that
// failed, and the handler gives the verdict.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netloom/http_records.h"
#include "orx/iobject.h"
#include "orx/vector.h"

namespace netloom {

class IHttpClient;

// Kinds of a failed check of a certificate.
enum CertificateErrorKind : std::uint8_t {
    kCertificateErrorOther = 1,
    kCertificateErrorValidity = 2,
    kCertificateErrorSignature = 3,
    kCertificateErrorTrust = 4,
};

struct ServerCertificateEntry {
    // The certificate in DER form.
    orx::vector_t<std::uint8_t> Der;
    // One CertificateErrorKind per failed check of this certificate, in the order of the checks.
    orx::vector_t<std::uint8_t> ErrorKinds;
};

#if defined(__i386__)
static_assert(sizeof(ServerCertificateEntry) == 32);
static_assert(offsetof(ServerCertificateEntry, ErrorKinds) == 16);
#endif

class ICertificateHandler : public orx::IObject {
public:
    // Judges the chain [first, last) of one handshake, the server's certificate first.
    // *verdict comes in as 1 when no check of the request failed so far and as 0 otherwise; the
    // handler leaves or changes it: 1 accepts, 0 rejects. The result is only traced. `client`
    // is the client that made the request (null once it went away).
    virtual orx::result_t Validate(IHttpClient* client, const HttpRequestInfo* request,
                                   const ServerCertificateEntry* first,
                                   const ServerCertificateEntry* last, std::uint8_t* verdict) = 0;

protected:
    ~ICertificateHandler() = default;
};

}  // namespace netloom
