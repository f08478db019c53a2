/*
 * Presents an SDK proxy provider through the module's own proxy settings and prompt interfaces. An
 * operation splits the request URL into host and port where it needs a target, converts the proxy
 * record to the SDK's form, calls the provider and converts the answer back. Inside an operation
 * every failure is an exception, including a failed result code from the provider; Guarded turns
 * it into a traced result code at the boundary. Null output pointers are refused before that,
 * without a trace.
 */
#include "http_proxy_adapter.h"

#include <cstdlib>
#include <limits>
#include <typeinfo>

#include "orx/check.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/text_conversion.h"
#include "orx/url_parser.h"
#include "ascii_case.h"

namespace netloom {
namespace {

// Positions of the throw sites, as the trace texts show them.
constexpr const char* kAdapterSource = "http_proxy_adapter";
constexpr std::int32_t kNullProviderLine = 13;
constexpr std::int32_t kResolveFailedLine = 27;
constexpr std::int32_t kUpdateFailedLine = 58;
constexpr std::int32_t kPromptFailedLine = 74;
constexpr std::int32_t kProxyTypeLine = 86;
constexpr std::int32_t kUnknownSchemeLine = 104;
constexpr std::int32_t kAuthTypeToSdkLine = 120;
constexpr std::int32_t kAuthTypeFromSdkLine = 134;

constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;

// Runs an operation: what it throws is traced at level 300 and returned as its result code.
template <class Body>
orx::result_t Guarded(orx::ITracer* tracer, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return orx::TraceCurrentException(tracer, orx::kTraceError, "");
    }
}

// An equality test, not a bit test: a mask that combines kHttpProxyType with another bit fails as
// well.
void CheckProxyType(std::uint32_t proxy_type)
{
    orx::Check(proxy_type == kHttpProxyType, kAdapterSource, kProxyTypeLine);
}

// Both conversion directions share this check; the line number passed in tells them apart in the
// trace.
void CheckAuthType(std::uint32_t auth_type, std::int32_t line)
{
    if (auth_type != kProxyAuthAuto && auth_type != kProxyAuthBasic && auth_type != kProxyAuthNtlm)
        throw orx::InvalidArgumentException(kAdapterSource, line, orx::eInvalidArg)
            << "Unknown authentication type";
}

void CopyText(const orx::string_t& from, orx::string_t& to) { to.assign(from.data(), from.size()); }

// Between the two records, which carry the same fields in another order: field by field in
// the order of the checks, so that a failed conversion leaves what it had copied.
template <class From, class To>
void ConvertEntry(const From& from, To& to, std::int32_t auth_type_line)
{
    // With an unknown authType, for example, the target already has the new type, host and port
    // but still its old authType, user name and password.
    CheckProxyType(from.proxyType);
    to.proxyType = kHttpProxyType;
    CopyText(from.host, to.host);
    to.port = from.port;
    CheckAuthType(from.authType, auth_type_line);
    to.authType = from.authType;
    CopyText(from.userName, to.userName);
    CopyText(from.password, to.password);
}

void ToSdkEntry(const ProxyServerEntry& from, ProxySettings& to)
{
    ConvertEntry(from, to, kAuthTypeToSdkLine);
}

void FromSdkEntry(const ProxySettings& from, ProxyServerEntry& to)
{
    ConvertEntry(from, to, kAuthTypeFromSdkLine);
}

// The part in the locale's 8-bit form; std::bad_cast when the locale cannot write it.
orx::string8_t LocalText(const orx::network::UrlRange& part)
{
    // The range points into the URL and has no terminator of its own; this copy gives strtoll a
    // terminated string.
    orx::string8_t text;
    if (orx::Failed(orx::text::Utf16ToLocal(part.begin, part.end, text, 0)))
        throw std::bad_cast();
    return text;
}

// Read as a 32-bit strtol reads it, whatever the width of long, and kept to 16 bits.
std::uint16_t PortOf(const orx::network::UrlRange& port)
{
    using Limits = std::numeric_limits<std::int32_t>;
    // Text without leading digits gives 0. The value is clamped to 32 bits first and then cut to
    // its low 16: "8080" stays 8080, "70000" becomes 70000 - 65536 = 4464, and "99999999999" is
    // clamped to 2147483647, whose low 16 bits are 65535.
    const long long value = std::strtoll(LocalText(port).c_str(), nullptr, 10);
    const long long clamped = value > Limits::max()   ? Limits::max()
                              : value < Limits::min() ? Limits::min()
                                                      : value;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(clamped));
}

// Scheme names are not case-sensitive: "HTTP" is http.
std::uint16_t PortOfScheme(const orx::network::UrlRange& scheme)
{
    const orx::string8_t name = LocalText(scheme);
    if (EqualsAsciiIgnoringCase(name.data(), name.size(), "http"))
        return kHttpPort;
    if (EqualsAsciiIgnoringCase(name.data(), name.size(), "https"))
        return kHttpsPort;
    throw orx::InvalidArgumentException(kAdapterSource, kUnknownSchemeLine, orx::eInvalidArg)
        << "unknown portname";
}

