// The SDK's proxy provider as the network module calls it: the service (0xDD4C14C3) that the SDK
// registers in the shared service locator, which knows the one proxy that the host program
// configured and raises the SDK's proxy-authorization event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "netloom/proxy_types.h"
#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/vector.h"
#include "orx/wipe_text.h"

namespace netloom {

// Whom a proxy is asked for.
struct ProxyTarget {
    explicit ProxyTarget(orx::IAllocator* allocator = nullptr) noexcept : host(allocator) {}

    orx::string_t host;
    std::uint16_t port = 0;
};

// One proxy as the SDK's lists hold it: the fields of ProxyServerEntry in another order. Its
// password is overwritten with 'z' (orx::WipeWithZ) before its memory goes: when the record is
// destroyed and before another record is assigned over it.
struct ProxySettings {
    explicit ProxySettings(orx::IAllocator* allocator = nullptr) noexcept
        : host(allocator), userName(allocator), password(allocator)
    {
    }
    ProxySettings(const ProxySettings&) = default;
    ProxySettings(ProxySettings&&) noexcept = default;
    ProxySettings& operator=(const ProxySettings& other)
    {
        if (this != &other) {
            orx::WipeWithZ(password);
            host = other.host;
            port = other.port;
            userName = other.userName;
            password = other.password;
            authType = other.authType;
            proxyType = other.proxyType;
        }
        return *this;
    }
    ProxySettings& operator=(ProxySettings&& other) noexcept
    {
        if (this != &other) {
            orx::WipeWithZ(password);
            host = std::move(other.host);
            port = other.port;
            userName = std::move(other.userName);
            password = std::move(other.password);
            authType = other.authType;
            proxyType = other.proxyType;
        }
        return *this;
    }
    ~ProxySettings() { orx::WipeWithZ(password); }

    orx::string_t host;
    std::uint16_t port = 0;
    orx::string_t userName;
    orx::string_t password;
    // A ProxyAuthType value.
    std::uint32_t authType = kProxyAuthAuto;
    // kHttpProxyType.
    std::uint32_t proxyType = 0;
};

#if defined(__i386__)
static_assert(sizeof(ProxyTarget) == 36 && offsetof(ProxyTarget, port) == 32);
static_assert(sizeof(ProxySettings) == 108);
static_assert(offsetof(ProxySettings, userName) == 36 && offsetof(ProxySettings, password) == 68);
static_assert(offsetof(ProxySettings, authType) == 100);
static_assert(offsetof(ProxySettings, proxyType) == 104);
#endif

class IProxyProvider : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xDD4C14C3;
    static constexpr orx::iid_t service_id = interface_id;

    // Appends the configured proxy to `proxies` (nothing when none is configured).
    virtual orx::result_t ResolveProxy(const ProxyTarget& target, std::uint32_t type_mask,
                                       orx::vector_t<ProxySettings>* proxies) = 0;
    // Raises the SDK's "Proxy authorization failed" event, then overwrites every field of
    // `entry` with the proxy configured now.
    virtual orx::result_t PromptProxyAuth(ProxySettings* entry) = 0;

protected:
    ~IProxyProvider() = default;
};

// Storing the proxy that served a target, for providers that keep one per target.
class IProxyProviderUpdate : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x219BD025;

    virtual orx::result_t UpdateProxy(const ProxyTarget& target, const ProxySettings& proxy) = 0;

protected:
    ~IProxyProviderUpdate() = default;
};

}  // namespace netloom
