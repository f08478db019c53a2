/*
 * Sends remote calls over a transport connection and brings their outcomes back, either to a
 * blocked caller or to a callback. Each call that expects an outcome is registered with the core
 * before its frame is sent, so that a reply arriving at once finds it. A synchronous caller then
 * sleeps on a waiter on its own stack, waking for nested requests as well as for the reply. An
 * asynchronous outcome is copied into a task for the request processor, and its heap record
 * deletes itself once that task is accepted. Reply, closure, cancellation and time-out can compete
 * for one call; the first to claim it decides the result.
 */
#include "outgoing_calls.h"

#include <chrono>
#include <new>
#include <utility>

#include "handle64.h"
#include "orx/interface_list.h"
#include "orx/irunnable.h"
#include "orx/object.h"
#include "orx/query_interface_cast.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "request_processor.h"
#include "transport_connection.h"
#include "transport_connection_core.h"
#include "wire_words.h"

namespace orx {

namespace {

// Delivers one asynchronous outcome on a request-processor thread.
class AsyncCallCompletionTask : public IRunnable {
public:
    using Interfaces = InterfaceList<IRunnable>;

    // The 64-bit call number goes out as two halves, low one first: 0x0000000100000002 is passed
    // as 2, then 1.
    result_t Run(std::int32_t) override
    {
        return callback_->OnCallCompleted(static_cast<std::uint32_t>(call_number_),
                                          static_cast<std::uint32_t>(call_number_ >> 32), code_,
                                          &reply_);
    }

protected:
    // A copy of the reply, with the reply's allocator (the C heap without one).
    AsyncCallCompletionTask(IAsyncCallCallback* callback, std::uint64_t call_number, result_t code,
                            const vector_t<std::uint8_t>& reply)
        : callback_(callback), call_number_(call_number), code_(code), reply_(reply)
    {
    }
    ~AsyncCallCompletionTask() = default;

private:
    objptr_t<IAsyncCallCallback> callback_;
    const std::uint64_t call_number_;
    const result_t code_;
    // Held by the task itself, because the record is deleted as soon as the processor has accepted
    // the task.
    vector_t<std::uint8_t> reply_;
};

// True on the thread that receives for `stream`: no reply could reach a wait there.
bool ReceivesHere(IStreamConnection* stream)
{
    objptr_t<IReceivingThread> thread;
    // A stream without IReceivingThread counts as not receiving here, and any answer other than
    // sOk, even another success code, means no.
    return Succeeded(QueryInterfaceInto(stream, thread)) && thread->IsReceivingThread() == sOk;
}

}  // namespace

SyncCallWaiter::~SyncCallWaiter()
{
    // A task can be left over when it was posted after registration but the send failed, so that
    // nobody waited.
    if (posted_)
        posted_->Release();
}

bool SyncCallWaiter::Complete(result_t code, vector_t<std::uint8_t>* reply)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // After a time-out has claimed the call, a late reply stops here and leaves the caller's
        // vector untouched.
        if (completed_)
            return false;
        completed_ = true;
        // The caller gets the bytes without a copy; the completer frees what it held.
        reply_->swap(*reply);
        status_ = code;
    }
    TakeOffList();
    Signal();
    return true;
}

bool SyncCallWaiter::PostTask(IRunnable* task)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // There is one slot: a second task is refused until the waiting thread has taken the
        // first. The reference added below belongs to the slot and is released after the run or by
        // the destructor.
        if (completed_ || posted_)
            return false;
        task->AddRef();
        posted_ = task;
    }
    Signal();
    return true;
}

bool SyncCallWaiter::CompleteOnClose()
{
    vector_t<std::uint8_t> empty(reply_->allocator());
    Complete(eConnectionClosed, &empty);
    // The result of Complete is ignored, since its false means that the call had its outcome
    // already. False here leaves nothing to abandon.
    return false;
}

void SyncCallWaiter::Signal()
{
    std::lock_guard<std::mutex> lock(event_mutex_);
    signalled_ = true;
    event_.notify_all();
}

