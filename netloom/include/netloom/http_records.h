// The records that cross the interfaces of the HTTP client: what a caller hands over with a
// request, what comes back with the response, the progress of a transfer, the proxy settings and
// their credentials, and the cipher choice for HTTPS. Each is a described record with a static
// type descriptor (serialization id, name, field table in member order) that the framework's
// serializers and storages use and through which generic code creates, copies and destroys it.
//
// Described-object pointers in these records refer without owning (SerObjectRef): a copy of a
// record refers to the same credential object, and the object lives until its owner destroys
// it. The caller owns the credentials in the parameters of a request and keeps them alive until
// the request has ended.
#pragma once

#include <cstdint>

#include "netloom/der_blob_list.h"
#include "netloom/ser_object_ref.h"
#include "orx/basic_string.h"
#include "orx/meta_info.h"
#include "orx/vector.h"

namespace netloom {

// One header line.
struct HttpHeaderItem {
    orx::string8_t Name;
    orx::string8_t Value;
};

// The polymorphic base of the credential records; it has no fields of its own.
class HttpAuthorizationSettings {
public:
    HttpAuthorizationSettings() = default;
    HttpAuthorizationSettings(const HttpAuthorizationSettings&) = default;
    HttpAuthorizationSettings& operator=(const HttpAuthorizationSettings&) = default;
    virtual ~HttpAuthorizationSettings() = default;
};

// User name and password for Basic authentication.
class HttpProxyBasicAuthorization : public HttpAuthorizationSettings {
public:
    orx::string8_t UserName;
    orx::string8_t Password;
};

// Credentials for NTLM authentication.
class HttpProxyNtlmAuthorization : public HttpAuthorizationSettings {
public:
    orx::string_t UserName;
    orx::string_t DomainName;
    orx::string_t Password;
};

// How one request is to be made.
struct HttpRequestParams {
    // Extra request header lines, in the order in which they are sent.
    orx::vector_t<HttpHeaderItem> HeaderFields;
    // Milliseconds. A synchronous request waits at most both together, and without a limit when
    // both are 0.
    std::uint32_t ConnectionTimeOut = 0;
    std::uint32_t RequestTimeOut = 0;
    // 0: redirects are not followed; kUnlimitedRedirects: followed without a limit; else the
    // largest number followed.
    std::uint16_t MaximumRedirectsCount = kUnlimitedRedirects;
    // An HttpProxyBasicAuthorization or HttpProxyNtlmAuthorization for the server, or empty.
    SerObjectRef<HttpAuthorizationSettings> AuthorizationSettings;
    // A file of trusted CA certificates; empty for none.
    orx::string_t SslCerificatesFile;

    static constexpr std::uint16_t kUnlimitedRedirects = 0xFFFF;
};

// What came back.
struct HttpResponseParams {
    // In arrival order.
    orx::vector_t<HttpHeaderItem> HeaderFields;
    // As the server declared it; set only when the transfer succeeded.
    orx::string8_t DataContentType;
    // After a tunnel through a proxy that was refused with a 4xx or 5xx status, that status.
    std::uint16_t StatusCode = 0;
    // The numeric IP address the transfer was connected to, as text.
    orx::string8_t ServerAddress;
};

// The request method.
enum HttpRequestType : std::uint32_t {
    kHttpGet = 0,
    kHttpPost = 1,
    kHttpPut = 2,
    kHttpDelete = 3,
    kHttpHead = 4,
};

// "HTTP GET" ... "HTTP HEAD" for the five methods; null for any other value.
const char* HttpRequestTypeText(std::uint32_t request_type) noexcept;

// A request as one record: what the callbacks of a request are told it was.
struct HttpRequestInfo {
    orx::string_t Url;
    // An HttpRequestType value.
    std::uint32_t RequestType = kHttpGet;
    SerObjectRef<HttpRequestParams> RequestParams;
};

// The state of a transfer, in bytes; a plain value, left as it is by default construction.
struct HttpProgressInfo {
    std::uint64_t UploadFullSize;
    std::uint64_t UploadProcessedSize;
    // 0 while unknown.
    std::uint64_t DownloadFullSize;
    std::uint64_t DownloadCurrentSize;
};

// One cipher choice as four ids; 0 means any, 255 none.
struct HttpsEncryptionInfo {
    // 1 RSA, 2 DH, 3 DHE, 4 ECDH, 5 ECDHE.
    std::uint8_t KeyExchangeAlgorithmId = 0;
    // 1 RSA, 2 DSS.
    std::uint8_t AuthenticationAlgorithmId = 0;
    // 1 AES128, 2 AES256, 3 DES, 4 triple DES, 5 RC4.
    std::uint8_t EncryptionAlgorithmId = 0;
    // 1 MD5, 2 SHA, 3 SHA256, 4 SHA384.
    std::uint8_t DigestAlgorithmId = 0;
};

// A list of cipher choices that the caller owns.
struct HttpsEncryptionInfoList {
    const HttpsEncryptionInfo* begin = nullptr;
    const HttpsEncryptionInfo* end = nullptr;
};

// The trusted CA certificates a caller hands to the client: DER blobs.
using CaCertificateList = DerBlobList;

// One fixed proxy.
struct HttpProxySettings {
    // Host name or address of the proxy.
    orx::string8_t Host;
    std::uint32_t Port = 0;
    SerObjectRef<HttpAuthorizationSettings> AuthorizationSettings;
};

}  // namespace netloom

ORX_DESCRIBED_TYPE(netloom::HttpHeaderItem, 0x5D597F27);
ORX_DESCRIBED_TYPE(netloom::HttpProgressInfo, 0x34F5ABCC);
ORX_DESCRIBED_TYPE(netloom::HttpRequestInfo, 0x85DD291F);
ORX_DESCRIBED_TYPE(netloom::HttpRequestParams, 0xA4021DFC);
ORX_DESCRIBED_TYPE(netloom::HttpResponseParams, 0xFF6FF06F);
ORX_DESCRIBED_TYPE(netloom::HttpsEncryptionInfo, 0x608519CC);
ORX_DESCRIBED_EMBEDDABLE_TYPE(netloom::HttpAuthorizationSettings, 0x7ED0B3D0,
                              ::orx::type_word::kBasePart);
ORX_DESCRIBED_TYPE(netloom::HttpProxyBasicAuthorization, 0x0849E04E);
ORX_DESCRIBED_TYPE(netloom::HttpProxyNtlmAuthorization, 0x35965149);
ORX_DESCRIBED_TYPE(netloom::HttpProxySettings, 0x851DAC0B);
