/*
 * Carries outgoing calls over an attached transport and owns the connection's teardown. A channel
 * is created with its dispatcher, which holds the channel's reference count; AttachTransport then
 * supplies the stub registry and the number source, and StartTransport lets requests in. Calls
 * take counted copies of the transport or sender under transport_mutex_ and use them after
 * unlocking, so a concurrent TearDown cannot free them. TearDown takes the transport away from new
 * calls, while Close also closes it. An attached channel cannot be attached again, even after
 * teardown.
 */
#include "remote_channel.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "handle64.h"
#include "orx/interface_list.h"
#include "orx/iservice_locator.h"
#include "orx/module_object_count.h"
#include "orx/object.h"
#include "orx/query_interface_cast.h"
#include "orx/trace_message.h"
#include "remote_async_call.h"
#include "remote_call_dispatcher.h"
#include "wire_words.h"

namespace orx {

namespace {

// The counters a transport keeps itself; the others are the dispatcher's.
constexpr ConnectionStatistics::Counter kTransportCounters[] = {
    ConnectionStatistics::kRequestsQueued, ConnectionStatistics::kRequestsDispatched,
    ConnectionStatistics::kQueueTime};

// The call message: header, then the request bytes.
void BuildCallMessage(Handle64 handle, std::uint16_t method_id, const std::uint8_t* request,
                      std::uint32_t size, vector_t<std::uint8_t>& message)
{
    // Checked by subtraction, since kCallHeaderSize + size could wrap. Both callers build the
    // message inside CallGuarded, which turns the exception into a result code.
    if (size > vector_t<std::uint8_t>::kMaxSize - kCallHeaderSize)
        throw std::bad_alloc();
    message.resize(kCallHeaderSize + size);
    std::uint8_t* at = message.data();
    wire::StoreLe32(at, kCallMessage);
    wire::StoreLe64(at + 4, handle);
    // These offsets include the kind word, so they are 4 more than those the dispatcher reads:
    // method id at 4 + 8 = 12, length at 4 + 10 = 14.
    wire::StoreLe16(at + 12, method_id);
    wire::StoreLe32(at + 14, size);
    // A call without arguments may pass a null request, which memcpy must not be given even for 0
    // bytes.
    if (size != 0)
        std::memcpy(at + kCallHeaderSize, request, size);
}

// One asynchronous call of a channel: its completion facet receives the transport's outcome,
// which goes to the caller's callback once.
class ChannelAsyncCall : public RemoteAsyncCall,
                         public IAsyncCallCallback,
                         public ObjectRootEx<AllocatorStrategy> {
public:
    using Interfaces = InterfaceList<RemoteAsyncCall, IAsyncCallCallback>;
    using CreationPolicy = LocatorObjectFactory;

    // The record is a member of the call, so the pointer is valid only while the caller holds a
    // reference to the call.
    result_t GetCallRecord(RemoteCallRecord** out) override
    {
        if (!out)
            return eInvalidArg;
        *out = &record_;
        return sOk;
    }

    // The transport may report an outcome before or during the withdrawal; whichever reaches
    // Finish first is what the callback gets. The result is sOk either way.
    result_t Cancel() override
    {
        sender_->CancelCall(record_.callNumberLow, record_.callNumberHigh);
        Finish(eOperationCancelled, nullptr);
        return sOk;
    }

    // The completion facet's operation too.
    result_t OnCallCompleted(std::uint32_t, std::uint32_t, result_t result,
                             vector_t<std::uint8_t>* reply) override
    {
        return Finish(result, reply) ? sOk : eInvalidState;
    }

    // The transport is given this address in BeginCall; the values then appear in the record that
    // the callback receives.
    vector_t<Variant>* values() { return &record_.values; }
    IAsyncCallCallback* completion() { return this; }

protected:
    ChannelAsyncCall(IServiceLocator* locator, std::uint64_t call_number,
                     std::uintptr_t caller_word1, std::uintptr_t caller_word2,
                     IAsyncCallSender* sender, IRemoteCallCallback* callback, Handle64 handle,
                     std::uint16_t method_id)
        : ObjectRootEx(locator), record_{HandleLow(call_number), HandleHigh(call_number),
                                         caller_word1, caller_word2,
                                         vector_t<Variant>(GetAllocator())},
          sender_(sender), callback_(callback), handle_(handle), method_id_(method_id)
    {
    }
    // A call dropped without an outcome still reports eOperationCancelled to its callback. After a
    // finished call Finish does nothing more. The members are still alive while this body runs.
    ~ChannelAsyncCall() { Cancel(); }

private:
    // The caller's callback, once: false when the call had finished already.
    bool Finish(result_t result, const vector_t<std::uint8_t>* reply)
    {
        {
            // The flag is set under the lock but the callback runs after it is freed, so a slow
            // callback does not block another thread that cancels or completes the call.
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (completed_)
                return false;
            completed_ = true;
        }
        // Without a reply the callback gets a range with null ends, not a null range pointer.
        const ConstByteRange range =
            reply ? ConstByteRange{reply->data(), reply->data() + reply->size()}
                  : ConstByteRange{nullptr, nullptr};
        callback_->OnCallFinished(HandleLow(handle_), HandleHigh(handle_), method_id_, result,
                                  &range, &record_);
        return true;
    }

    RemoteCallRecord record_;
    // Counted, so that a call that outlives its channel can still withdraw itself.
    objptr_t<IAsyncCallSender> sender_;
    std::recursive_mutex mutex_;
    bool completed_ = false;
    objptr_t<IRemoteCallCallback> callback_;
    const Handle64 handle_;
    const std::uint16_t method_id_;
};

}  // namespace

// The dispatcher is stored without being counted here; Create adds the reference once construction
// has succeeded, and the destructor gives it back.
RemoteChannel::RemoteChannel(IServiceLocator* locator, RemoteCallDispatcher* dispatcher)
    : ObjectRootEx(locator), dispatcher_(dispatcher)
{
    IncrementModuleObjectCount();
}

RemoteChannel::~RemoteChannel()
{
    // The pointer is cleared before the release, because other holders may keep the dispatcher,
    // and later events must find no channel in it.
    dispatcher_->channel_.store(nullptr);
    dispatcher_->Release();
    DecrementModuleObjectCount();
}

result_t RemoteChannel::Create(IServiceLocator* locator, RemoteChannel** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    objptr_t<RemoteCallDispatcher> dispatcher;
    try {
        *dispatcher.Ref() = LocatorObjectFactory::New<RemoteCallDispatcher>(locator);
        // The block is allocated by hand because Release frees it by hand: the channel's count
        // lives in the dispatcher, so the usual object wrapper is not used.
        IAllocator* allocator = GetInterface<IAllocator>(locator);
        void* block = allocator->Alloc(static_cast<std::uint32_t>(sizeof(RemoteChannel)));
        allocator->Release();
        if (!block)
            throw std::bad_alloc();
        try {
            *out = new (block) RemoteChannel(locator, dispatcher.get());
        } catch (...) {
            // The block goes back through the allocator the constructor could not keep.
            IAllocator* owner = GetInterface<IAllocator>(locator);
            owner->Free(block);
            owner->Release();
            throw;
        }
    } catch (...) {
        return detail::TraceConstructionException(locator);
    }
    // Done only after the last step that can throw: a failed constructor runs no destructor, so an
    // earlier reference would never be returned.
    RemoteCallDispatcher* linked = dispatcher.get();
    linked->AddRef();
    // The pointer goes in before the count leaves 0, so LockChannel cannot obtain a reference and
    // then read null. The first reference belongs to the caller of Create.
    linked->channel_.store(*out);
    linked->channel_refs_.store(1);
    return sOk;
}

result_t RemoteChannel::CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept
{
    RemoteChannel* channel = nullptr;
    const result_t made = Create(locator, &channel);
    return Failed(made) ? made : detail::HandOut(channel, iid, out);
}

// Returns 0, and adds nothing, when the channel is already being destroyed.
std::uint32_t RemoteChannel::AddRef() { return dispatcher_->AddChannelReference(); }

std::uint32_t RemoteChannel::Release()
{
    const std::uint32_t count = dispatcher_->ReleaseChannelReference();
    if (count == 0) {
        // The destructor drops the channel's own hold on the allocator, so an extra reference
        // keeps the allocator alive until the block has been freed.
        IAllocator* allocator = GetAllocator();
        allocator->AddRef();
        void* block = this;
        this->~RemoteChannel();
        allocator->Free(block);
        allocator->Release();
    }
    return count;
}

result_t RemoteChannel::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    // Identity belongs to the stub registry: asking for IObject yields the registry's interface
    // and not the channel's. Before a transport is attached there is no registry, and the answer
    // is eNoInterface.
    if (iid == IObject::interface_id || iid == IStubRegistry::interface_id) {
        const objptr_t<StubRegistry> registry = TakeStubRegistry();
        return registry ? registry->QueryInterface(IStubRegistry::interface_id, out) : eNoInterface;
    }
    // The limits are offered only while a transport that supports them is attached, so the same
    // query can succeed before teardown and fail after it.
    if (iid == IRequestProcessorLimits::interface_id && !TakeLimits())
        return eNoInterface;
    return detail::QueryListedInterface<Interfaces>(this, iid, out, detail::OnMiss::kClearOut);
}

