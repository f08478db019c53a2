/*
 * Runs the libcurl transfers of many requests on one thread and reports each outcome to its
 * request's completion. AddRequest puts a handle into queued_ and wakes the loop in Run, which
 * moves it into the multi handle (ApplyChanges), lets libcurl work and completes what has ended
 * (ProcessTransfers), then sleeps until a socket or a caller needs it (WaitForSockets).
 * RemoveRequest cancels from a caller's thread, and Stop sends the loop out through CancelQueued.
 * The threads share queued_ under list_mutex_, and the lock is let go before a completion is
 * called, since that call may come back into this class.
 */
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

// The line numbers are fixed values handed to orx::Check and to the exception, not taken from
// __LINE__, so they stay the same when code moves.
constexpr const char* kProcessorSource = "http_client/async_http_request_processor";
constexpr std::int32_t kMultiInitLine = 37;
constexpr std::int32_t kNoCompletionLine = 327;
constexpr std::int32_t kStoppedLine = 355;

// Longest wait for socket activity between two rounds while transfers are queued.
constexpr int kPollMilliseconds = 100;

constexpr int kFirstMappedCode = 3;
constexpr int kLastMappedCode = kCurlCancelledCode;

// Codes in the range without a case of their own, 56 for instance, give eUnexpected.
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
    // The slot of a code is the code minus 3: 28 sits at index 25 and 89 at index 86.
    orx::result_t results[kLastMappedCode - kFirstMappedCode + 1];
    // results() fills the array first, because before C++20 a constexpr constructor may not leave
    // a member uninitialized.
    constexpr CodeTable() : results()
    {
        for (int code = kFirstMappedCode; code <= kLastMappedCode; ++code)
            results[code - kFirstMappedCode] = MappedCode(code);
    }
};
constexpr CodeTable kCodeTable;
// 89 - 3 + 1 = 87 entries, so a change of either bound stops the build here.
static_assert(sizeof(kCodeTable.results) / sizeof(kCodeTable.results[0]) == 87);

}  // namespace

orx::result_t CurlCodeToResult(int code) noexcept
{
    // Codes outside the table must not index it: CURLE_FAILED_INIT (2), which ApplyChanges reports
    // for a refused handle, gives eUnexpected here. So would 0, which is why CompleteRequest
    // passes sOk itself on success.
    if (code < kFirstMappedCode || code > kLastMappedCode)
        return orx::eUnexpected;
    return kCodeTable.results[code - kFirstMappedCode];
}

bool IsHttpErrorStatus(long status) noexcept
{
    // Integer division keeps the hundreds: 407 gives 4 and 599 gives 5, while 600 gives 6 and a
    // missing status of 0 gives 0.
    return status / 100 == 4 || status / 100 == 5;
}

