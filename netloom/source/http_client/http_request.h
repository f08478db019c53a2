// One HTTP or HTTPS transfer: the libcurl easy handle built from the URL, the method and the
// request parameters, the request and response bodies streamed through the caller's streams,
// the response headers and progress collected, and the end of the transfer handed on (to the
// caller's callback on a worker of the processor facade) or waited for, or the transfer is
// made again through another proxy or with new proxy credentials (http_request_proxies.cpp).
// Server certificates are checked against a CA file, CA blobs or the system's store, or judged
// by the caller's certificate handler (http_request_certificates.cpp).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ihttp_processing_backend.h"
#include "ihttp_request_completion.h"
#include "ihttp_task_runner.h"
#include "manual_event.h"
#include "netloom/http_records.h"
#include "netloom/iasync_proxy_auth_prompt.h"
#include "netloom/icertificate_handler.h"
#include "netloom/ihttp_progress.h"
#include "netloom/ihttp_request_callback.h"
#include "netloom/iproxy_auth_callback.h"
#include "netloom/iproxy_auth_prompt.h"
#include "netloom/iproxy_settings_provider.h"
#include "orx/iasync_operation.h"
#include "orx/iio.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "orx/objptr.h"
#include "orx/trace_operands.h"
#include "proxy_auth_prompt_holder.h"
#include "proxy_credentials.h"
#include "request_proxies.h"

// OpenSSL's verification context, as the verify callback receives it, and its certificate.
struct x509_store_ctx_st;
struct x509_st;

namespace netloom {

class HttpRequest;

// The client that made a request and keeps it in its list of live requests.
class IHttpRequestOwner {
public:
    // The client as its certificate handler sees it (may be null).
    virtual IHttpClient* Client() = 0;
    // The owner keeps a counted reference (through one of the request's interfaces) until
    // RemoveLiveRequest.
    virtual void AddLiveRequest(HttpRequest* request) = 0;
    virtual void RemoveLiveRequest(HttpRequest* request) = 0;
    // The fixed proxy for requests without a provider: a copy whose credential object the
    // caller owns.
    virtual void GetFixedProxy(HttpProxySettings& settings) = 0;
    // The callback asked when the fixed proxy refuses a request, or null.
    virtual orx::objptr_t<IProxyAuthCallback> GetProxyAuthCallback() = 0;

protected:
    ~IHttpRequestOwner() = default;
};

// Trusted CA certificates handed over by the client, each one DER blob.
using CaBlobs = std::vector<std::vector<std::uint8_t>>;

// What a request is made from, besides its service locator.
struct HttpRequestSetup {
    IHttpRequestOwner* owner = nullptr;
    // An HttpRequestType value.
    std::uint32_t requestType = kHttpGet;
    orx::string_t url;
    HttpRequestParams params;
    // Either may be null.
    orx::IIO* requestBody = nullptr;
    orx::IIO* responseBody = nullptr;
    // Null: the caller waits instead.
    IHttpRequestCallback* callback = nullptr;
    IHttpProcessingBackend* backend = nullptr;
    IHttpTaskRunner* facade = nullptr;
    // With a provider the request tries the proxies it lists; without one, the owner's fixed
    // proxy. The prompts may be null.
    IProxySettingsProvider* proxyProvider = nullptr;
    IProxyAuthPrompt* proxyPrompt = nullptr;
    IAsyncProxyAuthPrompt* asyncProxyPrompt = nullptr;
    // Passed to the prompts.
    std::uint32_t clientTag = 0;
    orx::string8_t cipherList;
    CaBlobs caBlobs;
    bool connectionReuse = true;
    // Null: curl and OpenSSL verify the server.
    ICertificateHandler* certificateHandler = nullptr;
};

// The longest chain of redirects followed when the caller set no limit.
inline constexpr long kRedirectCap = 50;
// curl ends a transfer that moves fewer than kLowSpeedBytes bytes a second for
// kLowSpeedSeconds seconds. One byte a second is no progress: at a limit of one, a peer that
// drips a byte a second sits on libcurl's measure and may keep a transfer without time-outs
// going for ever.
inline constexpr long kLowSpeedSeconds = 30;
inline constexpr long kLowSpeedBytes = 2;
// A proxy that keeps refusing must not keep a request going: transfers of one request (with
// libcurl's own rounds of authentication), and prompts for one proxy of its list.
inline constexpr std::uint32_t kMaxProxyAttempts = 16;
inline constexpr std::uint16_t kServerAuthRequired = 401;
inline constexpr std::uint16_t kProxyAuthRequired = 407;
inline constexpr std::uint32_t kMaxPromptsPerProxy = 3;

class HttpRequest : public orx::IAsyncOperation,
                    public IHttpProgress,
                    public IHttpRequestCompletion,
                    public IProxyAuthPromptCallback,
                    public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces =
        orx::InterfaceList<orx::IAsyncOperation, IHttpProgress, IHttpRequestCompletion,
                           IProxyAuthPromptCallback>;
    using CreationPolicy = orx::SimpleObjectFactory;
    using Made = orx::Object<HttpRequest, orx::SimpleObjectFactory>;

