// The pending calls of a transport connection's outgoing side: the waiter of one synchronous
// call, which lives on the caller's stack and runs the nested requests posted to it, and the
// record of one asynchronous call, whose outcome goes to its callback through the request
// processor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "iasync_call_callback.h"
#include "orx/objptr.h"
#include "orx/vector.h"
#include "pending_call.h"

namespace orx {

class RequestProcessor;

class SyncCallWaiter final : public PendingCall {
public:
    // `reply` receives the reply bytes.
    SyncCallWaiter(TransportConnectionCore* core, std::uint64_t call_number,
                   vector_t<std::uint8_t>* reply)
        : PendingCall(core, call_number), reply_(reply)
    {
    }
    // Releases a posted task that has not run.
    ~SyncCallWaiter();

    bool Complete(result_t code, vector_t<std::uint8_t>* reply) override;
    bool PostTask(IRunnable* task) override;
    bool CompleteOnClose() override;

    // Until completed, running posted tasks meanwhile.
    void Wait();
    // As Wait, but a wait of `milliseconds` without a wake-up ends the call: false then. Each
    // posted task starts the time again.
    bool WaitFor(std::uint32_t milliseconds);
    // The completion's code.
    result_t status();

private:
    void Signal();
    // One wait for a wake-up: false when `milliseconds` (if given) passed without one.
    bool WaitForSignal(const std::uint32_t* milliseconds);
    // Runs what was posted; true when the call is completed (claiming it for the time-out
    // when `timed_out`).
    bool AfterWakeUp(bool timed_out, bool& by_reply);

    vector_t<std::uint8_t>* const reply_;
    std::mutex event_mutex_;
    std::condition_variable event_;
    bool signalled_ = false;
    // Guards status_, completed_, posted_.
    std::mutex state_mutex_;
    result_t status_ = sOk;
    bool completed_ = false;
    bool timed_out_ = false;
    IRunnable* posted_ = nullptr;
};

// Owned by the pending-call list from its registration; deletes itself once its outcome went.
class AsyncCallRecord final : public PendingCall {
public:
    AsyncCallRecord(TransportConnectionCore* core, std::uint64_t call_number,
                    RequestProcessor* processor, IAsyncCallCallback* callback)
        : PendingCall(core, call_number), processor_(processor), callback_(callback)
    {
    }

    // Hands the outcome to the request processor; a refusal keeps the call pending.
    bool Complete(result_t code, vector_t<std::uint8_t>* reply) override;
    // Nested requests are not served for asynchronous calls.
    bool PostTask(IRunnable*) override { return false; }
    bool CompleteOnClose() override;
    // The processor refused the closure's outcome: the callback gets it here, on this thread.
    void Abandon() override;
    // Drops a record whose call was never sent.
    void Discard() { delete this; }

private:
    ~AsyncCallRecord() = default;

    // Not counted: the connection keeps it while calls are pending.
    RequestProcessor* const processor_;
    objptr_t<IAsyncCallCallback> callback_;
};

}  // namespace orx