void CompleteRequest(orx::ITracer* tracer, CURL* easy, int code,
                     IHttpRequestCompletion* completion) noexcept
{
    // Exceptions end in this function, those from OnComplete too, so the callers always get to
    // release their reference on the completion.
    try {
        HttpResponseParams response;
        // RemoveRequest comes this way for a transfer that the loop has already taken. The
        // completion gets a response with nothing filled in and, for code 89, eOperationCancelled.
        if (!easy) {
            orx::Check(completion != nullptr, kProcessorSource, kNoCompletionLine);
            ORX_TRACE(tracer, orx::kTraceInfo) << kHttpTraceTag << "Req " << RequestIdOf(completion)
                                               << " curl returned: " << code;
            completion->OnComplete(CurlCodeToResult(code), &response);
            return;
        }
        char* address = nullptr;
        const CURLcode address_code = curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address);
        // A missing address does not fail the request: it is traced, and the response goes out
        // without one.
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
        // A proxy that refuses the CONNECT can end the transfer with this error although it sent a
        // proper status. With 407 the code becomes CURLE_OK and the request ends as sOk with
        // StatusCode 407; with 200, or 0 when there was no CONNECT, the code stays 56 and maps to
        // eUnexpected.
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
            // libcurl returns CURLE_OK with a null pointer when the server sent no Content-Type,
            // so both are checked.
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

AsyncHttpRequestProcessor::AsyncHttpRequestProcessor(orx::IServiceLocator* locator)
    : ObjectRootEx(locator), multi_(curl_multi_init())
{
    // If the check throws, the destructor does not run, but there is no multi handle to clean up
    // in that case.
    orx::Check(multi_ != nullptr, kProcessorSource, kMultiInitLine);
}

// The loop works with multi_ until Run leaves, so Run must have ended before the object goes.
AsyncHttpRequestProcessor::~AsyncHttpRequestProcessor() { curl_multi_cleanup(multi_); }

std::vector<AsyncHttpRequestProcessor::Transfer>::iterator AsyncHttpRequestProcessor::Find(
    CURL* easy)
{
    // Call with list_mutex_ held; the iterator is good only until queued_ changes.
    return std::find_if(queued_.begin(), queued_.end(),
                        [easy](const Transfer& transfer) { return transfer.easy == easy; });
}

orx::result_t AsyncHttpRequestProcessor::AddRequest(CURL* easy,
                                                   IHttpRequestCompletion* completion)
{
    {
        std::lock_guard<std::mutex> lock(list_mutex_);
        // Checked under the lock that CancelQueued also takes: a request queued before the loop's
        // last look at the queue is cancelled there, and a later one finds stop_ set and throws.
        orx::Check(!stop_.load(), kProcessorSource, kStoppedLine);
        // A handle in transfer is not queued twice.
        if (Find(easy) != queued_.end())
            throw orx::CheckResultFailedException(kProcessorSource, kStoppedLine,
                                                  orx::eInvalidArg);
        queued_.push_back({easy, completion, false, false});
        completion->AddRef();
        // Out of the multi handle, the handle is the caller's until the loop adds it.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(completion));
        // wake_ is a manual event that stays set while transfers are queued, so only the step from
        // an empty queue to one entry has to set it.
        if (queued_.size() == 1)
            wake_.Set();
    }
    // The loop may be asleep in curl_multi_poll over older transfers, where wake_ does not reach
    // it. libcurl allows this multi call from any thread.
    curl_multi_wakeup(multi_);
    return orx::sOk;
}

AsyncHttpRequestProcessor::Transfer AsyncHttpRequestProcessor::Dequeue(
    std::vector<Transfer>::iterator transfer)
{
    // Copied before the erase, which invalidates the iterator. The queue's reference on the
    // completion passes to the caller, who has to release it.
    const Transfer taken = *transfer;
    queued_.erase(transfer);
    if (queued_.empty()) {
        // Without transfers the loop goes back to sleep in wake_.Wait, and the next batch begins
        // with a fresh impersonation.
        reimpersonate_.exchange(true);
        wake_.Reset();
    }
    return taken;
}

void AsyncHttpRequestProcessor::RemoveRequest(CURL* easy)
{
    Transfer taken = {};
    {
        std::lock_guard<std::mutex> lock(list_mutex_);
        const auto transfer = Find(easy);
        // A second cancel of the same handle ends here, so its completion is not told twice.
        if (transfer == queued_.end() || transfer->cancelled)
            return;
        if (transfer->added) {
            // libcurl may be inside the transfer's callbacks on the loop's thread: the loop
            // takes the handle out and lets go of the completion at its next turn.
            transfer->cancelled = true;
            taken = *transfer;
        } else {
            taken = Dequeue(transfer);
        }
    }
    // The reference is not released on this path, because the loop step that erases the entry does
    // that. The wakeup spares the loop the rest of its poll.
    if (taken.added) {
        curl_multi_wakeup(multi_);
        CompleteRequest(GetTracer(), nullptr, kCurlCancelledCode, taken.completion);
        return;
    }
    // The loop has not taken this handle, so it can be changed and read on this thread. The
    // private pointer is cleared before the release, so the handle is not left pointing at a
    // completion that may be gone.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
    CompleteRequest(GetTracer(), easy, kCurlCancelledCode, taken.completion);
    taken.completion->Release();
}

bool AsyncHttpRequestProcessor::IsLoopThread() const
{
    // Outside the loop loop_thread_ holds a default id, which equals that of no running thread.
    return loop_thread_.load() == std::this_thread::get_id();
}

void AsyncHttpRequestProcessor::Stop()
{
    // Set before the two wakes, so that the loop finds it whichever of its waits they end.
    stop_.exchange(true);
    wake_.Set();
    curl_multi_wakeup(multi_);
    // On the loop's own thread the wait would never end, as finished_ is set only when Run leaves.
    // finished_ starts out set, so a Stop before any Run does not block.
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
        // Emptied at once, so that this local holds no services for as long as the loop runs.
        services = ImpersonationServices();
        while (!stop_.load()) {
            wake_.Wait();
            if (reimpersonate_.load() && helper.HasServices() && !stop_.load()) {
                // Cleared before the work, so that a queue which empties meanwhile can ask for
                // another round. A failed attempt is not repeated until the queue has emptied
                // again; the transfers go on regardless.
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
            ApplyChanges();
            ProcessTransfers();
            // A completion may have called Stop during the turn; leaving here avoids one more wait
            // on the sockets.
            if (stop_.load())
                break;
            WaitForSockets();
        }
        CancelQueued();
        ORX_TRACE(tracer, orx::kTraceImportant)
            << kHttpTraceTag << "Asynchronous HTTP processing thread finished";
        // The pool thread may do other work later, and IsLoopThread must not answer true there.
        loop_thread_.store(std::thread::id());
        // The helper reverts the thread as it goes, before the pool takes the thread back.
    }
    // Set last, once the helper is gone: from here on a thread waiting in Stop may continue.
    finished_.Set();
    return orx::sOk;
}

void AsyncHttpRequestProcessor::WaitForSockets()
{
    {
        std::lock_guard<std::mutex> lock(list_mutex_);
        // With nothing queued the loop sleeps in wake_.Wait instead, which takes no time limit.
        if (queued_.empty())
            return;
    }
    // curl_multi_poll, unlike select over libcurl's descriptor sets, takes descriptors of any
    // number; callers that queue or cancel a transfer wake it (curl_multi_wakeup).
    int ready = 0;
    // Even with no socket open yet this call sleeps for its timeout, where curl_multi_wait would
    // return at once and let the loop spin. A failure is only traced, and the loop goes on.
    const CURLMcode polled = curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, &ready);
    if (polled != CURLM_OK) {
        std::lock_guard<std::mutex> lock(list_mutex_);
        ORX_TRACE(GetTracer(), orx::kTraceImportant)
            << kHttpTraceTag << "Selection on sockets failed; additional error code: "
            << static_cast<int>(polled) << ". There are "
            << static_cast<std::uint32_t>(queued_.size())
            << " handles in AsyncHttpRequestProcessor";
    }
}

