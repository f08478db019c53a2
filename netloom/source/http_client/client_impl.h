// HttpClient: what a factory hands out. It carries the settings that its requests share (a
// fixed proxy and its callback for clients of HttpClientFactoryWithSettings, the proxy services
// for clients of HttpClientFactory, connection reuse, ciphers, CA certificates, a certificate
// handler), makes one HttpRequest per request, runs it synchronously with a time-out or hands
// out its handle, and cancels the requests still running when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "factory_settings_holder.h"
#include "http_request.h"
#include "ihttp_processing_backend.h"
#include "ihttp_task_runner.h"
#include "netloom/ica_certificates_settings.h"
#include "netloom/icertificate_handler_settings.h"
#include "netloom/ihttp_client.h"
#include "netloom/ihttps_encryption_settings.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "proxy_credentials.h"

namespace netloom {

// The proxy services of a client of HttpClientFactory; the prompts may be null.
struct ClientProxyServices {
    IProxySettingsProvider* provider = nullptr;
    IProxyAuthPrompt* prompt = nullptr;
    IAsyncProxyAuthPrompt* asyncPrompt = nullptr;
};

// The tag of every client of HttpClientFactoryWithSettings.
inline constexpr std::uint32_t kSettingsClientTag = 0x69DCD555;

class HttpClient : public IHttpClient,
                   public IHttpsEncryptionSettings,
                   public ICertificateHandlerSettings,
                   public ICaCertificatesSettings,
                   public IHttpRequestOwner,
                   public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<IHttpClient, IHttpsEncryptionSettings,
                                          ICertificateHandlerSettings, ICaCertificatesSettings>;
    using CreationPolicy = orx::LocatorObjectFactory;
    using Made = orx::Object<HttpClient, orx::LocatorObjectFactory>;

    orx::result_t SetProxySettings(const HttpProxySettings& settings) override;
    orx::result_t GetProxySettings(HttpProxySettings& settings) override;
    orx::result_t SetProxyAuthCallback(IProxyAuthCallback* callback) override;
    orx::result_t SetConnectionOptions(std::uint32_t reuse, std::uint32_t value) override;
    orx::result_t Execute(const orx::string_t& url, const HttpRequestParams& params,
                          const HttpRequestType& type, orx::IIO* request_body,
                          orx::IIO* response_body, HttpResponseParams* response) override;
    orx::result_t ExecuteAsync(const orx::string_t& url, const HttpRequestParams& params,
                               const HttpRequestType& type, orx::IIO* request_body,
                               orx::IIO* response_body, IHttpRequestCallback* callback,
                               orx::IAsyncOperation** operation) override;

    orx::result_t SetCipherList(const HttpsEncryptionInfoList& ciphers) override;
    orx::result_t SetCertificateHandler(ICertificateHandler* handler) override;
    orx::result_t SetCaCertificates(const CaCertificateList& certificates) override;

    // For the client's requests.
    IHttpClient* Client() override { return this; }
    void AddLiveRequest(HttpRequest* request) override;
    void RemoveLiveRequest(HttpRequest* request) override;
    void GetFixedProxy(HttpProxySettings& settings) override;
    orx::objptr_t<IProxyAuthCallback> GetProxyAuthCallback() override;

    std::uint32_t tag() const noexcept { return tag_; }

protected:
    // A client of HttpClientFactory.
    HttpClient(orx::IServiceLocator* locator, orx::IObject* factory,
               IHttpProcessingBackend* backend, IHttpTaskRunner* facade,
               const ClientProxyServices& services, std::uint32_t tag);
    // A client of HttpClientFactoryWithSettings.
    HttpClient(orx::IServiceLocator* locator, orx::IObject* factory,
               IHttpProcessingBackend* backend, IHttpTaskRunner* facade,
               FactorySettingsHolder::Made* settings);
    // Cancels every live request and lets it forget this client.
    ~HttpClient();

private:
    using RequestList = std::vector<orx::objptr_t<HttpRequest::Made>>;
    using RequestPtr = orx::objptr_t<HttpRequest::Made>;

    RequestPtr MakeRequest(const orx::string_t& url, const HttpRequestParams& params,
                           HttpRequestType type, orx::IIO* request_body,
                           orx::IIO* response_body, IHttpRequestCallback* callback);

    const orx::objptr_t<orx::IObject> factory_;
    const orx::objptr_t<IHttpProcessingBackend> backend_;
    const orx::objptr_t<IHttpTaskRunner> facade_;
    // Copy on write: the destructor walks a block of its own while requests leave the list.
    std::recursive_mutex list_mutex_;
    std::shared_ptr<RequestList> live_requests_;
    // Guards every setting below.
    std::recursive_mutex client_mutex_;
    const orx::objptr_t<FactorySettingsHolder::Made> settings_holder_;
    OwnedProxySettings own_proxy_;
    orx::objptr_t<IProxyAuthCallback> own_callback_;
    bool own_proxy_set_ = false;
    bool own_callback_set_ = false;
    const orx::objptr_t<IProxySettingsProvider> provider_;
    const orx::objptr_t<IProxyAuthPrompt> prompt_;
    const orx::objptr_t<IAsyncProxyAuthPrompt> async_prompt_;
    std::uint32_t reuse_ = 1;
    // Stored as given; nothing reads it.
    std::uint32_t option_value_ = 0;
    orx::string8_t cipher_list_;
    const std::uint32_t tag_;
    orx::objptr_t<ICertificateHandler> certificate_handler_;
    CaBlobs ca_certificates_;
};

}  // namespace netloom
