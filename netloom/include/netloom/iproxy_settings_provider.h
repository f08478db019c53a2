// Proxies for a URL as the HTTP client asks for them, and the record they come in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netloom/proxy_types.h"
#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/vector.h"

namespace netloom {

// One proxy, copied by value; each string carries its own allocator.
struct ProxyServerEntry {
    explicit ProxyServerEntry(orx::IAllocator* allocator = nullptr) noexcept
        : host(allocator), userName(allocator), password(allocator)
    {
    }

    // Empty: a direct connection without proxy.
    orx::string_t host;
    std::uint16_t port = 0;
    // A ProxyAuthType value.
    std::uint32_t authType = kProxyAuthAuto;
    // Empty when no credentials are known.
    orx::string_t userName;
    orx::string_t password;
    // kHttpProxyType wherever an entry is handed to a provider.
    std::uint32_t proxyType = 0;
};

#if defined(__i386__)
static_assert(sizeof(ProxyServerEntry) == 108);
static_assert(offsetof(ProxyServerEntry, port) == 32 && offsetof(ProxyServerEntry, authType) == 36);
static_assert(offsetof(ProxyServerEntry, password) == 72);
static_assert(offsetof(ProxyServerEntry, proxyType) == 104);
#endif

class IProxySettingsProvider : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x7EEC5F72;

    // Replaces `proxies` with the proxies to try for `url`, in order; an empty list or an entry
    // with an empty host means a direct connection. `timeout` (milliseconds) bounds the work
    // of finding them.
    virtual orx::result_t ResolveProxy(const orx::string_t& url, std::uint32_t type_mask,
                                       std::uint32_t timeout,
                                       orx::vector_t<ProxyServerEntry>* proxies) = 0;
    // The proxy whose credentials served `url`: 0 when the provider kept it, 1 when it did not.
    virtual orx::result_t UpdateProxy(const orx::string_t& url,
                                      const ProxyServerEntry& proxy) = 0;

protected:
    ~IProxySettingsProvider() = default;
};

}  // namespace netloom