void AsyncHttpRequestProcessor::ApplyChanges()
{
    std::vector<Transfer> to_add;
    std::vector<Transfer> cancelled;
    {
        // The changes are sorted under the lock and carried out after it, because adding and
        // removing handles calls into libcurl.
        std::lock_guard<std::mutex> lock(list_mutex_);
        for (auto transfer = queued_.begin(); transfer != queued_.end();) {
            if (transfer->cancelled) {
                cancelled.push_back(*transfer);
                transfer = queued_.erase(transfer);
                continue;
            }
            if (!transfer->added) {
                // Marked before the handle really enters the multi handle: from here on
                // RemoveRequest only flags the entry and leaves the easy handle alone.
                transfer->added = true;
                to_add.push_back(*transfer);
            }
            ++transfer;
        }
        // These entries were erased without Dequeue, so what it does after the last transfer is
        // repeated here.
        if (!cancelled.empty() && queued_.empty()) {
            reimpersonate_.exchange(true);
            wake_.Reset();
        }
    }
    for (const Transfer& transfer : cancelled) {
        // The handle leaves libcurl before the reference goes, since until then its callbacks can
        // still reach the completion.
        curl_multi_remove_handle(multi_, transfer.easy);
        curl_easy_setopt(transfer.easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
        transfer.completion->Release();
    }
    for (const Transfer& transfer : to_add) {
        if (curl_multi_add_handle(multi_, transfer.easy) == CURLM_OK)
            continue;
        // libcurl refuses the handle: the transfer ends at once.
        Transfer taken = {};
        {
            std::lock_guard<std::mutex> lock(list_mutex_);
            const auto queued = Find(transfer.easy);
            // Cancelled since it was marked: RemoveRequest reports it, and the entry stays queued
            // for a later ApplyChanges or CancelQueued to release.
            if (queued == queued_.end() || queued->cancelled)
                continue;
            taken = Dequeue(queued);
        }
        curl_easy_setopt(taken.easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
        CompleteRequest(GetTracer(), taken.easy, CURLE_FAILED_INIT, taken.completion);
        taken.completion->Release();
    }
}

void AsyncHttpRequestProcessor::ProcessTransfers()
{
    for (;;) {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi_, &running);
        // Once stopped, no further results are read: a transfer that has ended but was not yet
        // read is completed as cancelled by CancelQueued.
        while (!stop_.load()) {
            int left = 0;
            CURLMsg* message = curl_multi_info_read(multi_, &left);
            if (!message)
                break;
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            // Read before curl_multi_remove_handle, which invalidates the message.
            const int code = message->data.result;
            curl_multi_remove_handle(multi_, easy);
            Transfer taken = {};
            {
                std::lock_guard<std::mutex> lock(list_mutex_);
                const auto transfer = Find(easy);
                if (transfer == queued_.end())
                    continue;
                taken = Dequeue(transfer);
            }
            curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
            // A cancelled transfer was completed by its canceller.
            if (!taken.cancelled)
                CompleteRequest(GetTracer(), easy, code, taken.completion);
            taken.completion->Release();
        }
        // Only old libcurl releases return this code, to ask for another call at once.
        if (performed == CURLM_CALL_MULTI_PERFORM && running > 0)
            continue;
        return;
    }
}

void AsyncHttpRequestProcessor::CancelQueued()
{
    // The lock is taken anew for each entry, because completions run without it and may call
    // RemoveRequest. stop_ is set by now, so AddRequest throws and the queue can only shrink.
    for (;;) {
        Transfer taken = {};
        {
            std::lock_guard<std::mutex> lock(list_mutex_);
            if (queued_.empty())
                return;
            taken = Dequeue(queued_.end() - 1);
        }
        // An entry still waiting for ApplyChanges was never in the multi handle.
        if (taken.added)
            curl_multi_remove_handle(multi_, taken.easy);
        curl_easy_setopt(taken.easy, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
        if (!taken.cancelled)
            CompleteRequest(GetTracer(), taken.easy, kCurlCancelledCode, taken.completion);
        taken.completion->Release();
    }
}

}  // namespace netloom
