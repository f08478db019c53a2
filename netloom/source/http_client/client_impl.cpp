/*
 * Creates HTTP requests from the client's settings and runs them, blocking in Execute or in the
 * background through ExecuteAsync. Both go through MakeRequest, which gathers the settings of that
 * moment under client_mutex_, so a setter affects only requests made after it. The live requests
 * are kept in a separate list under list_mutex_, which is copied before a change while someone
 * else holds it; the destructor uses this to cancel them without the lock. A client has either
 * proxy services or a settings holder, and without the holder the proxy setters answer
 * eInvalidState.
 */
#include "client_impl.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "cipher_list.h"
#include "http_request_handle.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "request_identity.h"

namespace netloom {

namespace {

constexpr const char* kClientSource = "http_client/client_impl";
// Each step of Execute that can fail passes its own fixed number, which tells the failures apart.
constexpr std::int32_t kCancelAfterTimeoutLine = 185;
constexpr std::int32_t kWaitForLine = 189;
constexpr std::int32_t kWaitLine = 192;
constexpr std::int32_t kCancelLine = 195;

// The wait of a synchronous request; a sum past 32 bits stays the longest wait, not a short one.
std::uint32_t WaitLimit(const HttpRequestParams& params) noexcept
{
    // Added in 64 bits: 30000 + 4294967295 is cut to 4294967295, where a 32-bit sum would wrap to
    // 29999 and time out early.
    const std::uint64_t sum = static_cast<std::uint64_t>(params.ConnectionTimeOut) +
                              params.RequestTimeOut;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// settings_holder_ stays empty here, and that is what the proxy methods test to tell this kind of
// client from the other.
HttpClient::HttpClient(orx::IServiceLocator* locator, orx::IObject* factory,
                       IHttpProcessingBackend* backend, IHttpTaskRunner* facade,
                       const ClientProxyServices& services, std::uint32_t tag)
    : ObjectRootEx(locator),
      factory_(factory),
      backend_(backend),
      facade_(facade),
      live_requests_(std::make_shared<RequestList>()),
      own_proxy_(GetAllocator()),
      provider_(services.provider),
      prompt_(services.prompt),
      async_prompt_(services.asyncPrompt),
      tag_(tag)
{
}

HttpClient::HttpClient(orx::IServiceLocator* locator, orx::IObject* factory,
                       IHttpProcessingBackend* backend, IHttpTaskRunner* facade,
                       FactorySettingsHolder::Made* settings)
    : ObjectRootEx(locator),
      factory_(factory),
      backend_(backend),
      facade_(facade),
      live_requests_(std::make_shared<RequestList>()),
      settings_holder_(settings),
      own_proxy_(GetAllocator()),
      tag_(kSettingsClientTag)
{
}

HttpClient::~HttpClient()
{
    std::shared_ptr<RequestList> requests;
    {
        std::lock_guard<std::recursive_mutex> lock(list_mutex_);
        // The second owner of the list makes AddLiveRequest and RemoveLiveRequest build a new list
        // instead of changing this one. The loop below can therefore run unlocked, even if a
        // request is taken off the list while it is being cancelled.
        requests = live_requests_;
    }
    for (const RequestPtr& request : *requests) {
        request->Cancel();
        request->DetachClient();
    }
}

void HttpClient::AddLiveRequest(HttpRequest* request)
{
    RequestPtr added(static_cast<HttpRequest::Made*>(request));
    std::lock_guard<std::recursive_mutex> lock(list_mutex_);
    // A count of 1, seen under the lock, means that nobody is walking the list, so it can grow in
    // place. Otherwise a longer copy takes its place, and the other holder keeps the old list
    // unchanged.
    if (live_requests_.use_count() == 1) {
        live_requests_->push_back(std::move(added));
        return;
    }
    auto grown = std::make_shared<RequestList>(*live_requests_);
    grown->push_back(std::move(added));
    live_requests_ = std::move(grown);
}

void HttpClient::RemoveLiveRequest(HttpRequest* request)
{
    // Both locals are declared before the lock and so destroyed after it is released: if this
    // drops the last reference to the request, its destructor runs without list_mutex_.
    RequestPtr removed;
    std::shared_ptr<RequestList> replaced;
    std::lock_guard<std::recursive_mutex> lock(list_mutex_);
    const auto found =
        std::find_if(live_requests_->begin(), live_requests_->end(),
                     [request](const RequestPtr& held) { return held.get() == request; });
    // Removing a request that is not in the list does nothing, so a repeated call does no harm.
    if (found == live_requests_->end())
        return;
    if (live_requests_.use_count() == 1) {
        removed = std::move(*found);
        live_requests_->erase(found);
        return;
    }
    // The list is in use elsewhere: the others are copied into a new one, and the old one, still
    // holding the removed request, lives until its last holder lets go.
    auto shrunk = std::make_shared<RequestList>();
    shrunk->reserve(live_requests_->size() - 1);
    for (auto it = live_requests_->begin(); it != live_requests_->end(); ++it)
        if (it != found)
            shrunk->push_back(*it);
    replaced = std::exchange(live_requests_, std::move(shrunk));
}

orx::result_t HttpClient::SetProxySettings(const HttpProxySettings& settings)
{
    if (!settings_holder_)
        return orx::eInvalidState;
    try {
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        own_proxy_.Assign(settings);
        // Set only after Assign has succeeded. From then on the client's own settings win over the
        // holder's, even if they are empty.
        own_proxy_set_ = true;
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClient::GetProxySettings(HttpProxySettings& settings)
{
    if (!settings_holder_)
        return orx::eInvalidState;
    try {
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        if (own_proxy_set_) {
            own_proxy_.CopyTo(settings);
            return orx::sOk;
        }
        settings_holder_->CopyProxySettingsTo(settings);
        // sFalse tells the caller that the values come from the settings holder and not from
        // SetProxySettings.
        return orx::sFalse;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

// A copy that fails on the way also ends in default settings, so the caller never goes on with
// half-filled ones.
void HttpClient::GetFixedProxy(HttpProxySettings& settings)
{
    // Clients of HttpClientFactory have none: their requests go direct unless a provider says.
    if (orx::Failed(GetProxySettings(settings)))
        settings = HttpProxySettings();
}

orx::result_t HttpClient::SetProxyAuthCallback(IProxyAuthCallback* callback)
{
    if (!settings_holder_)
        return orx::eInvalidState;
    // Declared before the lock, so that the old callback is let go after client_mutex_ is free;
    // its release may run foreign code.
    orx::objptr_t<IProxyAuthCallback> replaced;
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    replaced = std::exchange(own_callback_, orx::objptr_t<IProxyAuthCallback>(callback));
    // The flag, not the pointer, decides in GetProxyAuthCallback: setting null replaces the
    // holder's callback with none instead of falling back to it.
    own_callback_set_ = true;
    return orx::sOk;
}

orx::objptr_t<IProxyAuthCallback> HttpClient::GetProxyAuthCallback()
{
    if (!settings_holder_)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    if (own_callback_set_)
        return own_callback_;
    return settings_holder_->ProxyAuthCallback();
}

orx::result_t HttpClient::SetConnectionOptions(std::uint32_t reuse, std::uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    reuse_ = reuse;
    option_value_ = value;
    return orx::sOk;
}

HttpClient::RequestPtr HttpClient::MakeRequest(const orx::string_t& url,
                                               const HttpRequestParams& params,
                                               HttpRequestType type, orx::IIO* request_body,
                                               orx::IIO* response_body,
                                               IHttpRequestCallback* callback)
{
    // Held until Create returns: the setup carries plain pointers such as that of
    // certificate_handler_, and a setter on another thread could otherwise replace and release the
    // object while the request is being built.
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    HttpRequestSetup setup;
    setup.owner = this;
    setup.requestType = type;
    setup.url = url;
    setup.params = params;
    setup.requestBody = request_body;
    setup.responseBody = response_body;
    setup.callback = callback;
    setup.backend = backend_.get();
    setup.facade = facade_.get();
    setup.proxyProvider = provider_.get();
    setup.proxyPrompt = prompt_.get();
    setup.asyncProxyPrompt = async_prompt_.get();
    setup.clientTag = tag_;
    setup.cipherList = cipher_list_;
    setup.caBlobs = ca_certificates_;
    // Only the low byte counts: 1 turns reuse on, while 0 and 0x100 leave it off.
    setup.connectionReuse = (reuse_ & 0xFF) != 0;
    setup.certificateHandler = certificate_handler_.get();
    return HttpRequest::Create(GetServiceLocator(), setup);
}

orx::result_t HttpClient::Execute(const orx::string_t& url, const HttpRequestParams& params,
                                  const HttpRequestType& type, orx::IIO* request_body,
                                  orx::IIO* response_body, HttpResponseParams* response)
{
    orx::ITracer* tracer = GetTracer();
    try {
        const RequestPtr request =
            MakeRequest(url, params, type, request_body, response_body, nullptr);
        request->Start();
        // Only two zeros mean a wait without a limit. With a connection timeout of 0 and a request
        // timeout of 5000 the limit is 5000.
        if (params.ConnectionTimeOut != 0 || params.RequestTimeOut != 0) {
            const orx::result_t waited = request->WaitFor(WaitLimit(params));
            if (waited == orx::eOperationTimeout) {
                // The request is cancelled before the return, and the caller gets
                // eOperationTimeout whatever result the request ends with. The caller's response
                // is not touched.
                orx::ThrowIfFailed(request->Cancel(), kClientSource, kCancelAfterTimeoutLine);
                ORX_TRACE(tracer, orx::kTraceImportant)
                    << kHttpTraceTag << "Req "
                    << RequestId(request.get())
                    << " timed out";
                return orx::eOperationTimeout;
            }
            orx::ThrowIfFailed(waited, kClientSource, kWaitForLine);
        } else {
            orx::ThrowIfFailed(request->Wait(), kClientSource, kWaitLine);
        }
        // Also called after a wait that succeeded; the result and the response are read only once
        // it has returned without failure.
        orx::ThrowIfFailed(request->Cancel(), kClientSource, kCancelLine);
        const orx::result_t result = request->result();
        // The response is optional and is filled on success only. The four fields are assigned one
        // by one, and a failed request leaves the caller's record as it was.
        if (orx::Succeeded(result) && response) {
            const HttpResponseParams received = request->response();
            response->HeaderFields = received.HeaderFields;
            response->DataContentType = received.DataContentType;
            response->StatusCode = received.StatusCode;
            response->ServerAddress = received.ServerAddress;
        }
        return result;
    } catch (...) {
        return orx::TraceCurrentException(tracer, orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClient::ExecuteAsync(const orx::string_t& url, const HttpRequestParams& params,
                                       const HttpRequestType& type, orx::IIO* request_body,
                                       orx::IIO* response_body, IHttpRequestCallback* callback,
                                       orx::IAsyncOperation** operation)
{
    try {
        const RequestPtr request =
            MakeRequest(url, params, type, request_body, response_body, callback);
        // Made before the start: whatever fails from here on, its release cancels the request.
        const orx::objptr_t<HttpRequestHandle::Made> handle =
            HttpRequestHandle::Create(request.get());
        request->Start();
        // Written only once Start has succeeded, so after a failure the caller's pointer still has
        // its old value. The added reference belongs to the caller; the local handle drops its own
        // on return.
        if (operation) {
            handle->AddRef();
            *operation = handle.get();
        }
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClient::SetCipherList(const HttpsEncryptionInfoList& ciphers)
{
    // Two null pointers make a valid empty list, which clears the earlier choice. A reversed
    // range, or a null start with an end, is refused before the loop could walk it.
    if (ciphers.end < ciphers.begin || (!ciphers.begin && ciphers.end))
        return orx::eInvalidArg;
    try {
        // Built aside and swapped in at the end, so an unknown combination anywhere in the range
        // leaves the current list in force. {1, 1, 1, 2} and {1, 1, 2, 3} become
        // AES128-SHA:AES256-SHA256.
        orx::string8_t list;
        for (const HttpsEncryptionInfo* cipher = ciphers.begin; cipher != ciphers.end; ++cipher) {
            const char* name = CipherName(*cipher);
            if (!name) {
                ORX_TRACE(GetTracer(), orx::kTraceError)
                    << kHttpTraceTag << "Unknown cipher combination: " << CipherIdsText(*cipher);
                return orx::eInvalidArg;
            }
            if (!list.empty())
                list.push_back(':');
            list.append(orx::string8_t(name));
        }
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        cipher_list_.swap(list);
        ORX_TRACE(GetTracer(), orx::kTraceImportant)
            << kHttpTraceTag << "Cipher list is set: " << cipher_list_;
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

orx::result_t HttpClient::SetCertificateHandler(ICertificateHandler* handler)
{
    // Outlives the lock, as in SetProxyAuthCallback, so the old handler is released without it. A
    // null handler is accepted, and later requests then get none.
    orx::objptr_t<ICertificateHandler> replaced;
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    replaced = std::exchange(certificate_handler_, orx::objptr_t<ICertificateHandler>(handler));
    ORX_TRACE(GetTracer(), orx::kTraceImportant)
        << kHttpTraceTag << "Certificate handler is set";
    return orx::sOk;
}

orx::result_t HttpClient::SetCaCertificates(const CaCertificateList& certificates)
{
    // Has to come before certificates.size(), which makes sense only for a range in the right
    // order.
    if (certificates.end < certificates.begin || (!certificates.begin && certificates.end))
        return orx::eInvalidArg;
    try {
        CaBlobs copies;
        copies.reserve(certificates.size());
        for (const orx::ConstByteRange* blob = certificates.begin; blob != certificates.end;
             ++blob) {
            // One bad blob refuses the whole call, and the certificates set earlier stay. An empty
            // blob passes and is kept as an empty entry.
            if (blob->end < blob->begin || (!blob->begin && blob->end))
                return orx::eInvalidArg;
            copies.emplace_back(blob->begin, blob->end);
        }
        {
            std::lock_guard<std::recursive_mutex> lock(client_mutex_);
            // The former certificates move into copies and are freed after the inner block, when
            // the lock is gone.
            ca_certificates_.swap(copies);
            ORX_TRACE(GetTracer(), orx::kTraceImportant)
                << kHttpTraceTag << static_cast<std::uint32_t>(ca_certificates_.size())
                << " CA certificate(s) are set";
        }
        return orx::sOk;
    } catch (...) {
        return orx::TraceCurrentException(GetTracer(), orx::kTraceError, kHttpTraceTag);
    }
}

}  // namespace netloom
