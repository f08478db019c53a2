/*
 * Turns the bytes of a received request into a stub call, a service call or a stub release.
 * HandleRequest reads the kind word and passes the rest on, so the offsets used below it count
 * from after that word. A stub call borrows a reference to the channel for as long as the stub
 * runs, because the channel may be released on another thread meanwhile. The stub registry arrives
 * when the channel attaches a transport, and until then calls and releases are answered with
 * eNotInitialized.
 */
#include "remote_call_dispatcher.h"

#include "call_context.h"
#include "handle64.h"
#include "orx/iservice_locator.h"
#include "orx/reference_count.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "remote_channel.h"
#include "wire_words.h"

namespace orx {

namespace {

// Offsets in a call message after its kind word.
constexpr std::uint32_t kCallMethodOffset = 8;
// The header is packed: the 16-bit method id ends at 10, so the length that follows it is not
// aligned and has to be read bytewise.
constexpr std::uint32_t kCallLengthOffset = 10;
constexpr std::uint32_t kCallDataOffset = kCallHeaderSize - 4;
constexpr std::uint32_t kReleaseCountOffset = 8;

}  // namespace

// A count that has reached 0 stays there, so a channel already being destroyed cannot be revived;
// the empty result becomes 0.
std::uint32_t RemoteCallDispatcher::AddChannelReference()
{
    return AddReferenceUnlessZero(channel_refs_).value_or(0);
}

// fetch_sub gives the count before the decrement, hence the further - 1; the caller that gets 0
// destroys the channel.
std::uint32_t RemoteCallDispatcher::ReleaseChannelReference()
{
    return channel_refs_.fetch_sub(1) - 1;
}

// The reference is taken before the pointer is read: once the count is held above 0, the channel
// cannot be destroyed between the read and its use.
RemoteChannel* RemoteCallDispatcher::LockChannel()
{
    return AddChannelReference() != 0 ? channel_.load() : nullptr;
}

void RemoteCallDispatcher::SetExportedLocator(IServiceLocator* locator)
{
    // After the swap this holds the former locator and outlives the guard, so its release, which
    // may run a destructor, does not happen under the spin lock.
    objptr_t<IServiceLocator> replaced(locator);
    {
        SpinLockGuard guard(exported_lock_);
        exported_locator_.swap(replaced);
    }
}

result_t RemoteCallDispatcher::HandleRequest(IObject* connection, const void* data,
                                             std::uint32_t size, vector_t<std::uint8_t>* reply)
{
    if (!reply)
        return eInvalidArg;
    if (size < 4 || !data)
        return eRemotingInvalidMessage;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    switch (wire::LoadLe32(bytes)) {
    case kCallMessage: {
        statistics_.Add(ConnectionStatistics::kIncomingCallsStarted, 1);
        const std::uint64_t start = CallStatistics::Now();
        // A call that returns a failure is counted as finished and timed as well, which keeps the
        // started and finished counters in step.
        const result_t result = DispatchCall(connection, bytes + 4, size - 4, reply);
        statistics_.AddTimed(ConnectionStatistics::kIncomingCallsFinished,
                             ConnectionStatistics::kIncomingCallTime, start);
        return result;
    }
    case kReleaseMessage:
        return HandleRelease(bytes + 4, size - 4);
    default:
        return eRemotingProtocolError;
    }
}

result_t RemoteCallDispatcher::DispatchCall(IObject* connection, const std::uint8_t* message,
                                            std::uint32_t size, vector_t<std::uint8_t>* reply)
{
    // The size is compared first so that the unsigned subtraction cannot wrap. The length must
    // match exactly: a 23-byte message arrives here as 19 bytes, leaving 19 - 14 = 5, and the
    // length field must say 5.
    if (size < kCallDataOffset ||
        size - kCallDataOffset != wire::LoadLe32(message + kCallLengthOffset))
        return eRemotingInvalidMessage;
    const Handle64 handle = wire::LoadLe64(message);
    const std::uint16_t method_id = wire::LoadLe16(message + kCallMethodOffset);
    if (handle == kServiceHandle)
        return RunServiceCall(method_id, reply);
    if (!stub_registry_)
        return eNotInitialized;

    objptr_t<IStub> stub;
    const result_t found =
        stub_registry_->GetStub(HandleLow(handle), HandleHigh(handle), stub.Ref());
    if (Failed(found)) {
        ORX_TRACE(GetTracer(), kTraceDebug)
            << "No stub was found for the given handle: " << Decimal64(handle)
            << ", methodID: " << std::uint32_t{method_id};
        return found;
    }
    // No channel pointer gives eNotInitialized. A pointer whose count has already dropped to 0 is
    // a channel in the middle of its destruction, and gives eInvalidState below.
    if (!channel_.load())
        return eNotInitialized;
    RemoteChannel* channel = LockChannel();
    if (!channel)
        return eInvalidState;
    result_t result = eUnexpected;
    {
        // The inner scope ends the context, which refers to the channel, before the Release below
        // that may destroy the channel.
        CallContext context(static_cast<IRemoteChannel*>(channel), connection);
        result = stub->Invoke(method_id, message + kCallDataOffset, size - kCallDataOffset, reply,
                              &context);
    }
    channel->Release();
    return result;
}

result_t RemoteCallDispatcher::RunServiceCall(std::uint16_t call_id, vector_t<std::uint8_t>* reply)
{
    if (call_id != kGetServiceLocatorCall) {
        ORX_TRACE(GetTracer(), kTraceDebug)
            << "Unknown service call id = " << std::uint32_t{call_id};
        return eMethodNotFound;
    }
    if (!stub_registry_)
        return eNotInitialized;
    // A counted copy is taken under the lock, so that the registration runs without it and a
    // concurrent SetExportedLocator cannot free the locator.
    objptr_t<IServiceLocator> exported;
    {
        SpinLockGuard guard(exported_lock_);
        exported = exported_locator_;
    }
    // A peer reaches no service of this process until its owner chose what to export.
    if (!exported)
        return SetSpecialReply(reply, eNotFound, kNullHandle);
    Handle64 handle = kNullHandle;
    const result_t registered =
        stub_registry_->RegisterStub(IServiceLocator::interface_id, exported.get(), &handle);
    if (Failed(registered)) {
        ORX_TRACE(GetTracer(), kTraceDebug)
            << "RegisterStub failed for IServiceLocator with err = " << registered;
        return registered;
    }
    return SetSpecialReply(reply, registered, handle);
}

result_t RemoteCallDispatcher::HandleRelease(const std::uint8_t* message, std::uint32_t size)
{
    // Without the kind word 12 bytes are needed: 8 for the handle and 4 for the count. Unlike in a
    // call message, extra bytes are tolerated.
    if (size < kReleaseMessageSize - 4)
        return eRemotingInvalidMessage;
    if (!stub_registry_)
        return eNotInitialized;
    const Handle64 handle = wire::LoadLe64(message);
    const result_t released = stub_registry_->ReleaseStub(
        HandleLow(handle), HandleHigh(handle), wire::LoadLe32(message + kReleaseCountOffset));
    if (Failed(released)) {
        ORX_TRACE(GetTracer(), kTraceDebug)
            << "Failed to release a stub for the given handle: " << Decimal64(handle);
    }
    // A release that finds no stub is only traced; the peer still gets success.
    return sOk;
}

result_t RemoteCallDispatcher::OnConnectionEvent(result_t)
{
    if (!channel_.load())
        return eNotInitialized;
    RemoteChannel* channel = LockChannel();
    if (!channel)
        return eInvalidState;
    channel->TearDown();
    channel->Release();
    return sOk;
}

}  // namespace orx
