// The proxy settings provider (class id 0x38255634): which proxies an HTTP client uses for a
// URL. It holds one set of settings (a mode, one configured proxy, two flags and the cache's
// lifetimes), answers from its cache of earlier answers, asks the proxy detector (service
// 0xF6664E8D) in automatic mode and keeps credentials that worked with a proxy for a while.
// Every operation runs under one recursive mutex, which ResolveProxy releases while the
// detector works.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "local_address_checker.h"
#include "netloom/iproxy_detector.h"
#include "netloom/iproxy_settings_provider.h"
#include "netloom/proxy_provider_settings.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "proxy_cache.h"

namespace netloom {

constexpr orx::clsid_t kProxySettingsProviderClassId = 0x38255634;

class ProxySettingsProvider : public IProxySettingsProvider,
                              public IProxyCacheControl,
                              public IProxySettingsSetter,
                              public IProxySettingsProviderSettings,
                              public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IProxySettingsProvider, IProxyCacheControl,
                                          IProxySettingsSetter, IProxySettingsProviderSettings>;
    using CreationPolicy = orx::LocatorObjectFactory;

    orx::result_t ResolveProxy(const orx::string_t& url, std::uint32_t type_mask,
                               std::uint32_t timeout, ProxyList* proxies) override;
    // The URL is not used: credentials belong to the proxy, whatever URL they served.
    orx::result_t UpdateProxy(const orx::string_t& url, const ProxyServerEntry& proxy) override;
    orx::result_t InvalidateCache() override;
    // Serves both setter interfaces.
    orx::result_t SetSettings(const ProxyProviderSettings* settings) override;
    orx::result_t GetSettings(ProxyProviderSettings* settings) override;

protected:
    // Throws GetInterfaceException when the locator lacks the allocator or the tracer.
    explicit ProxySettingsProvider(orx::IServiceLocator* locator);
    ~ProxySettingsProvider();

private:
    // The URL's host and its cache key (scheme, or "http" without one, "://" and the host as
    // written). Throws CheckFailedException for a URL without host, UrlSyntaxError for one the
    // parser refuses.
    void MakeCacheKey(const orx::string_t& url, orx::string_t& host, orx::string_t& key) const;
    bool IsLocalHost(const orx::string_t& host) const;
    // The held detector, fetched from the locator the first time; null when it has none.
    IProxyDetector* Detector();
    class MutexHold;

    // Resolution with the mutex held by `hold`, which it releases while the detector works;
    // throws what the steps throw.
    orx::result_t Resolve(const orx::string_t& url, std::uint32_t timeout, ProxyList& proxies,
                          MutexHold& hold);
    // The configured credentials go to detected entries for the configured proxy itself.
    void LendCredentials(ProxyList& proxies) const;
    void TraceSettings();

    std::uint32_t mode_ = kProxyModeDirect;
    ProxyServerEntry proxy_;
    bool use_ie_ = true;
    bool proxy_for_locals_ = false;
    orx::objptr_t<IProxyDetector> detector_;
    ProxyCache cache_;
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    LocalAddressChecker checker_;
};

}  // namespace netloom
