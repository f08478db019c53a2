// The type descriptors of the HTTP records: constant data, complete before any code of the
// module runs.
#include "netloom/http_records.h"

#include <cstddef>

#include "orx/field_table.h"

namespace netloom {

// Explicitly instantiating the template makes the compiler build all of its members for this
// record here, so anything they require of the type fails in this file and not at a distant first
// use.
template struct SerObjectRefLayout<HttpAuthorizationSettings>;
template struct SerObjectRefLayout<HttpRequestParams>;

// The value itself is the index, so the order of the texts must follow the numeric values of the
// request types. With five texts, 4 gives "HTTP HEAD" and 5 gives nullptr, which a caller must
// handle before printing; HttpRequest::TraceCreation puts "UNKNOWN" there.
const char* HttpRequestTypeText(std::uint32_t request_type) noexcept
{
    static const char* const kTexts[] = {"HTTP GET", "HTTP POST", "HTTP PUT", "HTTP DELETE",
                                         "HTTP HEAD"};
    return request_type < sizeof kTexts / sizeof kTexts[0] ? kTexts[request_type] : nullptr;
}

namespace {

namespace tc = orx::type_code;
using orx::detail::BasePartField;
using orx::detail::Describe;
using orx::detail::SerObjectPtrField;

// Both tables that hold an AuthorizationSettings reference name the base record's id. Which
// derived record is behind a reference is told by the descriptor it carries, which is what
// HttpRequest::SetAuthorization switches on.
constexpr std::uint32_t kAuthorizationSettingsId =
    orx::MetaInfoTraits<HttpAuthorizationSettings>::kId;

// As in the other tables, the type code must agree with the member's declared type, and the end
// marker must stay the last entry.
constexpr orx::MetaInfoField kHttpHeaderItemFields[] = {
    ORX_SIMPLE_FIELD(HttpHeaderItem, Name, tc::kString8),
    ORX_SIMPLE_FIELD(HttpHeaderItem, Value, tc::kString8),
    orx::kFieldTableEnd,
};

constexpr orx::MetaInfoField kHttpProgressInfoFields[] = {
    ORX_SIMPLE_FIELD(HttpProgressInfo, UploadFullSize, tc::kInt64),
    ORX_SIMPLE_FIELD(HttpProgressInfo, UploadProcessedSize, tc::kInt64),
    ORX_SIMPLE_FIELD(HttpProgressInfo, DownloadFullSize, tc::kInt64),
    ORX_SIMPLE_FIELD(HttpProgressInfo, DownloadCurrentSize, tc::kInt64),
    orx::kFieldTableEnd,
};

// RequestParams is a reference to another described record, so its entry carries that record's id
// beside the name and offset and not a plain type code.
constexpr orx::MetaInfoField kHttpRequestInfoFields[] = {
    ORX_SIMPLE_FIELD(HttpRequestInfo, Url, tc::kString16),
    ORX_SIMPLE_FIELD(HttpRequestInfo, RequestType, tc::kInt32),
    SerObjectPtrField(orx::MetaInfoTraits<HttpRequestParams>::kId, "RequestParams",
                      offsetof(HttpRequestInfo, RequestParams)),
    orx::kFieldTableEnd,
};

// On the 32-bit target the members lie at 0 (headers), 16 and 20 (time-outs), 24 (redirect count,
// then two bytes of padding), 28 (a reference of 12 bytes) and 40 (a string of 32 bytes), which
// gives the 72 bytes asserted below.
constexpr orx::MetaInfoField kHttpRequestParamsFields[] = {
    ORX_VECTOR_FIELD(HttpRequestParams, HeaderFields),
    ORX_SIMPLE_FIELD(HttpRequestParams, ConnectionTimeOut, tc::kInt32),
    ORX_SIMPLE_FIELD(HttpRequestParams, RequestTimeOut, tc::kInt32),
    ORX_SIMPLE_FIELD(HttpRequestParams, MaximumRedirectsCount, tc::kInt16),
    SerObjectPtrField(kAuthorizationSettingsId, "AuthorizationSettings",
                      offsetof(HttpRequestParams, AuthorizationSettings)),
    ORX_SIMPLE_FIELD(HttpRequestParams, SslCerificatesFile, tc::kString16),
    orx::kFieldTableEnd,
};

constexpr orx::MetaInfoField kHttpResponseParamsFields[] = {
    ORX_VECTOR_FIELD(HttpResponseParams, HeaderFields),
    ORX_SIMPLE_FIELD(HttpResponseParams, DataContentType, tc::kString8),
    ORX_SIMPLE_FIELD(HttpResponseParams, StatusCode, tc::kInt16),
    ORX_SIMPLE_FIELD(HttpResponseParams, ServerAddress, tc::kString8),
    orx::kFieldTableEnd,
};

// Four identifiers of one byte each, without padding: the record is exactly 4 bytes long.
constexpr orx::MetaInfoField kHttpsEncryptionInfoFields[] = {
    ORX_SIMPLE_FIELD(HttpsEncryptionInfo, KeyExchangeAlgorithmId, tc::kInt8),
    ORX_SIMPLE_FIELD(HttpsEncryptionInfo, AuthenticationAlgorithmId, tc::kInt8),
    ORX_SIMPLE_FIELD(HttpsEncryptionInfo, EncryptionAlgorithmId, tc::kInt8),
    ORX_SIMPLE_FIELD(HttpsEncryptionInfo, DigestAlgorithmId, tc::kInt8),
    orx::kFieldTableEnd,
};

// The base record has no fields of its own, but it still needs a table: C++ has no empty arrays,
// and the derived records include it as their base part.
constexpr orx::MetaInfoField kHttpAuthorizationSettingsFields[] = {
    orx::kFieldTableEnd,
};

// The credential records derive from a class with a virtual destructor; their members still lie
// at offsets that the compiler computes at compile time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

constexpr orx::MetaInfoField kHttpProxyBasicAuthorizationFields[] = {
    BasePartField<HttpAuthorizationSettings>(),
    ORX_SIMPLE_FIELD(HttpProxyBasicAuthorization, UserName, tc::kString8),
    ORX_SIMPLE_FIELD(HttpProxyBasicAuthorization, Password, tc::kString8),
    orx::kFieldTableEnd,
};

// The base part comes first, then the members in order of declaration. The strings here are
// 16-bit, while those of the Basic record are 8-bit, so code that has the wrong record type would
// misread them.
constexpr orx::MetaInfoField kHttpProxyNtlmAuthorizationFields[] = {
    BasePartField<HttpAuthorizationSettings>(),
    ORX_SIMPLE_FIELD(HttpProxyNtlmAuthorization, UserName, tc::kString16),
    ORX_SIMPLE_FIELD(HttpProxyNtlmAuthorization, DomainName, tc::kString16),
    ORX_SIMPLE_FIELD(HttpProxyNtlmAuthorization, Password, tc::kString16),
    orx::kFieldTableEnd,
};

#if defined(__i386__)
// The records cross module boundaries: their layout is fixed on the system's target.
static_assert(sizeof(HttpHeaderItem) == 64 && offsetof(HttpHeaderItem, Value) == 32);
// A new, removed or reordered member breaks these checks at compile time. Such a change also
// alters what other modules see, so adjusting the number alone is not enough.
static_assert(sizeof(HttpRequestParams) == 72);
static_assert(offsetof(HttpRequestParams, MaximumRedirectsCount) == 24);
static_assert(offsetof(HttpRequestParams, AuthorizationSettings) == 28);
static_assert(offsetof(HttpRequestParams, SslCerificatesFile) == 40);
// 16 bytes of header vector and 32 of content type put StatusCode at 48; with its padding and
// another 32-byte string the record ends at 84.
static_assert(sizeof(HttpResponseParams) == 84 && offsetof(HttpResponseParams, StatusCode) == 48);
static_assert(sizeof(HttpRequestInfo) == 48 && offsetof(HttpRequestInfo, RequestParams) == 36);
static_assert(sizeof(HttpProgressInfo) == 32 && sizeof(HttpsEncryptionInfo) == 4);
static_assert(sizeof(HttpsEncryptionInfoList) == 8);
// A 32-byte Host and a 4-byte Port put the reference at 36, and its 12 bytes end the record at 48.
static_assert(sizeof(HttpProxySettings) == 48);
static_assert(offsetof(HttpProxySettings, AuthorizationSettings) == 36);
// The pointer to the virtual table takes the first 4 bytes, so UserName starts at 4 and two
// 32-byte strings end at 68. The NTLM record has three such strings: 4, 36 and 68, ending at 100.
static_assert(sizeof(HttpProxyBasicAuthorization) == 68);
static_assert(offsetof(HttpProxyBasicAuthorization, UserName) == 4);
static_assert(sizeof(HttpProxyNtlmAuthorization) == 100);
static_assert(offsetof(HttpProxyNtlmAuthorization, Password) == 68);
#endif

#pragma GCC diagnostic pop

constexpr orx::MetaInfoField kHttpProxySettingsFields[] = {
    ORX_SIMPLE_FIELD(HttpProxySettings, Host, tc::kString8),
    ORX_SIMPLE_FIELD(HttpProxySettings, Port, tc::kInt32),
    SerObjectPtrField(kAuthorizationSettingsId, "AuthorizationSettings",
                      offsetof(HttpProxySettings, AuthorizationSettings)),
    orx::kFieldTableEnd,
};

// The descriptors have internal linkage; other files reach them through the cell pointers defined
// at the end of this file.
constexpr orx::MetaInfo kHttpHeaderItem =
    Describe<HttpHeaderItem>("HttpHeaderItem", kHttpHeaderItemFields);
constexpr orx::MetaInfo kHttpProgressInfo =
    Describe<HttpProgressInfo>("HttpProgressInfo", kHttpProgressInfoFields);
constexpr orx::MetaInfo kHttpRequestInfo =
    Describe<HttpRequestInfo>("HttpRequestInfo", kHttpRequestInfoFields);
constexpr orx::MetaInfo kHttpRequestParams =
    Describe<HttpRequestParams>("HttpRequestParams", kHttpRequestParamsFields);
constexpr orx::MetaInfo kHttpResponseParams =
    Describe<HttpResponseParams>("HttpResponseParams", kHttpResponseParamsFields);
constexpr orx::MetaInfo kHttpsEncryptionInfo =
    Describe<HttpsEncryptionInfo>("HttpsEncryptionInfo", kHttpsEncryptionInfoFields);
constexpr orx::MetaInfo kHttpAuthorizationSettings = Describe<HttpAuthorizationSettings>(
    "HttpAuthorizationSettings", kHttpAuthorizationSettingsFields);
constexpr orx::MetaInfo kHttpProxyBasicAuthorization = Describe<HttpProxyBasicAuthorization>(
    "HttpProxyBasicAuthorization", kHttpProxyBasicAuthorizationFields);
constexpr orx::MetaInfo kHttpProxyNtlmAuthorization = Describe<HttpProxyNtlmAuthorization>(
    "HttpProxyNtlmAuthorization", kHttpProxyNtlmAuthorizationFields);
constexpr orx::MetaInfo kHttpProxySettings =
    Describe<HttpProxySettings>("HttpProxySettings", kHttpProxySettingsFields);

}  // namespace
}  // namespace netloom

