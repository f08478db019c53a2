// How the proxy components write proxies into trace lines: one entry (never its password) and
// a list of entries.
#pragma once

#include <cstdint>

#include "netloom/iproxy_settings_provider.h"
#include "orx/format_stream.h"
#include "orx/vector.h"

namespace netloom {

using ProxyList = orx::vector_t<ProxyServerEntry>;

// "unknown type: N, " for a type other than HTTP; then "direct" for an empty host, otherwise
// "'host:port', " with the authentication name, " auth" and ", creds" when a user is known.
struct TracedProxy {
    const ProxyServerEntry& entry;
};

// "{ entry; entry }", "{ }" when empty.
struct TracedProxyList {
    const ProxyList& list;
};

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const TracedProxy& proxy);
orx::text::FormatStream& operator<<(orx::text::FormatStream& stream,
                                    const TracedProxyList& proxies);

}  // namespace netloom