bool SyncCallWaiter::WaitForSignal(const std::uint32_t* milliseconds)
{
    std::unique_lock<std::mutex> lock(event_mutex_);
    // The flag keeps a signal sent before the wait began and filters out spurious wake-ups. Two
    // signals before one wake-up merge into one, which is why AfterWakeUp checks for both a task
    // and a completion.
    bool woken = true;
    if (milliseconds) {
        woken = event_.wait_for(lock, std::chrono::milliseconds(*milliseconds),
                                [this] { return signalled_; });
    } else {
        event_.wait(lock, [this] { return signalled_; });
    }
    signalled_ = false;
    return woken;
}

bool SyncCallWaiter::AfterWakeUp(bool timed_out, bool& by_reply)
{
    IRunnable* task = nullptr;
    bool completed = false;
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // A reply that got in between the time-out and this lock wins: completed_ is already set,
        // so by_reply becomes true.
        if (timed_out && !completed_) {
            // A reply that comes later finds the call completed.
            completed_ = true;
            timed_out_ = true;
        }
        completed = completed_;
        by_reply = completed_ && !timed_out_;
        // Emptying the slot under the lock and running the task outside it lets a reply or a
        // further task arrive during the run.
        std::swap(task, posted_);
    }
    if (task) {
        // A nested request of this call, served on the thread that waits for it.
        task->Run(0);
        task->Release();
    }
    return completed;
}

void SyncCallWaiter::Wait()
{
    bool by_reply = false;
    do {
        WaitForSignal(nullptr);
    } while (!AfterWakeUp(false, by_reply));
}

bool SyncCallWaiter::WaitFor(std::uint32_t milliseconds)
{
    bool by_reply = false;
    // With a limit of 1000 ms, a task posted at 900 that runs for 300 makes the next wait start at
    // 1200 and expire at 2200.
    while (!AfterWakeUp(!WaitForSignal(&milliseconds), by_reply)) {
    }
    return by_reply;
}

result_t SyncCallWaiter::status()
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return status_;
}

bool AsyncCallRecord::Complete(result_t code, vector_t<std::uint8_t>* reply)
{
    IRunnable* task = nullptr;
    // Allocating the task and copying the reply may fail; the guard turns that into a result, and
    // the record stays pending.
    const result_t made = CallGuarded([&] {
        task = SimpleObjectFactory::New<AsyncCallCompletionTask>(callback_.get(), call_number(),
                                                                 code, *reply);
        return sOk;
    });
    if (Failed(made))
        return false;
    const result_t accepted = processor_->Process(task);
    task->Release();
    if (Failed(accepted))
        return false;
    TakeOffList();
    // After a true result the record no longer exists, so the caller must not touch it.
    delete this;
    return true;
}

bool AsyncCallRecord::CompleteOnClose()
{
    vector_t<std::uint8_t> empty;
    // True means that the processor did not take the outcome and the record is still alive for
    // Abandon.
    return !Complete(eConnectionClosed, &empty);
}

void AsyncCallRecord::Abandon()
{
    vector_t<std::uint8_t> empty;
    callback_->OnCallCompleted(static_cast<std::uint32_t>(call_number()),
                               static_cast<std::uint32_t>(call_number() >> 32), eConnectionClosed,
                               &empty);
    delete this;
}