    // A request ready to start, with one reference; what fails is thrown (see the constructor).
    static orx::objptr_t<Made> Create(orx::IServiceLocator* locator,
                                      const HttpRequestSetup& setup);

    // Joins the owner's live requests and hands the transfer to the back end; when the back end
    // refuses (it is stopping) the request leaves the list again and the failure is thrown.
    void Start();
    // The client goes away first.
    void DetachClient();

    // 0 once the request has ended and its completion ran; inside the request's own completion
    // callback, 0 at once.
    orx::result_t Wait() override;
    orx::result_t WaitFor(std::uint32_t milliseconds) override;
    // Ends the request (taking a running transfer out) and waits for its end; 0.
    orx::result_t Cancel() override;
    std::uint8_t GetProgress(HttpProgressInfo* progress) override;
    orx::result_t OnComplete(orx::result_t result, HttpResponseParams* response) override;
    // The answers of an asynchronous credential prompt; one without a prompt waiting for it
    // is ignored (eInvalidState).
    orx::result_t OnCredentials(const ProxyServerEntry* entry) override;
    orx::result_t OnPromptFailed(orx::result_t result) override;

    // The outcome, for the client after Wait.
    orx::result_t result() const;
    HttpResponseParams response() const;

protected:
    // Throws orx::InvalidArgumentException "Invalid request type" for a method above 4,
    // orx::CheckResultFailedException for a body stream whose size cannot be read, and
    // std::bad_cast for a URL or credentials the locale cannot write.
    HttpRequest(orx::IServiceLocator* locator, const HttpRequestSetup& setup);
    ~HttpRequest();

private:
    class Task;
    class DeliveryMark;
    using Operation = void (HttpRequest::*)();

    void TraceCreation();
    void Setup(const CurlProxySettings& proxy);
    void SetAuthorization();
    void RewindStreams();
    void Finish();
    void DeliverCompletion();
    void ReleaseAndSignal();
    void ScheduleTask(Operation operation);
    bool DeliveringOnThisThread() const;
    HttpProgressInfo Progress() const;
    // The pending task's wait (the completion event is set); its failure, else 0.
    template <class WaitOnTask>
    orx::result_t WaitForPendingTask(WaitOnTask wait);
    orx::AddressText Id() const;
    HttpRequestInfo Info() const;

    // Proxies and proxy authentication (http_request_proxies.cpp).
    CurlProxySettings ChooseFirstProxy();
    CurlProxySettings ProxyInUse() const;
    // Whether an ended attempt is made again; otherwise the caller finishes the request.
    bool RetryThroughProxy();
    // The steps after an attempt: each true when the request goes on (a transfer restarted or
    // a prompt under way), false when it is to finish.
    template <class Step>
    void RunProxyStep(Step step);
    // Traced as lead, the request's id, tail and the proxy.
    bool Restart(const char* lead, const char* tail);
    void HandleProxyAuth();
    bool PromptForCredentials();
    bool TryNextProxy();
    bool AfterPromptFailure(orx::result_t result);
    void CallClientProxyCallback();
    void FinishAfterTaskException();

