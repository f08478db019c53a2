/*
 * Writes proxy entries and lists of them as readable trace text, the list form calling the entry
 * form for each element and the user showing only as ", creds".
 */
#include "proxy_trace_forms.h"

#include "orx/text_conversion.h"

namespace netloom {
namespace {

// Null means an unknown value; the caller then prints the number itself, as in "unk (N) auth".
const char* AuthName(std::uint32_t auth_type)
{
    switch (auth_type) {
    case kProxyAuthAuto:
        return "auto";
    case kProxyAuthBasic:
        return "basic";
    case kProxyAuthNtlm:
        return "ntlm";
    default:
        return nullptr;
    }
}

}  // namespace

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const TracedProxy& proxy)
{
    const ProxyServerEntry& entry = proxy.entry;
    if (entry.proxyType != kHttpProxyType)
        stream << "unknown type: " << entry.proxyType << ", ";
    // An entry without host stands for a direct connection, so port, authentication and
    // credentials are left out.
    if (entry.host.empty())
        return stream << "direct";
    orx::string8_t host;
    orx::text::Utf16ToUtf8(entry.host.begin(), entry.host.end(), host, 0);
    stream << "'" << host << ":" << std::uint32_t{entry.port} << "', ";
    if (const char* name = AuthName(entry.authType))
        stream << name;
    else
        stream << "unk (" << entry.authType << ")";
    stream << " auth";
    if (!entry.userName.empty())
        stream << ", creds";
    return stream;
}

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream,
                                    const TracedProxyList& proxies)
{
    stream << "{";
    // The semicolon follows every entry but the last: two entries give "{ a; b }".
    for (std::size_t i = 0; i < proxies.list.size(); ++i)
        stream << " " << TracedProxy{proxies.list[i]} << (i + 1 < proxies.list.size() ? ";" : "");
    return stream << " }";
}

}  // namespace netloom
