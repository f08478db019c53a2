// The settings of the module's proxy settings provider (class id 0x38255634) and the interfaces
// through which outside modules configure it and empty its cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netloom/iproxy_settings_provider.h"
#include "orx/iobject.h"

namespace netloom {

enum ProxyMode : std::uint32_t {
    // Never a proxy.
    kProxyModeDirect = 0,
    // The configured proxy.
    kProxyModeFixed = 1,
    // Ask the proxy detector; the configured proxy, if any, is the fall-back.
    kProxyModeAutomatic = 2,
};

struct ProxyProviderSettings {
    explicit ProxyProviderSettings(orx::IAllocator* allocator = nullptr) noexcept
        : proxy(allocator)
    {
    }

    // A ProxyMode value.
    std::uint32_t mode = kProxyModeDirect;
    // The configured proxy; its proxyType must be kHttpProxyType, and Fixed mode needs a host.
    ProxyServerEntry proxy;
    // Handed to the detector in Automatic mode.
    std::uint8_t useIE = 1;
    // 0: a URL whose host is local gets no configured proxy.
    std::uint8_t proxyForLocals = 0;
    // Milliseconds a successful resolution stays cached; 0: not cached.
    std::uint32_t successTtl = 300000;
    // Milliseconds credentials stored by UpdateProxy stay valid; 0: none are stored.
    std::uint32_t credentialsTtl = 60000;
    // Milliseconds a failed resolution stays cached; 0: not cached.
    std::uint32_t failureTtl = 300000;
};

#if defined(__i386__)
static_assert(offsetof(ProxyProviderSettings, proxy) == 4);
static_assert(offsetof(ProxyProviderSettings, useIE) == 112);
static_assert(offsetof(ProxyProviderSettings, proxyForLocals) == 113);
static_assert(offsetof(ProxyProviderSettings, successTtl) == 116);
static_assert(offsetof(ProxyProviderSettings, failureTtl) == 124);
static_assert(sizeof(ProxyProviderSettings) == 128);
#endif

class IProxyCacheControl : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x8A7079F3;

    // Forgets every cached answer and every stored credential; 0.
    virtual orx::result_t InvalidateCache() = 0;

protected:
    ~IProxyCacheControl() = default;
};

class IProxySettingsSetter : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x70CC5244;

    // 0, or eInvalidArg for a null pointer, a proxy type other than kHttpProxyType, or Fixed
    // mode without a host.
    virtual orx::result_t SetSettings(const ProxyProviderSettings* settings) = 0;

protected:
    ~IProxySettingsSetter() = default;
};

class IProxySettingsProviderSettings : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x00BF4877;

    // As IProxySettingsSetter::SetSettings.
    virtual orx::result_t SetSettings(const ProxyProviderSettings* settings) = 0;
    // 0, or eInvalidArg for a null pointer.
    virtual orx::result_t GetSettings(ProxyProviderSettings* settings) = 0;

protected:
    ~IProxySettingsProviderSettings() = default;
};

}  // namespace netloom
