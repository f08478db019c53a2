#include "async_http_request_processor.h"

#include <algorithm>
#include <cerrno>

#include "impersonation_helper.h"
#include "netloom/http_result_codes.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "request_identity.h"

namespace netloom {

namespace {

constexpr const char* kProcessorSource = "http_client/async_http_request_processor";
constexpr std::int32_t kMultiInitLine = 37;
constexpr std::int32_t kNoCompletionLine = 327;
constexpr std::int32_t kStoppedLine = 355;

// Longest wait for socket activity between two rounds while transfers are queued.
constexpr int kPollMilliseconds = 100;

constexpr int kFirstMappedCode = 3;
constexpr int kLastMappedCode = kCurlCancelledCode;

constexpr orx::result_t MappedCode(int code) noexcept
{
    switch (code) {
    case 3: return eHttpBadUrl;
    case 5: return eHttpProxyNotResolved;
    case 6: return eHttpHostNotResolved;
    case 7: return eHttpConnectFailed;
    case 9: return orx::eAccessDenied;
    case 27: return orx::eOutOfMemory;
    case 28: return orx::eOperationTimeout;
    case 35: return eHttpSslConnectError;
    case 42: return orx::eMediaError;
    case 47: return eHttpTooManyRedirects;
    case 60: return eHttpServerCertificateNotTrusted;
    case 77: return eHttpCaCertificateFileError;
    case kCurlCancelledCode: return orx::eOperationCancelled;
    default: return orx::eUnexpected;
    }
}

// Every code from 3 to 89, as one table.
struct CodeTable {
    orx::result_t results[kLastMappedCode - kFirstMappedCode + 1];
    constexpr CodeTable() : results()
    {
        for (int code = kFirstMappedCode; code <= kLastMappedCode; ++code)
            results[code - kFirstMappedCode] = MappedCode(code);
    }
};
constexpr CodeTable kCodeTable;
static_assert(sizeof(kCodeTable.results) / sizeof(kCodeTable.results[0]) == 87);

IHttpRequestCompletion* TakeCompletion(CURL* easy)
{
    char* completion = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &completion);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
    return reinterpret_cast<IHttpRequestCompletion*>(completion);
}

}  // namespace

orx::result_t CurlCodeToResult(int code) noexcept
{
    if (code < kFirstMappedCode || code > kLastMappedCode)
        return orx::eUnexpected;
    return kCodeTable.results[code - kFirstMappedCode];
}

bool IsHttpErrorStatus(long status) noexcept
{
    return status / 100 == 4 || status / 100 == 5;
}

void CompleteRequest(orx::ITracer* tracer, CURL* easy, int code,
                     IHttpRequestCompletion* completion) noexcept
{
    try {
        HttpResponseParams response;
        char* address = nullptr;
        const CURLcode address_code = curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address);
        if (address_code == CURLE_OK) {
            ORX_TRACE(tracer, orx::kTraceDebug)
                << kHttpTraceTag << "Req " << RequestIdOf(completion)
                << ": server IP address: " << (address ? address : "");
            if (address)
                response.ServerAddress = orx::string8_t(address);
        } else {
            ORX_TRACE(tracer, orx::kTraceError)
                << kHttpTraceTag << "Req " << RequestIdOf(completion)
                << ": can't get server IP address: " << static_cast<int>(address_code);
        }
        if (code == CURLE_RECV_ERROR) {
            long connect_status = 0;
            curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_status);
            response.StatusCode = static_cast<std::uint16_t>(connect_status);
            if (IsHttpErrorStatus(connect_status)) {
                code = CURLE_OK;
                ORX_TRACE(tracer, orx::kTraceInfo)
                    << kHttpTraceTag << "Req " << RequestIdOf(completion)
                    << ": special case for CURLE_RECV_ERROR & HTTP 4XX/5XX after CONNECT; code = "
                    << static_cast<std::int32_t>(connect_status);
            }
        } else if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            response.StatusCode = static_cast<std::uint16_t>(status);
        }
        orx::Check(completion != nullptr, kProcessorSource, kNoCompletionLine);
        if (code == CURLE_OK) {
            char* content_type = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
                content_type)
                response.DataContentType = orx::string8_t(content_type);
            ORX_TRACE(tracer, orx::kTraceInfo)
                << kHttpTraceTag << "Req " << RequestIdOf(completion)
                << " curl returned Ok: " << static_cast<std::int32_t>(response.StatusCode);
            completion->OnComplete(orx::sOk, &response);
        } else {
            ORX_TRACE(tracer, orx::kTraceInfo) << kHttpTraceTag << "Req " << RequestIdOf(completion)
                                               << " curl returned: " << code;
            completion->OnComplete(CurlCodeToResult(code), &response);
        }
    } catch (...) {
        orx::TraceCurrentException(tracer, orx::kTraceError, kHttpTraceTag);
    }
}

