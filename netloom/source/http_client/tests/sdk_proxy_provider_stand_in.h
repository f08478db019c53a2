// A stand-in for the SDK's proxy provider (service 0xDD4C14C3), which lives inside libzafsdk and
// is reached only through an engine's locator: it knows one configured proxy as the SDK does
// after ZAF_SetProxySettings, answers the provider's two operations as the SDK's provider does,
// and records what it was asked. It answers QueryInterface for 0, 0xDD4C14C3 and 0x8BAC76D5
// only, so the adapter finds no update interface, unless it is made with one (a provider that
// stores proxies per target).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "netloom/iproxy_provider.h"
#include "orx/iallocator.h"
#include "orx/itracer.h"

namespace netloom_test {

class SdkProxyProviderStandIn final : public netloom::IProxyProvider,
                                      public netloom::IProxyProviderUpdate {
public:
    // The provider's second interface id besides its own.
    static constexpr orx::iid_t kSecondInterfaceId = 0x8BAC76D5;

    // Texts from `allocator`; traces through `tracer` (may be null).
    SdkProxyProviderStandIn(orx::IAllocator* allocator, orx::ITracer* tracer,
                            bool stores_per_target = false);
    SdkProxyProviderStandIn(const SdkProxyProviderStandIn&) = delete;
    SdkProxyProviderStandIn& operator=(const SdkProxyProviderStandIn&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t ResolveProxy(const netloom::ProxyTarget& target, std::uint32_t type_mask,
                               orx::vector_t<netloom::ProxySettings>* proxies) override;
    orx::result_t PromptProxyAuth(netloom::ProxySettings* entry) override;
    orx::result_t UpdateProxy(const netloom::ProxyTarget& target,
                              const netloom::ProxySettings& proxy) override;

    // The proxy as ZAF_SetProxySettings stores it (proxy type HTTP).
    void Configure(const std::u16string& host, std::uint16_t port, const std::u16string& user,
                   const std::u16string& password, std::uint32_t auth_type);
    // The provider answers both operations with `code` and does nothing else (0: normally).
    void FailWith(orx::result_t code) { fail_with_ = code; }
    // The host program's event callback throws: PromptProxyAuth answers as the SDK's does then.
    void ThrowFromEventCallback(bool throws) { callback_throws_ = throws; }
    // Every configured entry gets this proxy type instead of HTTP (a damaged SDK record).
    void SetConfiguredProxyType(std::uint32_t proxy_type) { configured_.proxyType = proxy_type; }

    struct Target {
        std::u16string host;
        std::uint16_t port;
        std::uint32_t type_mask;
    };
    std::vector<Target> resolve_calls() const;
    // The "Proxy authorization failed" events raised.
    int auth_failed_events() const { return auth_failed_events_; }
    std::vector<netloom::ProxySettings> updates() const;
    std::uint32_t refs() const { return refs_; }

private:
    orx::ITracer* tracer_;
    const bool stores_per_target_;
    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex mutex_;
    bool configured_set_ = false;
    netloom::ProxySettings configured_;
    orx::result_t fail_with_ = 0;
    bool callback_throws_ = false;
    std::vector<Target> resolve_calls_;
    std::atomic<int> auth_failed_events_{0};
    std::vector<netloom::ProxySettings> updates_;
};

}  // namespace netloom_test