objptr_t<ITransportConnection> RemoteChannel::TakeTransport()
{
    std::lock_guard<std::mutex> lock(transport_mutex_);
    return call_transport_;
}

objptr_t<IAsyncCallSender> RemoteChannel::TakeSender()
{
    std::lock_guard<std::mutex> lock(transport_mutex_);
    return sender_;
}

result_t RemoteChannel::AttachTransport(ITransportConnection* transport,
                                        IChannelClosureObserver* observer)
{
    if (!transport)
        return eInvalidArg;
    {
        // Checked first: a second attach must not replace what the first one gave the
        // dispatcher.
        std::lock_guard<std::mutex> lock(transport_mutex_);
        // TearDown clears call_transport_ and Close clears closing_transport_, but stub_registry_
        // stays, which is what refuses a second attach for good.
        if (closing_transport_ || call_transport_ || stub_registry_)
            return eUnexpected;
    }
    objptr_t<HandleSource> numbers;
    try {
        *numbers.Ref() = LocatorObjectFactory::New<HandleSource>(GetServiceLocator());
    } catch (...) {
        return detail::TraceConstructionException(GetServiceLocator());
    }
    // Stub handles and call numbers start at 3.
    numbers->SetCounter(2);
    // The registry and the channel share this number source, so the numbers the channel draws for
    // its asynchronous calls come from the same sequence as the stub handles.
    objptr_t<StubRegistry> registry;
    const result_t made = StubRegistry::Create(GetServiceLocator(), numbers.get(), registry.Ref());
    if (Failed(made))
        return made;
    objptr_t<IAsyncCallSender> sender;
    // Both queries may fail without failing the attach. Without a sender SendReceiveAsync answers
    // eConnectionClosed, and without limits SetLimits and GetLimits answer eNotSupported.
    QueryInterfaceInto(transport, sender);
    objptr_t<IRequestProcessorLimits> limits;
    QueryInterfaceInto(transport, limits);

    std::lock_guard<std::mutex> lock(transport_mutex_);
    // Asked again because the lock was free while the objects were made, and another thread may
    // have attached meanwhile. The loser's objects are declared before the lock, so they are
    // released after it is freed.
    if (closing_transport_ || call_transport_ || stub_registry_)
        return eUnexpected;
    // The dispatcher gets its copy before the swap below empties the local pointer, and before
    // StartTransport can bring in a request.
    dispatcher_->stub_registry_ = registry;
    handle_source_.swap(numbers);
    stub_registry_.swap(registry);
    observer_ = observer;
    sender_.swap(sender);
    limits_.swap(limits);
    // The transport is held twice: TearDown empties one pointer to stop calls, and the other lets
    // Close still close the transport after a connection event has torn the channel down.
    closing_transport_ = transport;
    call_transport_ = transport;
    return sOk;
}

