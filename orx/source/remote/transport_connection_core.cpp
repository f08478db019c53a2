/*
 * Turns received bytes into frames and acts on them. OnData gathers a header and payload across
 * deliveries, DispatchFrame routes the whole frame, and a request becomes a task that later
 * reaches ServeIncomingCall, which sends the reply. Replies complete entries of a linked list of
 * pending calls, guarded by mutex_ together with closed_. The owner may go while the core lives
 * on, so methods lock it before use. OnClosed drains the list; from then on Register refuses calls
 * and OnData stops parsing.
 */
#include "transport_connection_core.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "orx/irunnable.h"
#include "orx/reference_count.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "transport_connection.h"
#include "wire_words.h"

namespace orx {

namespace {

// A failure code of the remoting facility keeps its value across the wire; any other does not.
result_t ReceivedFailure(std::uint32_t word)
{
    // A success code, or a failure outside the remoting facility, becomes eRemotingProtocolError,
    // so an error frame cannot hand its call a success.
    const auto code = static_cast<result_t>(word);
    return Failed(code) && IsRemotingCode(code) ? code : eRemotingProtocolError;
}

}  // namespace

// One received request, run by the request processor or by the thread that waits for the call
// it is nested in.
class IncomingCallTask : public IRunnable, public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<IRunnable>;
    using CreationPolicy = LocatorObjectFactory;

    result_t Run(std::int32_t) override
    {
        // Counted before serving, so the queue time leaves out the handler's own time.
        CountDispatched();
        return CallGuarded([&] {
            core_->ServeIncomingCall(call_number_, request_);
            return sOk;
        });
    }

protected:
    IncomingCallTask(IServiceLocator* locator, TransportConnectionCore* core,
                     std::uint64_t call_number, vector_t<std::uint8_t>&& request)
        : ObjectRootEx(locator), core_(core), call_number_(call_number),
          request_(std::move(request)), start_(CallStatistics::Now())
    {
        core_->statistics().Add(ConnectionStatistics::kRequestsQueued, 1);
    }
    // A task dropped without having run counts as dispatched too.
    ~IncomingCallTask() { CountDispatched(); }

private:
    // Run and the destructor both come here; counted_ keeps a task that ran from being counted
    // again when it dies.
    void CountDispatched()
    {
        if (counted_)
            return;
        counted_ = true;
        core_->statistics().AddTimed(ConnectionStatistics::kRequestsDispatched,
                                     ConnectionStatistics::kQueueTime, start_);
    }

    // Keeps the core alive while the task waits, but not the connection: ServeIncomingCall locks
    // that and drops the request if it has gone.
    objptr_t<TransportConnectionCore> core_;
    const std::uint64_t call_number_;
    vector_t<std::uint8_t> request_;
    const std::uint64_t start_;
    bool counted_ = false;
};

TransportConnectionCore::TransportConnectionCore(IServiceLocator* locator)
    : ObjectRootEx(locator),
      payload_(GetAllocator()),
      max_frame_payload_(TransportConnection::kDefaultMaxFramePayload)
{
}

void TransportConnectionCore::LinkOwner(TransportConnection* owner)
{
    owner_ = owner;
    owner_refs_.store(1);
}

std::uint32_t TransportConnectionCore::AddOwnerReference()
{
    // A count that reached 0 stays there, and the 0 returned is what LockOwner reads as gone.
    return AddReferenceUnlessZero(owner_refs_).value_or(0);
}

std::uint32_t TransportConnectionCore::ReleaseOwnerReference()
{
    return owner_refs_.fetch_sub(1) - 1;
}

TransportConnection* TransportConnectionCore::LockOwner()
{
    return AddOwnerReference() != 0 ? owner_ : nullptr;
}

void TransportConnectionCore::SetHandler(IConnectionHandler* handler)
{
    // Declared before the lock and so destroyed after the unlock: the old handler swapped into it
    // is released outside handler_mutex_.
    objptr_t<IConnectionHandler> kept(handler);
    std::lock_guard<std::mutex> lock(handler_mutex_);
    handler_.swap(kept);
}

objptr_t<IConnectionHandler> TransportConnectionCore::handler()
{
    std::lock_guard<std::mutex> lock(handler_mutex_);
    return handler_;
}

result_t TransportConnectionCore::Register(PendingCall* call)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Tested under the mutex in which OnClosed sets the flag and empties the list; otherwise a
    // call could join after the drain and never be ended.
    if (closed_.load())
        return eConnectionClosed;
    call->previous_ = tail_;
    call->next_ = nullptr;
    if (tail_)
        tail_->next_ = call;
    else
        head_ = call;
    tail_ = call;
    call->linked_ = true;
    return sOk;
}

void TransportConnectionCore::Unlink(PendingCall* call)
{
    // The caller holds mutex_. Without this test, removing a call twice would write its null links
    // into head_ and tail_ and lose the whole list.
    if (!call->linked_)
        return;
    (call->previous_ ? call->previous_->next_ : head_) = call->next_;
    (call->next_ ? call->next_->previous_ : tail_) = call->previous_;
    call->previous_ = call->next_ = nullptr;
    call->linked_ = false;
}