result_t TransportConnection::SendReceive(const void* request, std::uint32_t size,
                                          vector_t<std::uint8_t>* reply)
{
    if (!reply || (!request && size != 0))
        return eInvalidArg;
    const objptr_t<IStreamConnection> stream = TakeStream();
    if (!stream)
        return eConnectionClosed;
    if (ReceivesHere(stream.get())) {
        ORX_TRACE(GetTracer(), kTraceWarning)
            << "Transport connection " << AddressText(this)
            << ": a call made on its receiving thread is refused";
        return eInvalidState;
    }
    std::uint64_t call_number = 0;
    if (!number_source_ || Failed(number_source_->NextHandle(&call_number)))
        return eRemotingProtocolError;

    // A call back over the connection of a call this thread serves goes to the peer's thread
    // that waits for that call.
    std::uint64_t parent = 0;
    // A nested frame needs call-flow tracking, a peer protocol version above 1 and a parent call
    // found for this connection; otherwise the call goes out as a plain request.
    const bool nested = call_flow_ && peer_protocol_version_.load() > 1 &&
                        call_flow_->FindParentCall(this, &parent);
    std::uint8_t parent_word[kParentNumberSize];
    wire::StoreLe64(parent_word, parent);
    const auto* bytes = static_cast<const std::uint8_t*>(request);
    // A nested request sends both pieces, parent number first; a plain one starts at the second
    // piece and omits the parent.
    const ConstByteRange pieces[] = {{parent_word, parent_word + sizeof(parent_word)},
                                     {bytes, bytes + size}};

    SyncCallWaiter waiter(core_.get(), call_number, reply);
    if (Failed(core_->Register(&waiter)))
        return eConnectionClosed;
    ORX_TRACE(GetTracer(), kTraceDebug)
        << "Transport connection " << AddressText(this) << ": about to send remote call #"
        << Decimal64(call_number);
    result_t result = nested ? SendFrame(stream.get(), kNestedRequestFrame, call_number, pieces, 2)
                             : SendFrame(stream.get(), kRequestFrame, call_number, pieces + 1, 1);
    if (Succeeded(result)) {
        // A limit of 0 waits without end. On a time-out the waiter's status is still its initial
        // sOk, so the code has to come from here.
        const bool replied =
            call_timeout_ms_ == 0 ? (waiter.Wait(), true) : waiter.WaitFor(call_timeout_ms_);
        result = replied ? waiter.status() : eRemoteCallTimeout;
    }
    // Needed on every path past registration: a failed send or a time-out does not take the waiter
    // off the list, and it is about to leave the stack.
    core_->Unregister(&waiter);
    ORX_TRACE(GetTracer(), kTraceDebug) << "Transport connection " << AddressText(this)
                                        << ": finished remote call #" << Decimal64(call_number);
    return result;
}

result_t TransportConnection::BeginCall(std::uint32_t call_number_low,
                                        std::uint32_t call_number_high,
                                        const ConstByteRange* request, vector_t<Variant>*,
                                        IAsyncCallCallback* callback)
{
    if (!request || request->end < request->begin)
        return eInvalidArg;
    const objptr_t<IStreamConnection> stream = TakeStream();
    if (!stream)
        return eConnectionClosed;
    const std::uint64_t call_number = MakeHandle(call_number_low, call_number_high);
    AsyncCallRecord* record = nullptr;
    // Without a callback no record is made, and the call is sent with nothing pending for its
    // outcome.
    if (callback) {
        record = new (std::nothrow)
            AsyncCallRecord(core_.get(), call_number, processor_.get(), callback);
        if (!record)
            return eOutOfMemory;
        if (Failed(core_->Register(record))) {
            record->Discard();
            return eConnectionClosed;
        }
    }
    // From registration on, another thread may complete and delete the record, so it is discarded
    // below only if Withdraw succeeds.
    const result_t sent = SendFrame(stream.get(), kRequestFrame, call_number, request, 1);
    // A closure meanwhile has completed the record already.
    if (Failed(sent) && record && core_->Withdraw(record))
        record->Discard();
    return Failed(sent) ? sent : sOk;
}

result_t TransportConnection::CancelCall(std::uint32_t call_number_low,
                                         std::uint32_t call_number_high)
{
    vector_t<std::uint8_t> empty(GetAllocator());
    // Cancelling competes with the reply like any other completion, and sends no frame from here.
    // When CompleteCall returns false, the caller gets eRemotingProtocolError.
    return core_->CompleteCall(MakeHandle(call_number_low, call_number_high), eOperationCancelled,
                               &empty)
               ? sOk
               : eRemotingProtocolError;
}

}  // namespace orx
