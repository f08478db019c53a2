// The two HTTP client factories. Each owns one processing back end and one processor facade,
// which all its clients share (and keep running after the factory is gone).
// HttpClientFactory's clients take the proxies of each request from the locator's proxy
// settings provider, or from the SDK's proxy provider behind an HttpProxyAdapter;
// HttpClientFactoryWithSettings's clients share a fixed proxy and callback set on the factory.
#pragma once

#include <cstdint>

#include "factory_settings_holder.h"
#include "ihttp_processing_backend.h"
#include "ihttp_task_runner.h"
#include "netloom/iasync_proxy_auth_prompt.h"
#include "netloom/ihttp_client_factory.h"
#include "netloom/iproxy_auth_prompt.h"
#include "netloom/iproxy_settings_provider.h"
#include "orx/interface_list.h"
#include "orx/ishutdown.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"

namespace netloom {

class HttpClientFactory : public IHttpClientFactory,
                          public ITaggedHttpClientFactory,
                          public orx::IShutdown,
                          public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces =
        orx::InterfaceList<IHttpClientFactory, ITaggedHttpClientFactory, orx::IShutdown>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    // A client with the tag 0x5284BBC5.
    orx::result_t CreateClient(IHttpClient** client) override;
    orx::result_t CreateClient(std::uint32_t tag, IHttpClient** client) override;
    // Refused (eInvalidState): the clients take their proxies from the provider.
    orx::result_t SetProxySettings(const HttpProxySettings& settings) override;
    orx::result_t SetProxyAuthCallback(IProxyAuthCallback* callback) override;
    orx::result_t Shutdown() override { return orx::sOk; }

protected:
    explicit HttpClientFactory(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~HttpClientFactory() = default;

    // The proxy services from the locator (the SDK's provider when there is no provider of the
    // module's own: the locator's code for it when there is neither), then the back end and
    // the facade.
    orx::result_t Initialize();

private:
    orx::result_t FindProxyServices();

    orx::objptr_t<IProxySettingsProvider> provider_;
    orx::objptr_t<IProxyAuthPrompt> prompt_;
    orx::objptr_t<IAsyncProxyAuthPrompt> async_prompt_;
    orx::objptr_t<IHttpProcessingBackend> backend_;
    orx::objptr_t<IHttpTaskRunner> facade_;
};

class HttpClientFactoryWithSettings
    : public IHttpClientFactory,
      public orx::IShutdown,
      public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IHttpClientFactory, orx::IShutdown>;
    using CreationPolicy = orx::InitializingObjectFactory<orx::LocatorObjectFactory>;

    // A client with the tag 0x69DCD555 over the shared settings.
    orx::result_t CreateClient(IHttpClient** client) override;
    orx::result_t SetProxySettings(const HttpProxySettings& settings) override;
    orx::result_t SetProxyAuthCallback(IProxyAuthCallback* callback) override;
    orx::result_t Shutdown() override { return orx::sOk; }

protected:
    explicit HttpClientFactoryWithSettings(orx::IServiceLocator* locator)
        : ObjectRootEx(locator)
    {
    }
    ~HttpClientFactoryWithSettings() = default;

    orx::result_t Initialize();

private:
    orx::objptr_t<FactorySettingsHolder::Made> settings_;
    orx::objptr_t<IHttpProcessingBackend> backend_;
    orx::objptr_t<IHttpTaskRunner> facade_;
};

}  // namespace netloom