namespace orx {

// The address of a constexpr object is a constant expression, so each cell is set without run-time
// initialisation and may be read by static initialisers of other files. A newly described record
// needs its table, its descriptor and its cell.
const MetaInfo* const MetaInfoTraits<netloom::HttpHeaderItem>::cell = &netloom::kHttpHeaderItem;
const MetaInfo* const MetaInfoTraits<netloom::HttpProgressInfo>::cell = &netloom::kHttpProgressInfo;
const MetaInfo* const MetaInfoTraits<netloom::HttpRequestInfo>::cell = &netloom::kHttpRequestInfo;
const MetaInfo* const MetaInfoTraits<netloom::HttpRequestParams>::cell =
    &netloom::kHttpRequestParams;
const MetaInfo* const MetaInfoTraits<netloom::HttpResponseParams>::cell =
    &netloom::kHttpResponseParams;
const MetaInfo* const MetaInfoTraits<netloom::HttpsEncryptionInfo>::cell =
    &netloom::kHttpsEncryptionInfo;
const MetaInfo* const MetaInfoTraits<netloom::HttpAuthorizationSettings>::cell =
    &netloom::kHttpAuthorizationSettings;
const MetaInfo* const MetaInfoTraits<netloom::HttpProxyBasicAuthorization>::cell =
    &netloom::kHttpProxyBasicAuthorization;
const MetaInfo* const MetaInfoTraits<netloom::HttpProxyNtlmAuthorization>::cell =
    &netloom::kHttpProxyNtlmAuthorization;
const MetaInfo* const MetaInfoTraits<netloom::HttpProxySettings>::cell =
    &netloom::kHttpProxySettings;

}  // namespace orx