    // The curl callbacks run on the processor's thread, also after a cancel has ended the
    // request while libcurl was inside one of them: from then on they end the transfer.
    static std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count,
                                void* request);
    static int SeekBody(void* request, curl_off_t offset, int origin);
    static std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* request);
    static std::size_t ReadHeader(char* line, std::size_t size, std::size_t count,
                                  void* request);
    // libcurl's own rounds of authentication count as attempts: each response that follows a
    // refusal (401, 407) in one transfer is one. A refusal that libcurl would answer once more
    // than the bound allows ends the transfer (MayAnswerRefusal false).
    void BeginTransfer();
    // A counted reference to `stream` (null when there is none) while the transfer is on;
    // nullopt once it is over.
    std::optional<orx::objptr_t<orx::IIO>> StreamInTransfer(const orx::objptr_t<orx::IIO>& stream);
    void CountAuthenticationRound(std::uint16_t status);
    bool MayAnswerRefusal();
    static int StoreProgress(void* request, curl_off_t download_total, curl_off_t downloaded,
                             curl_off_t upload_total, curl_off_t uploaded);
    static int TraceCurl(CURL* easy, curl_infotype kind, char* data, std::size_t size,
                         void* tracer);

    // Server certificate checks (http_request_certificates.cpp).
    struct CertificateRelease {
        void operator()(x509_st* certificate) const noexcept;
    };
    using CertificatePtr = std::unique_ptr<x509_st, CertificateRelease>;

    void SetCertificateOptions();
    // The CA blobs decoded, each failure traced and kept as none: the request's own store when
    // it has no CA file.
    void DecodeCaBlobs();
    // The decoded blobs in PEM, as libcurl takes a store in memory.
    std::string CaBlobsAsPem() const;
    static CURLcode ImportCaCertificates(CURL* easy, void* ssl_context, void* request);
    static int VerifyCallback(int preverify, x509_store_ctx_st* store);
    int VerifyServerCertificate(int preverify, x509_store_ctx_st* store);

    IHttpRequestOwner* owner_;
    // The owner as the certificate handler sees it, readable without the request mutex from
    // inside a transfer, where a caller holding that mutex would hold up every transfer.
    std::atomic<IHttpClient*> client_;
    const std::uint32_t type_;
    const orx::string_t url_;
    HttpRequestParams params_;
    // Both under stream_mutex_ while a transfer may be on.
    orx::objptr_t<orx::IIO> request_body_;
    orx::objptr_t<orx::IIO> response_body_;
    // Held by libcurl's callbacks from their look at transfer_over_ through their use of the
    // streams' references, the response's headers and the authentication rounds, never across a
    // call out of the request; and by OnComplete to set transfer_over_.
    std::mutex stream_mutex_;
    // Set when an attempt has been completed (maybe while libcurl is still in the transfer);
    // the progress callback reads it without the lock.
    std::atomic<bool> transfer_over_{false};
    orx::result_t result_ = orx::sOk;
    HttpResponseParams response_;
    orx::objptr_t<IHttpRequestCallback> callback_;
    orx::objptr_t<IHttpProcessingBackend> backend_;
    orx::objptr_t<IHttpTaskRunner> facade_;
    const orx::string8_t cipher_list_;
    const CaBlobs ca_blobs_;
    const bool connection_reuse_;
    const orx::objptr_t<ICertificateHandler> certificate_handler_;
    // Proxy state: the provider's list and the entry in use, or the fixed proxy.
    const orx::objptr_t<IProxySettingsProvider> provider_;
    const orx::objptr_t<IProxyAuthPrompt> prompt_;
    const orx::objptr_t<IAsyncProxyAuthPrompt> async_prompt_;
    const std::uint32_t client_tag_;
    orx::vector_t<ProxyServerEntry> proxies_;
    std::uint32_t proxy_index_ = 0;
    OwnedProxySettings fixed_proxy_;
    orx::objptr_t<IProxyAuthCallback> proxy_auth_callback_;
    orx::objptr_t<ProxyAuthPromptHolder::Made> pending_holder_;
    bool awaiting_prompt_ = false;
    // Transfers made so far with libcurl's own authentication rounds, and prompts for the
    // entry in use. The header callback's state of the transfer under way: the last response
    // was a refusal (its status), and the bound ended the transfer.
    std::uint32_t attempts_ = 0;
    bool refused_in_transfer_ = false;
    std::uint16_t refusal_status_ = 0;
    bool rounds_used_up_ = false;
    std::uint32_t prompts_for_proxy_ = 0;
    std::vector<CertificatePtr> blob_authorities_;
    // The CA file in the locale's text; empty for none.
    orx::string8_t ca_file_;
    // The certificates of the current handshake, in the order OpenSSL checked them.
    std::vector<ServerCertificateEntry> certificates_;
    bool error_seen_ = false;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    // Written by curl's progress callback inside a transfer, under a lock of its own (not the
    // request mutex, for the same reason as client_).
    mutable std::mutex progress_mutex_;
    HttpProgressInfo progress_ = {0, 0, 0, 0};
    orx::objptr_t<orx::IAsyncOperation> pending_task_;
    mutable std::recursive_mutex request_mutex_;
    std::recursive_mutex task_wait_mutex_;
    ManualEvent done_;
};

// The text of a request's URL for its traces: a password in it shows as "***" (the proxy
// components trace URLs without user information and query, see proxy_url.h).
orx::string8_t RequestUrlForTrace(const orx::string_t& url);
// The kind of a failed check for OpenSSL's verify error `error`.
CertificateErrorKind CertificateErrorKindOf(int error) noexcept;
// The SSL_CTX ex-data index under which a context keeps its request, made once per process.
int RequestSslExDataIndex();

// The CA store that requests trust when they bring no CA file and no CA blobs: libcurl's
// built-in bundle and folder, unless the process has pointed it elsewhere (an empty path for
// none).
struct CaStoreLocation {
    std::string file;
    std::string folder;
};
std::optional<CaStoreLocation> ConfiguredDefaultCaStore();
// Empty: libcurl's built-in store again.
void ConfigureDefaultCaStore(std::optional<CaStoreLocation> location);

// A block of header lines for traces: the values of Authorization, Proxy-Authorization,
// Cookie and Set-Cookie lines show as "***".
std::string HeadersForTrace(const char* data, std::size_t size);

}  // namespace netloom