void TransportConnectionCore::Unregister(PendingCall* call)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Unlink(call);
}

bool TransportConnectionCore::Withdraw(PendingCall* call)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Compares addresses and touches the call only once found, because the pointer may dangle by
    // now. Unregister reads linked_ and so needs a living call.
    for (PendingCall* listed = head_; listed; listed = listed->next_) {
        if (listed == call) {
            Unlink(call);
            return true;
        }
    }
    return false;
}

// Takes no lock itself: mutex_ must already be held, as it is while CompleteCall runs Complete.
void PendingCall::TakeOffList() { core_->Unlink(this); }

PendingCall* TransportConnectionCore::Find(std::uint64_t call_number)
{
    for (PendingCall* call = head_; call; call = call->next_) {
        if (call->call_number() == call_number)
            return call;
    }
    return nullptr;
}

bool TransportConnectionCore::CompleteCall(std::uint64_t call_number, result_t code,
                                           vector_t<std::uint8_t>* reply)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PendingCall* call = Find(call_number);
    return call && call->Complete(code, reply);
}

bool TransportConnectionCore::PostToCall(std::uint64_t call_number, IRunnable* task)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PendingCall* call = Find(call_number);
    return call && call->PostTask(task);
}

void TransportConnectionCore::ResetReceiveState()
{
    header_received_ = 0;
    // Frees what a completion handed back, with the allocator it came with.
    vector_t<std::uint8_t> fresh(GetAllocator());
    payload_.swap(fresh);
}

result_t TransportConnectionCore::OnData(const ConstByteRange* bytes)
{
    if (!bytes || bytes->end < bytes->begin)
        return eInvalidArg;
    return CallGuarded([&] {
        const std::uint8_t* at = bytes->begin;
        // A delivery may hold part of a frame or several frames. A close notice dispatched in this
        // loop sets closed_, and the bytes after it are ignored.
        while (at < bytes->end && !closed_.load()) {
            const auto left = static_cast<std::uint32_t>(bytes->end - at);
            if (header_received_ < kFrameHeaderSize) {
                const std::uint32_t taken = std::min(kFrameHeaderSize - header_received_, left);
                std::memcpy(header_ + header_received_, at, taken);
                header_received_ += taken;
                at += taken;
                if (header_received_ < kFrameHeaderSize)
                    break;
                payload_.clear();
                const std::uint32_t kind = wire::LoadLe32(header_);
                if (kind < kRequestFrame || kind > kNestedRequestFrame)
                    return eUnspecifiedError;
                // The peer's length is bounded before anything is allocated for it; the
                // buffer then grows with the bytes that really arrive.
                if (wire::LoadLe32(header_ + 12) > max_frame_payload_.load())
                    return eUnspecifiedError;
            } else {
                // What the payload still lacks. With a length of 10 and 20 bytes arriving, the
                // header takes 16 and the payload 4; the next delivery starts with 6 wanted.
                const std::uint32_t wanted = wire::LoadLe32(header_ + 12) - payload_.size();
                const std::uint32_t taken = std::min(wanted, left);
                payload_.append(at, at + taken);
                at += taken;
            }
            // Also tested right after the header, so a frame of length 0 is dispatched without
            // waiting for more bytes.
            if (payload_.size() == wire::LoadLe32(header_ + 12) && !DispatchFrame())
                return eUnspecifiedError;
        }
        return sOk;
    });
}

bool TransportConnectionCore::DispatchFrame()
{
    const std::uint32_t kind = wire::LoadLe32(header_);
    const std::uint64_t call_number = wire::LoadLe64(header_ + 4);
    bool handled = true;
    switch (kind) {
    case kRequestFrame:
    case kNestedRequestFrame:
        handled = OnRequest(kind, call_number, payload_);
        break;
    case kReplyFrame:
        // The result is ignored: a reply whose call is no longer pending is dropped and the stream
        // goes on.
        CompleteCall(call_number, sOk, &payload_);
        break;
    case kCloseNoticeFrame:
        OnClosed(0);
        break;
    case kErrorReplyFrame:
        handled = OnErrorReply(call_number);
        break;
    // OnData lets through kinds 1 to 6 and the others have cases above, so this is the protocol
    // version frame. A payload under 4 bytes, or an owner that has gone, breaks the stream.
    default: {
        TransportConnection* owner = LockOwner();
        handled = owner && payload_.size() >= 4;
        if (handled)
            owner->peer_protocol_version_.store(wire::LoadLe32(payload_.data()));
        if (owner)
            owner->Release();
        break;
    }
    }
    // Runs even after a failure: OnRequest may have swapped payload_ away, and OnData must start
    // at a new header.
    ResetReceiveState();
    return handled;
}

bool TransportConnectionCore::OnErrorReply(std::uint64_t call_number)
{
    const bool whole = payload_.size() >= 4;
    const result_t code =
        whole ? ReceivedFailure(wire::LoadLe32(payload_.data())) : eRemotingProtocolError;
    // Completed even when the code is cut short, so that its waiter is not left hanging; the false
    // result then breaks the stream.
    CompleteCall(call_number, code, &payload_);
    return whole;
}