result_t RemoteChannel::StartTransport()
{
    const objptr_t<ITransportConnection> transport = TakeTransport();
    if (!transport)
        return eInvalidState;
    // Requests may arrive as soon as this runs, so the attach must be complete by then.
    return transport->Start(dispatcher_);
}

// For a caller without an observer. If the start fails the transport stays attached, and Close is
// still needed to let it go.
result_t RemoteChannel::Attach(ITransportConnection* transport)
{
    const result_t attached = AttachTransport(transport, nullptr);
    return Failed(attached) ? attached : StartTransport();
}

result_t RemoteChannel::SendReceive(std::uint32_t handle_low, std::uint32_t handle_high,
                                    std::uint16_t method_id, std::uint32_t request_size,
                                    const std::uint8_t* request, vector_t<std::uint8_t>* reply)
{
    if (!reply || (!request && request_size != 0))
        return eInvalidArg;
    const objptr_t<ITransportConnection> transport = TakeTransport();
    if (!transport)
        return eConnectionClosed;
    vector_t<std::uint8_t> message(GetAllocator());
    const result_t built = CallGuarded([&] {
        BuildCallMessage(MakeHandle(handle_low, handle_high), method_id, request, request_size,
                         message);
        return sOk;
    });
    if (Failed(built))
        return built;
    CallStatistics& statistics = dispatcher_->statistics();
    // Calls refused above, for bad arguments, a missing transport or a failed build, are not
    // counted; a call that fails in the transport counts as started and finished.
    statistics.Add(ConnectionStatistics::kOutgoingCallsStarted, 1);
    const std::uint64_t start = CallStatistics::Now();
    const result_t result = transport->SendReceive(message.data(), message.size(), reply);
    statistics.AddTimed(ConnectionStatistics::kOutgoingCallsFinished,
                        ConnectionStatistics::kOutgoingCallTime, start);
    return result;
}