bool StartsWithUrlLabel(const orx::string_t& url)
{
    return StartsWithAsciiIgnoringCase(url.data(), url.size(), "url:");
}

}  // namespace

IProxySettingsProvider* HttpProxyAdapter::Create(orx::IServiceLocator* locator,
                                                 IProxyProvider* provider)
{
    return orx::SimpleObjectFactory::New<HttpProxyAdapter>(locator, provider);
}

HttpProxyAdapter::HttpProxyAdapter(orx::IServiceLocator* locator, IProxyProvider* provider)
    : ObjectRootEx(locator), provider_(provider)
{
    // Has to come before the QueryInterface call below, which goes through the pointer.
    orx::Check(provider != nullptr, kAdapterSource, kNullProviderLine);
    // A provider without the update interface stores nothing per target.
    provider->QueryInterface(IProxyProviderUpdate::interface_id,
                             reinterpret_cast<void**>(update_.Ref()));
}

// Reduces a URL to the host and port by which the provider chooses a proxy. It can throw, so
// callers run it inside Guarded.
ProxyTarget HttpProxyAdapter::SplitTarget(const orx::string_t& url) const
{
    ProxyTarget target(GetAllocator());
    const char16_t* begin = url.data();
    const char16_t* end = begin + url.size();
    if (StartsWithUrlLabel(url))
        begin += 4;
    // Both an empty URL and a bare "url:" end here with port 80, without reaching the parser.
    if (begin == end) {
        target.port = kHttpPort;
        return target;
    }
    orx::network::UrlComponents parts;
    orx::network::ParseUrl(begin, end, parts);
    target.host.assign(parts.host.begin, parts.host.size());
    if (!parts.port.empty())
        target.port = PortOf(parts.port);
    else if (!parts.scheme.empty())
        target.port = PortOfScheme(parts.scheme);
    else
        target.port = kHttpPort;
    return target;
}

orx::result_t HttpProxyAdapter::ResolveProxy(const orx::string_t& url, std::uint32_t type_mask,
                                             std::uint32_t,
                                             orx::vector_t<ProxyServerEntry>* proxies)
{
    if (!proxies)
        return orx::eInvalidArg;
    return Guarded(GetTracer(), [&] {
        const ProxyTarget target = SplitTarget(url);
        CheckProxyType(type_mask);
        // The entries wipe their passwords when the list goes.
        orx::vector_t<ProxySettings> found(GetAllocator());
        const orx::result_t result = provider_->ResolveProxy(target, kHttpProxyType, &found);
        if (orx::Failed(result))
            throw orx::CheckResultFailedException(kAdapterSource, kResolveFailedLine, result);
        // The caller's list is cleared only after the provider has succeeded, so a failed lookup
        // leaves it as it was. A record refused in the loop below leaves the entries converted so
        // far.
        proxies->clear();
        proxies->reserve(found.size());
        for (const ProxySettings& entry : found) {
            // Each entry is made in place with the list's own allocator and then filled; the
            // reserve above spares moving entries, passwords included, while the list grows.
            proxies->emplace_back(proxies->allocator());
            FromSdkEntry(entry, proxies->back());
        }
        return orx::sOk;
    });
}

orx::result_t HttpProxyAdapter::UpdateProxy(const orx::string_t& url,
                                            const ProxyServerEntry& proxy)
{
    // Returned before the URL is split or the record checked, so bad input goes unnoticed when
    // there is no update interface.
    if (!update_)
        return orx::sFalse;
    return Guarded(GetTracer(), [&] {
        const ProxyTarget target = SplitTarget(url);
        ProxySettings entry(GetAllocator());
        ToSdkEntry(proxy, entry);
        const orx::result_t result = update_->UpdateProxy(target, entry);
        if (orx::Failed(result))
            throw orx::CheckResultFailedException(kAdapterSource, kUpdateFailedLine, result);
        return orx::sOk;
    });
}

orx::result_t HttpProxyAdapter::PromptProxyAuth(std::uint32_t, ProxyServerEntry* entry)
{
    if (!entry)
        return orx::eInvalidArg;
    return Guarded(GetTracer(), [&] {
        // The provider works on a copy, so a failed prompt leaves the caller's entry untouched.
        ProxySettings local(GetAllocator());
        ToSdkEntry(*entry, local);
        const orx::result_t result = provider_->PromptProxyAuth(&local);
        if (orx::Failed(result))
            throw orx::CheckResultFailedException(kAdapterSource, kPromptFailedLine, result);
        // The answer passes the same checks as any record from the SDK; if its authType is
        // refused, the caller's entry has the answer's host and port but its former credentials.
        FromSdkEntry(local, *entry);
        return orx::sOk;
    });
}

}  // namespace netloom
