/*
 * Brings proxy choices from two sources into one CurlProxySettings value and writes that value
 * into a libcurl easy handle. CurlProxyFromEntry and CurlProxyFromSettings make the value,
 * ApplyProxyOptions replaces the handle's earlier proxy options with it, and CurlProxyText renders
 * it for traces, showing whether there is a user name but neither the name nor the password.
 * FindOfferedProxySchemes works apart from these, on the headers of a response.
 */
#include "request_proxies.h"

#include <string>

#include "ascii_case.h"
#include "credential_ids.h"
#include "local_text.h"

namespace netloom {

namespace {

constexpr const char* kProxiesSource = "http_client/request_proxies";
constexpr std::int32_t kNtlmUnavailableLine = 61;

}  // namespace

NtlmUnavailableException::NtlmUnavailableException()
    : ExceptionBase(kProxiesSource, kNtlmUnavailableLine, orx::eNotSupported)
{
    *this << "NTLM proxy authentication is not available in this libcurl";
}

CurlProxySettings CurlProxyFromEntry(const ProxyServerEntry& entry)
{
    CurlProxySettings proxy;
    proxy.Host = ToLocalText(entry.host);
    proxy.Port = entry.port;
    // Any other type keeps kCurlProxyAuthNone, and a name or password in the entry is then not
    // taken over.
    if (entry.authType == kProxyAuthBasic || entry.authType == kProxyAuthNtlm) {
        proxy.AuthKind = entry.authType == kProxyAuthBasic ? kCurlProxyAuthBasic
                                                           : kCurlProxyAuthNtlm;
        proxy.UserName = ToLocalText(entry.userName);
        proxy.Password = ToLocalText(entry.password);
    }
    return proxy;
}

CurlProxySettings CurlProxyFromSettings(const HttpProxySettings& settings)
{
    CurlProxySettings proxy;
    // Without a host the credentials are not looked at: the default value already stands for a
    // direct connection.
    if (settings.Host.empty())
        return proxy;
    proxy.Host = settings.Host;
    proxy.Port = settings.Port;
    const HttpAuthorizationSettings* credentials = settings.AuthorizationSettings.get();
    const orx::MetaInfo* descriptor = settings.AuthorizationSettings.descriptor();
    if (!credentials || !descriptor)
        return proxy;
    // The id proves the type behind the base pointer before the cast. An id that is neither of the
    // two leaves a proxy without authentication.
    if (descriptor->serialization_id == kBasicAuthorizationId) {
        const auto& basic = *static_cast<const HttpProxyBasicAuthorization*>(credentials);
        proxy.AuthKind = kCurlProxyAuthBasic;
        proxy.UserName = basic.UserName;
        proxy.Password = basic.Password;
    } else if (descriptor->serialization_id == kNtlmAuthorizationId) {
        const auto& ntlm = *static_cast<const HttpProxyNtlmAuthorization*>(credentials);
        proxy.AuthKind = kCurlProxyAuthNtlm;
        // The NTLM texts go through the locale's conversion, whereas the Basic ones are copied as
        // they are.
        proxy.UserName = ToLocalText(NtlmUserText(ntlm));
        proxy.Password = ToLocalText(ntlm.Password);
    }
    return proxy;
}

orx::string8_t CurlProxyText(const CurlProxySettings& proxy)
{
    // Host "proxy", port 8080, NTLM and no user name give ["proxy:8080", ntlm without authstr].
    std::string text = "[";
    if (proxy.Host.empty()) {
        text += "empty";
    } else {
        text += "\"";
        text.append(proxy.Host.c_str(), proxy.Host.size());
        text += ":" + std::to_string(proxy.Port) + "\", ";
        if (proxy.AuthKind == kCurlProxyAuthNone)
            text += "no auth";
        else
            text += std::string(proxy.AuthKind == kCurlProxyAuthNtlm ? "ntlm" : "basic") +
                    (proxy.UserName.empty() ? " without authstr" : " with authstr");
    }
    text += "]";
    return orx::string8_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

bool CurlSpeaksNtlm() noexcept
{
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    return version && (version->features & CURL_VERSION_NTLM) != 0;
}

void ApplyProxyOptions(CURL* easy, const CurlProxySettings& proxy)
{
    // Checked before the first option is set, so a throw leaves the handle as it was. With an
    // empty host the kind does not matter, as no proxy is used.
    if (proxy.AuthKind == kCurlProxyAuthNtlm && !proxy.Host.empty() && !CurlSpeaksNtlm())
        throw NtlmUnavailableException();
    // The handle is reused for every attempt: nothing of an earlier proxy may stay.
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, static_cast<char*>(nullptr));
    // Basic is libcurl's default here; setting it undoes the NTLM of an earlier attempt.
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (proxy.Host.empty()) {
        // "" is libcurl's explicit direct connection; null would let the environment choose.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.Host.c_str());
    // The mask keeps the port in 16 bits, so 73616 becomes 8080. The cast is needed because
    // curl_easy_setopt is variadic and reads a long for this option.
    curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.Port & 0xFFFF));
    switch (proxy.AuthKind) {
    case kCurlProxyAuthBasic:
        if (!proxy.UserName.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.UserName.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
        }
        break;
    case kCurlProxyAuthNtlm:
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NTLM));
        // Unlike with Basic, an empty name is still set, as "" and not null; only the password is
        // then left cleared.
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.UserName.c_str());
        if (!proxy.UserName.empty())
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
        break;
    default:
        break;
    }
}

OfferedProxySchemes FindOfferedProxySchemes(const orx::vector_t<HttpHeaderItem>& headers)
{
    OfferedProxySchemes offered;
    for (const HttpHeaderItem& item : headers) {
        if (!EqualsAsciiIgnoringCase(item.Name.data(), item.Name.size(), "proxy-authenticate"))
            continue;
        // The flags add up over repeated headers, and one value can set both: "NTLM, Basic
        // realm=x" does, while "Negotiate" alone sets neither.
        offered.ntlm = offered.ntlm ||
                       ContainsAsciiIgnoringCase(item.Value.data(), item.Value.size(), "ntlm");
        offered.basic = offered.basic ||
                        ContainsAsciiIgnoringCase(item.Value.data(), item.Value.size(), "basic");
    }
    return offered;
}

}  // namespace netloom