result_t RemoteChannel::ReleaseRemoteStub(std::uint32_t handle_low, std::uint32_t handle_high,
                                          std::uint32_t count)
{
    const objptr_t<ITransportConnection> transport = TakeTransport();
    if (!transport)
        return eConnectionClosed;
    std::uint8_t message[kReleaseMessageSize];
    wire::StoreLe32(message, kReleaseMessage);
    // Low half first, both little-endian, which are the same 8 bytes as the single 64-bit handle
    // that HandleRelease loads. The fields fill 4 + 4 + 4 + 4 = 16 bytes.
    wire::StoreLe32(message + 4, handle_low);
    wire::StoreLe32(message + 8, handle_high);
    wire::StoreLe32(message + 12, count);
    vector_t<std::uint8_t> reply(GetAllocator());
    const result_t released = transport->SendReceive(message, sizeof(message), &reply);
    // Only eInvalidState leads to the second attempt; any other result, success included, is
    // final.
    if (released != eInvalidState)
        return released;
    // On the thread that receives for the connection no reply can be waited for: the release
    // goes without one.
    std::uint64_t call_number = 0;
    const result_t numbered = handle_source_->NextHandle(&call_number);
    if (Failed(numbered))
        return numbered;
    // The range points into this stack frame, so the transport must be done with these bytes when
    // BeginCall returns. With no completion given, only a failure to begin is reported.
    const ConstByteRange range{message, message + sizeof(message)};
    return transport->BeginCall(HandleLow(call_number), HandleHigh(call_number), &range, nullptr,
                                nullptr);
}

