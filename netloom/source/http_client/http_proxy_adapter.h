// The SDK's proxy provider presented as the HTTP client's proxy settings provider and proxy
// credentials prompt: request URLs become the provider's targets, entries are converted between
// the two records, and every failure becomes a traced result code. The adapter keeps no mutable
// state; its operations may run on several threads at once, each on copies of its own.
#pragma once

#include <cstdint>

#include "netloom/iproxy_auth_prompt.h"
#include "netloom/iproxy_provider.h"
#include "netloom/iproxy_settings_provider.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace netloom {

class HttpProxyAdapter : public IProxySettingsProvider,
                         public IProxyAuthPrompt,
                         public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IProxySettingsProvider, IProxyAuthPrompt>;

    // A new adapter over `provider`, with one reference, as its first interface (the prompt is
    // its IProxyAuthPrompt). Throws GetInterfaceException when the locator lacks the allocator
    // or the tracer, CheckFailedException for a null provider.
    static IProxySettingsProvider* Create(orx::IServiceLocator* locator,
                                          IProxyProvider* provider);

    // The URL's host and port are the target; the time-out is not passed on. The type mask
    // must be kHttpProxyType.
    orx::result_t ResolveProxy(const orx::string_t& url, std::uint32_t type_mask,
                               std::uint32_t timeout,
                               orx::vector_t<ProxyServerEntry>* proxies) override;
    // 1 at once when the provider stores nothing per target.
    orx::result_t UpdateProxy(const orx::string_t& url, const ProxyServerEntry& proxy) override;
    // The provider's answer replaces the entry; the client tag is not used.
    orx::result_t PromptProxyAuth(std::uint32_t client_tag, ProxyServerEntry* entry) override;

protected:
    HttpProxyAdapter(orx::IServiceLocator* locator, IProxyProvider* provider);
    ~HttpProxyAdapter() = default;

private:
    // The provider's target for `url`: its host, and its port, else the scheme's (80 for http,
    // 443 for https, in any case), else 80. A leading "url:" (in any case) is dropped first.
    ProxyTarget SplitTarget(const orx::string_t& url) const;

    orx::objptr_t<IProxyProvider> provider_;
    // The provider's IProxyProviderUpdate, or null.
    orx::objptr_t<IProxyProviderUpdate> update_;
};

}  // namespace netloom
