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
// `completion`; what goes wrong is traced, never thrown. A null `easy`: the transfer is still in
// libcurl's hands on the loop's thread, and nothing is read from it.
void CompleteRequest(orx::ITracer* tracer, CURL* easy, int code,
                     IHttpRequestCompletion* completion) noexcept;

// The loop holds no lock while libcurl runs (its callbacks call the requests' streams and
// certificate handlers): callers queue and cancel transfers under a short lock of their own,
// and the loop takes their changes into the multi handle at its next turn.
class AsyncHttpRequestProcessor : public orx::IRunnable,
                                  public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IRunnable>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // The loop; runs once, on the back end's one pool thread, until Stop.
    orx::result_t Run(std::int32_t context) override;

    // Queues `easy`, holding a reference on `completion` until the loop has let go of it.
    // Throws orx::CheckFailedException once stopped, and orx::CheckResultFailedException for a
    // handle that is queued already; nothing is queued then.
    orx::result_t AddRequest(CURL* easy, IHttpRequestCompletion* completion);
    // Completes `easy` as cancelled on this thread at once, also while libcurl is inside one of
    // its callbacks (its completion then sees callbacks until the loop has taken the handle
    // out); unknown handles are ignored.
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
    struct Transfer {
        CURL* easy;
        IHttpRequestCompletion* completion;
        // In the multi handle (else waiting for the loop to add it).
        bool added;
        // Completed as cancelled already; the loop only takes it out.
        bool cancelled;
    };

    // The queued transfers into the multi handle, the cancelled ones out of it.
    void ApplyChanges();
    // Rounds of curl_multi_perform and the completion of every ended transfer.
    void ProcessTransfers();
    // Completes every queued transfer as cancelled, the last queued first.
    void CancelQueued();
    // Erases `transfer` (the list lock held): what it was.
    Transfer Dequeue(std::vector<Transfer>::iterator transfer);
    std::vector<Transfer>::iterator Find(CURL* easy);
    void WaitForSockets();

    // Used by the loop's thread alone once constructed; callers only wake it
    // (curl_multi_wakeup).
    CURLM* multi_ = nullptr;
    std::vector<Transfer> queued_;
    std::atomic<bool> reimpersonate_{true};
    std::atomic<bool> stop_{false};
    // Guards queued_; never held while libcurl runs.
    std::mutex list_mutex_;
    ManualEvent wake_{false};
    ManualEvent finished_{true};
    std::atomic<std::thread::id> loop_thread_{};
};

}  // namespace netloom