result_t RemoteChannel::GetRemoteServiceLocator(IServiceLocator** out)
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    vector_t<std::uint8_t> reply(GetAllocator());
    const result_t sent = SendReceive(HandleLow(kServiceHandle), HandleHigh(kServiceHandle),
                                      kGetServiceLocatorCall, 0, nullptr, &reply);
    // The size is checked before the loads below. A failure to send, even eConnectionClosed,
    // reaches the caller as eRemotingProtocolError; the real code is only traced.
    if (Failed(sent) || reply.size() < kSpecialReplySize) {
        ORX_TRACE(GetTracer(), kTraceError)
            << "SendReceive failed with err = " << sent << ", reply size = " << reply.size();
        return eRemotingProtocolError;
    }
    const auto result = static_cast<result_t>(wire::LoadLe32(reply.data()));
    const Handle64 handle = wire::LoadLe64(reply.data() + 4);
    // The peer's own failure is passed on: one that exports nothing replies eNotFound with a null
    // handle, and the caller gets eNotFound. Success with a null handle contradicts itself and
    // becomes a protocol error.
    if (Failed(result) || handle == kNullHandle) {
        ORX_TRACE(GetTracer(), kTraceDebug) << "Server failed to get its service locator";
        return Failed(result) ? result : eRemotingProtocolError;
    }
    // Not null here: the call above needed an attached transport, and the registry set by the
    // attach is kept through teardown.
    const objptr_t<StubRegistry> registry = TakeStubRegistry();
    return registry->GetProxy(HandleLow(handle), HandleHigh(handle), this,
                              IServiceLocator::interface_id, reinterpret_cast<void**>(out));
}

result_t RemoteChannel::SendReceiveAsync(std::uintptr_t caller_word1, std::uintptr_t caller_word2,
                                         std::uint32_t handle_low, std::uint32_t handle_high,
                                         std::uint16_t method_id, const ConstByteRange* request,
                                         IRemoteCallCallback* callback, RemoteAsyncCall** out)
{
    // Cleared before the first check, so a caller that passes out finds null after an early
    // failure.
    if (out)
        *out = nullptr;
    if (!request || request->end < request->begin || !callback)
        return eInvalidArg;
    const objptr_t<IAsyncCallSender> sender = TakeSender();
    if (!sender)
        return eConnectionClosed;
    std::uint64_t call_number = 0;
    const result_t numbered = handle_source_->NextHandle(&call_number);
    if (Failed(numbered))
        return numbered;
    vector_t<std::uint8_t> message(GetAllocator());
    Object<ChannelAsyncCall, LocatorObjectFactory>* call = nullptr;
    const Handle64 handle = MakeHandle(handle_low, handle_high);
    const result_t made = CallGuarded([&] {
        // The message is built before the call object exists. If it fails, no call is destroyed,
        // and the callback hears nothing about a call that never was.
        BuildCallMessage(handle, method_id, request->begin,
                         static_cast<std::uint32_t>(request->end - request->begin), message);
        call = LocatorObjectFactory::New<ChannelAsyncCall>(GetServiceLocator(), call_number,
                                                           caller_word1, caller_word2, sender.get(),
                                                           callback, handle, method_id);
        return sOk;
    });
    if (Failed(made))
        return made;
    // Takes over the reference the new call starts with. If neither the transport nor the caller
    // keeps one of its own, the call ends with this function and its destructor reports
    // eOperationCancelled.
    objptr_t<RemoteAsyncCall> held;
    *held.Ref() = call;
    // Comes before BeginCall, since an outcome may arrive on another thread before BeginCall
    // returns, and the callback must know the call by then.
    callback->OnCallSending(handle_low, handle_high, method_id, request, call);
    const ConstByteRange range{message.data(), message.data() + message.size()};
    const result_t begun = sender->BeginCall(HandleLow(call_number), HandleHigh(call_number),
                                             &range, call->values(), call->completion());
    // The call is handed out even when BeginCall failed, so the caller must release it whatever
    // the result.
    if (out) {
        call->AddRef();
        *out = call;
    }
    return begun;
}

result_t RemoteChannel::Close()
{
    objptr_t<ITransportConnection> closing;
    {
        std::lock_guard<std::mutex> lock(transport_mutex_);
        // The swap lets one caller through; later or concurrent ones find null and get
        // eConnectionClosed.
        closing.swap(closing_transport_);
    }
    if (!closing)
        return eConnectionClosed;
    // Teardown goes first so that the transport's counters are read and the observer is told while
    // the transport is still open. It returns at once if a connection event has done it already.
    TearDown();
    return closing->Close();
}

