// The proxy of one transfer attempt as libcurl gets it: made from a provider's list entry or
// from the client's fixed proxy, written into the easy handle, and shown in traces; and the
// authentication schemes that a proxy's refusal (HTTP 407) offers.
#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "netloom/http_records.h"
#include "netloom/iproxy_settings_provider.h"
#include "orx/basic_string.h"
#include "orx/exception.h"
#include "orx/vector.h"
#include "orx/wipe_text.h"

namespace netloom {

enum CurlProxyAuthKind : std::uint32_t {
    kCurlProxyAuthNone = 0,
    kCurlProxyAuthBasic = 1,
    kCurlProxyAuthNtlm = 2,
};

struct CurlProxySettings {
    CurlProxySettings() = default;
    CurlProxySettings(const CurlProxySettings&) = delete;
    CurlProxySettings& operator=(const CurlProxySettings&) = delete;
    CurlProxySettings(CurlProxySettings&&) = default;
    CurlProxySettings& operator=(CurlProxySettings&&) = default;
    ~CurlProxySettings() { orx::WipeWithZ(Password); }

    std::uint32_t AuthKind = kCurlProxyAuthNone;
    // Empty: a direct connection.
    orx::string8_t Host;
    // curl gets the low 16 bits.
    std::uint32_t Port = 0;
    orx::string8_t UserName;
    orx::string8_t Password;
};

// Both throw std::bad_cast for a text the locale cannot write.
CurlProxySettings CurlProxyFromEntry(const ProxyServerEntry& entry);
CurlProxySettings CurlProxyFromSettings(const HttpProxySettings& settings);

// "[\"host:port\", basic with authstr]", "[empty]" and the like.
orx::string8_t CurlProxyText(const CurlProxySettings& proxy);

// Whether this libcurl can authenticate with NTLM.
bool CurlSpeaksNtlm() noexcept;

// NTLM asked for where libcurl cannot do it: eNotSupported.
class NtlmUnavailableException
    : public orx::ExceptionBase<NtlmUnavailableException, orx::ResultCodeException> {
public:
    NtlmUnavailableException();
    const char* what() const noexcept override { return "NtlmUnavailableException"; }
};

// The proxy options of `easy` for one attempt. Whatever an earlier attempt set is cleared
// first, so credentials meant for one proxy never reach another, and an empty host is a direct
// connection (no proxy of the environment either). Throws NtlmUnavailableException.
void ApplyProxyOptions(CURL* easy, const CurlProxySettings& proxy);

// The schemes named by the Proxy-Authenticate headers among `headers` (the name in any case).
struct OfferedProxySchemes {
    bool ntlm = false;
    bool basic = false;
};
OfferedProxySchemes FindOfferedProxySchemes(const orx::vector_t<HttpHeaderItem>& headers);

}  // namespace netloom