// A caller of the list lock, counted while it waits for it, with the loop woken from its poll.
class AsyncHttpRequestProcessor::CallerMark {
public:
    explicit CallerMark(AsyncHttpRequestProcessor* processor) : processor_(processor)
    {
        processor_->waiting_callers_.fetch_add(1);
        curl_multi_wakeup(processor_->multi_);
        processor_->list_mutex_.lock();
        processor_->waiting_callers_.fetch_sub(1);
    }
    CallerMark(const CallerMark&) = delete;
    CallerMark& operator=(const CallerMark&) = delete;
    ~CallerMark() { Unlock(); }

    void Unlock()
    {
        if (locked_)
            processor_->list_mutex_.unlock();
        locked_ = false;
    }

private:
    AsyncHttpRequestProcessor* const processor_;
    bool locked_ = true;
};

AsyncHttpRequestProcessor::AsyncHttpRequestProcessor(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), multi_(curl_multi_init())
{
    orx::Check(multi_ != nullptr, kProcessorSource, kMultiInitLine);
}

AsyncHttpRequestProcessor::~AsyncHttpRequestProcessor() { curl_multi_cleanup(multi_); }

orx::result_t AsyncHttpRequestProcessor::AddRequest(CURL* easy,
                                                   IHttpRequestCompletion* completion)
{
    CallerMark lock(this);
    orx::Check(!stop_.load(), kProcessorSource, kStoppedLine);
    completion->AddRef();
    curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(completion));
    const CURLMcode added = curl_multi_add_handle(multi_, easy);
    if (added != CURLM_OK) {
        // A handle that libcurl refuses (already in transfer) is not queued twice.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
        completion->Release();
        throw orx::CheckResultFailedException(kProcessorSource, kStoppedLine, orx::eInvalidArg);
    }
    queued_.push_back(easy);
    if (queued_.size() == 1)
        wake_.Set();
    return orx::sOk;
}

IHttpRequestCompletion* AsyncHttpRequestProcessor::Dequeue(CURL* easy)
{
    curl_multi_remove_handle(multi_, easy);
    queued_.erase(std::find(queued_.begin(), queued_.end(), easy));
    if (queued_.empty()) {
        reimpersonate_.exchange(true);
        wake_.Reset();
    }
    return TakeCompletion(easy);
}

void AsyncHttpRequestProcessor::RemoveRequest(CURL* easy)
{
    IHttpRequestCompletion* completion = nullptr;
    {
        CallerMark lock(this);
        if (std::find(queued_.begin(), queued_.end(), easy) == queued_.end())
            return;
        completion = Dequeue(easy);
    }
    if (completion) {
        CompleteRequest(GetTracer(), easy, kCurlCancelledCode, completion);
        completion->Release();
    }
}

bool AsyncHttpRequestProcessor::IsLoopThread() const
{
    return loop_thread_.load() == std::this_thread::get_id();
}

void AsyncHttpRequestProcessor::Stop()
{
    stop_.exchange(true);
    wake_.Set();
    curl_multi_wakeup(multi_);
    if (!IsLoopThread())
        finished_.Wait();
}