void RemoteChannel::TearDown()
{
    objptr_t<ITransportConnection> transport;
    objptr_t<IAsyncCallSender> sender;
    objptr_t<StubRegistry> registry;
    objptr_t<IChannelClosureObserver> observer;
    {
        std::lock_guard<std::mutex> lock(transport_mutex_);
        // Taking the transport is the gate: of Close and a connection event only the first to get
        // here continues, so the registry is closed and the observer called once.
        transport.swap(call_transport_);
        if (!transport)
            return;
        sender.swap(sender_);
        // Copied and not swapped, because the member must stay set to refuse another attach.
        registry = stub_registry_;
        observer = observer_;
    }
    ConnectionStatistics carried{};
    // Saved for GetStatistics, which can no longer ask the transport. A transport without
    // statistics leaves zeros here.
    if (Succeeded(ReadTransportCounters(transport.get(), &carried))) {
        std::lock_guard<std::mutex> lock(transport_mutex_);
        transport_counters_at_close_ = carried;
    }
    // Runs without transport_mutex_: that mutex is not recursive, so a callback into this channel
    // that takes it would deadlock.
    registry->Close(eConnectionClosed);
    if (observer)
        observer->OnChannelClosed(this);
}

result_t RemoteChannel::GetConnectionInfo(SerObjectPtr* record)
{
    const objptr_t<ITransportConnection> transport = TakeTransport();
    if (!transport)
        return eConnectionClosed;
    objptr_t<IConnectionInfoSource> source;
    // A transport that offers no connection information gives the query's failure, with the record
    // untouched.
    const result_t found = QueryInterfaceInto(transport.get(), source);
    return Failed(found) ? found : source->GetConnectionInfo(record);
}

result_t RemoteChannel::ReadTransportCounters(ITransportConnection* transport,
                                              ConnectionStatistics* out)
{
    objptr_t<IConnectionStatistics> source;
    // Statistics are optional for a transport: without them the result is sOk and out keeps what
    // it had.
    if (Failed(QueryInterfaceInto(transport, source)))
        return sOk;
    ConnectionStatistics carried{};
    const result_t reported = source->GetStatistics(&carried);
    if (Failed(reported))
        return reported;
    // Only the transport's three counters are copied, so the dispatcher's figures already in out
    // are not overwritten by the transport's values for them.
    for (const auto counter : kTransportCounters)
        out->counters[counter] = carried.counters[counter];
    return sOk;
}

result_t RemoteChannel::GetStatistics(ConnectionStatistics* out)
{
    if (!out)
        return eInvalidArg;
    // The dispatcher reports first and the transport's counters are laid over it; in the other
    // order the report could overwrite them.
    dispatcher_->statistics().Report(out);
    const objptr_t<ITransportConnection> transport = TakeTransport();
    if (transport)
        return ReadTransportCounters(transport.get(), out);
    // Torn down: the counters the transport had when it went.
    std::lock_guard<std::mutex> lock(transport_mutex_);
    for (const auto counter : kTransportCounters)
        out->counters[counter] = transport_counters_at_close_.counters[counter];
    return sOk;
}

objptr_t<StubRegistry> RemoteChannel::TakeStubRegistry()
{
    std::lock_guard<std::mutex> lock(transport_mutex_);
    return stub_registry_;
}

objptr_t<IRequestProcessorLimits> RemoteChannel::TakeLimits()
{
    std::lock_guard<std::mutex> lock(transport_mutex_);
    // TearDown leaves limits_ set, so the call transport decides whether it may still be used.
    return call_transport_ ? limits_ : objptr_t<IRequestProcessorLimits>();
}

result_t RemoteChannel::SetLimits(const ProcessorLimits* limits)
{
    const objptr_t<IRequestProcessorLimits> target = TakeLimits();
    // eNotSupported stands for a transport without limits as well as for a channel not attached or
    // torn down.
    return target ? target->SetLimits(limits) : eNotSupported;
}

result_t RemoteChannel::GetLimits(ProcessorLimits* out)
{
    const objptr_t<IRequestProcessorLimits> target = TakeLimits();
    return target ? target->GetLimits(out) : eNotSupported;
}

result_t RemoteChannel::SetExportedLocator(IServiceLocator* locator)
{
    // The dispatcher exists from creation, so the locator can be set before a transport is
    // attached, in time for the first request.
    dispatcher_->SetExportedLocator(locator);
    return sOk;
}

}  // namespace orx
