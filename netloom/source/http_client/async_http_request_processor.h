// The transfer loop of one processing back end: one libcurl multi handle driven on one pool
// thread, fed with the prepared easy handles of the requests, each completed through its
// request's IHttpRequestCompletion when its transfer ends.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ihttp_request_completion.h"
#include "manual_event.h"
#include "orx/interface_list.h"
#include "orx/irunnable.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace netloom {

// The processor's own code for a transfer taken out before its end: one past libcurl's last.
inline constexpr int kCurlCancelledCode = 89;

// The system's result for a libcurl code.
orx::result_t CurlCodeToResult(int code) noexcept;
// A 4xx or 5xx status.
bool IsHttpErrorStatus(long status) noexcept;

// Reads the outcome of the transfer `easy` that libcurl ended with `code` and hands it to
// `completion`; what goes wrong is traced, never thrown.
void CompleteRequest(orx::ITracer* tracer, CURL* easy, int code,
                     IHttpRequestCompletion* completion) noexcept;

class AsyncHttpRequestProcessor : public orx::IRunnable,
                                  public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IRunnable>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // The loop; runs once, on the back end's one pool thread, until Stop.
    orx::result_t Run(std::int32_t context) override;

    // Queues `easy`, holding a reference on `completion` until it is completed. Throws
    // orx::CheckFailedException once stopped; nothing is queued then.
    orx::result_t AddRequest(CURL* easy, IHttpRequestCompletion* completion);
    // Takes `easy` out and completes it as cancelled on this thread; unknown handles are
    // ignored.
    void RemoveRequest(CURL* easy);
    // Ends the loop: every queued transfer is completed as cancelled. Waits until Run has left,
    // unless called from Run's own thread (from inside a completion).
    void Stop();
    // True on the thread that runs the loop.
    bool IsLoopThread() const;

protected:
    explicit AsyncHttpRequestProcessor(orx::IServiceLocator* locator);
    ~AsyncHttpRequestProcessor();

private:
    class CallerMark;

    // Rounds of curl_multi_perform and the completion of every ended transfer.
    void ProcessTransfers();
    // Completes every queued transfer as cancelled, the last queued first.
    void CancelQueued();
    // Erases `easy` from the list (the list lock held); its completion, taken from the handle.
    IHttpRequestCompletion* Dequeue(CURL* easy);
    void WaitForSockets();

    CURLM* multi_ = nullptr;
    std::vector<CURL*> queued_;
    std::atomic<bool> reimpersonate_{true};
    std::atomic<bool> stop_{false};
    std::recursive_mutex list_mutex_;
    // Callers that wait for the list lock: the loop lets them in before it polls again.
    std::atomic<int> waiting_callers_{0};
    ManualEvent wake_{false};
    ManualEvent finished_{true};
    std::atomic<std::thread::id> loop_thread_{};
};

}  // namespace netloom