orx::result_t AsyncHttpRequestProcessor::Run(std::int32_t)
{
    finished_.Reset();
    loop_thread_.store(std::this_thread::get_id());
    orx::ITracer* tracer = GetTracer();
    ORX_TRACE(tracer, orx::kTraceImportant)
        << kHttpTraceTag << "Asynchronous HTTP processing thread started";
    ImpersonationServices services;
    const orx::result_t found = LookUpImpersonationServices(GetServiceLocator(), &services);
    ORX_TRACE(tracer, orx::kTraceImportant)
        << kHttpTraceTag
        << (orx::Succeeded(found) ? "Token provider is available"
                                  : "Token provider is not available");
    {
        ImpersonationHelper helper(tracer, services);
        services = ImpersonationServices();
        while (!stop_.load()) {
            wake_.Wait();
            if (reimpersonate_.load() && helper.HasServices() && !stop_.load()) {
                reimpersonate_.store(false);
                if (helper.IsImpersonated())
                    helper.Revert();
                if (orx::Succeeded(helper.Impersonate()))
                    ORX_TRACE(tracer, orx::kTraceInfo)
                        << kHttpTraceTag
                        << "Asynchronous HTTP processing thread has been successfully "
                           "impersonated";
                else
                    ORX_TRACE(tracer, orx::kTraceError)
                        << kHttpTraceTag
                        << "Asynchronous HTTP processing thread failed to imperonate";
            } else {
                ORX_TRACE(tracer, orx::kTracePrint) << kHttpTraceTag << "tick";
            }
            ProcessTransfers();
            if (stop_.load())
                break;
            WaitForSockets();
        }
        CancelQueued();
        ORX_TRACE(tracer, orx::kTraceImportant)
            << kHttpTraceTag << "Asynchronous HTTP processing thread finished";
        loop_thread_.store(std::thread::id());
        // The helper reverts the thread as it goes, before the pool takes the thread back.
    }
    finished_.Set();
    return orx::sOk;
}

void AsyncHttpRequestProcessor::WaitForSockets()
{
    // curl_multi_poll, unlike select over libcurl's descriptor sets, takes descriptors of any
    // number; callers of the list lock wake it (curl_multi_wakeup) and are let in first.
    std::lock_guard<std::recursive_mutex> lock(list_mutex_);
    if (waiting_callers_.load() != 0 || queued_.empty())
        return;
    int ready = 0;
    const CURLMcode polled = curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, &ready);
    if (polled != CURLM_OK)
        ORX_TRACE(GetTracer(), orx::kTraceImportant)
            << kHttpTraceTag << "Selection on sockets failed; additional error code: "
            << static_cast<int>(polled) << ". There are "
            << static_cast<std::uint32_t>(queued_.size())
            << " handles in AsyncHttpRequestProcessor";
}

void AsyncHttpRequestProcessor::ProcessTransfers()
{
    for (;;) {
        std::unique_lock<std::recursive_mutex> lock(list_mutex_);
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi_, &running);
        while (!stop_.load()) {
            int left = 0;
            CURLMsg* message = curl_multi_info_read(multi_, &left);
            if (!message)
                break;
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            const int code = message->data.result;
            IHttpRequestCompletion* completion = Dequeue(easy);
            lock.unlock();
            if (completion) {
                CompleteRequest(GetTracer(), easy, code, completion);
                completion->Release();
            }
            lock.lock();
        }
        if (performed == CURLM_CALL_MULTI_PERFORM && running > 0)
            continue;
        return;
    }
}

void AsyncHttpRequestProcessor::CancelQueued()
{
    for (;;) {
        CURL* easy = nullptr;
        IHttpRequestCompletion* completion = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(list_mutex_);
            if (queued_.empty())
                return;
            easy = queued_.back();
            completion = Dequeue(easy);
        }
        if (completion) {
            CompleteRequest(GetTracer(), easy, kCurlCancelledCode, completion);
            completion->Release();
        }
    }
}

}  // namespace netloom