bool TransportConnectionCore::OnRequest(std::uint32_t kind, std::uint64_t call_number,
                                        vector_t<std::uint8_t>& bytes)
{
    if (kind == kNestedRequestFrame && bytes.size() < kParentNumberSize)
        return false;
    TransportConnection* owner = LockOwner();
    if (!owner)
        return false;
    objptr_t<TransportConnection> held;
    *held.Ref() = owner;

    std::uint64_t parent = 0;
    vector_t<std::uint8_t> request(GetAllocator());
    IncomingCallTask* task = nullptr;
    // Failing to build the task costs only this call: it gets an error reply, and true keeps the
    // stream open.
    const result_t made = CallGuarded([&] {
        if (kind == kNestedRequestFrame) {
            parent = wire::LoadLe64(bytes.data());
            // The first 8 bytes name the parent call, so a 20-byte payload leaves a 12-byte
            // request.
            request.append(bytes.begin() + kParentNumberSize, bytes.end());
        } else {
            request.swap(bytes);
        }
        task = LocatorObjectFactory::New<IncomingCallTask>(GetServiceLocator(), this, call_number,
                                                           std::move(request));
        return sOk;
    });
    if (Failed(made)) {
        SendErrorReply(owner, call_number, made);
        return true;
    }
    // A plain request goes to the processor, which may refuse it; a nested one is posted to its
    // pending parent call, and without such a call the peer gets eInvalidState.
    if (kind == kRequestFrame) {
        const result_t accepted = owner->processor_->Process(task);
        if (Failed(accepted))
            SendErrorReply(owner, call_number, accepted);
    } else if (!PostToCall(parent, task)) {
        SendErrorReply(owner, call_number, eInvalidState);
    }
    task->Release();
    return true;
}

void TransportConnectionCore::ServeIncomingCall(std::uint64_t call_number,
                                                const vector_t<std::uint8_t>& request)
{
    TransportConnection* owner = LockOwner();
    if (!owner)
        return;
    objptr_t<TransportConnection> held;
    *held.Ref() = owner;

    CallFlowRecord record{call_number, owner, nullptr};
    if (owner->call_flow_)
        owner->call_flow_->PushCall(&record);
    ORX_TRACE(GetTracer(), kTraceDebug)
        << "Transport connection " << AddressText(owner) << ": about to start remote call #"
        << Decimal64(call_number);
    vector_t<std::uint8_t> reply(GetAllocator());
    // Taken once, so the handler that serves the request also hears of a failed reply, even if
    // SetHandler replaces it meanwhile.
    const objptr_t<IConnectionHandler> serving = handler();
    const result_t result =
        serving ? serving->HandleRequest(nullptr, request.empty() ? nullptr : request.data(),
                                         request.size(), &reply)
                : eNotInitialized;
    ORX_TRACE(GetTracer(), kTraceDebug) << "Transport connection " << AddressText(owner)
                                        << ": finished remote call #" << Decimal64(call_number);
    if (owner->call_flow_)
        owner->call_flow_->PopCall();

    if (Failed(result)) {
        SendErrorReply(owner, call_number, result);
        return;
    }
    const ConstByteRange piece{reply.data(), reply.data() + reply.size()};
    if (Failed(owner->SendFrame(kReplyFrame, call_number, &piece, 1)) && serving)
        serving->OnConnectionEvent(eUnspecifiedError);
}

void TransportConnectionCore::SendErrorReply(TransportConnection* owner, std::uint64_t call_number,
                                             result_t code)
{
    std::uint8_t word[4];
    wire::StoreLe32(word, static_cast<std::uint32_t>(code));
    const ConstByteRange piece{word, word + sizeof(word)};
    if (Succeeded(owner->SendFrame(kErrorReplyFrame, call_number, &piece, 1)))
        return;
    const objptr_t<IConnectionHandler> told = handler();
    if (told)
        told->OnConnectionEvent(eUnspecifiedError);
}

result_t TransportConnectionCore::OnClosed(std::int32_t)
{
    // Locked first, so the owner stays until CloseRemote has run. If it has already gone, the
    // pending calls still end and the handler is still told.
    TransportConnection* owner = LockOwner();
    PendingCall* abandoned = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        closed_.store(true);
        // Calls whose CompleteOnClose returns true move to a private chain through next_, which
        // Unlink has freed for reuse. Pushing at the front reverses them: 1, 2, 3 are abandoned as
        // 3, 2, 1.
        while (PendingCall* call = head_) {
            Unlink(call);
            if (call->CompleteOnClose()) {
                call->next_ = abandoned;
                abandoned = call;
            }
        }
    }
    // Outside the mutex: what these run may call back into the connection.
    while (PendingCall* call = abandoned) {
        // Read before Abandon, so the loop does not touch the call afterwards.
        abandoned = call->next_;
        call->next_ = nullptr;
        call->Abandon();
    }
    if (owner) {
        owner->CloseRemote();
        owner->Release();
    }
    const objptr_t<IConnectionHandler> told = handler();
    if (told)
        told->OnConnectionEvent(IConnectionHandler::kConnectionClosedEvent);
    return sOk;
}

}  // namespace orx
