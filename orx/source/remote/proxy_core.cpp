/*
 * Turns a method call on a local proxy into a request to the peer, and the answer into results or
 * a new proxy. SyncMethodProxy handles ordinary methods: marshal, serialize, send, deserialize,
 * demarshal, each step reached only when the one before succeeded. InternalQueryInterface and
 * GetInterface go through SendSpecial instead and read back a fixed record of a result and a
 * handle. Init fills the fields before any call; the calls are const and keep request and reply in
 * locals.
 */
#include "proxy_core.h"

#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "orx/vector.h"
#include "wire_words.h"

namespace orx {

namespace {

constexpr const char* kCannotMarshal =
    "ORX remoting, SyncMethodProxy: Cannot marshal input arguments. errCode = ";
constexpr const char* kCannotSerialize =
    "ORX remoting, SyncMethodProxy: Serialization of input arguments failed, errCode = ";
constexpr const char* kSendReceiveFailed =
    "ORX remoting, SyncMethodProxy: SendReceive failed, errCode = ";
constexpr const char* kCannotDeserialize =
    "ORX remoting, SyncMethodProxy: Failed to deserialize output arguments, errCode = ";
constexpr const char* kCannotDemarshal =
    "ORX remoting, SyncMethodProxy: Failed to demarshal output arguments, errCode = ";

// A failure of the transport or of the peer as the proxy's caller sees it.
result_t CallFailure(result_t code) { return IsRemotingCode(code) ? code : eRemotingProtocolError; }

// The special reply record; its size was checked.
struct SpecialReply {
    result_t result;
    std::uint32_t handleLow;
    std::uint32_t handleHigh;
};

// Reads three little-endian words at offsets 0, 4 and 8, so the reply must hold at least 12 bytes.
// The bytes 00 00 00 00, 05 00 00 00, 01 00 00 00 give result 0, handleLow 5 and handleHigh 1.
SpecialReply ReadSpecialReply(const vector_t<std::uint8_t>& reply)
{
    return {static_cast<result_t>(wire::LoadLe32(reply.data())), wire::LoadLe32(reply.data() + 4),
            wire::LoadLe32(reply.data() + 8)};
}

// Frees the request buffer on every path.
class RequestBuffer {
public:
    // The allocator is borrowed, so the buffer must not outlive the proxy's reference to it.
    explicit RequestBuffer(IAllocator* allocator) : allocator_(allocator) {}
    RequestBuffer(const RequestBuffer&) = delete;
    RequestBuffer& operator=(const RequestBuffer&) = delete;
    ~RequestBuffer() { Free(); }

    // Clearing the pointer makes a second call do nothing, so the destructor may follow an
    // explicit Free. A null `data` means that nothing was allocated.
    void Free()
    {
        if (data)
            allocator_->Free(data);
        data = nullptr;
    }

    void* data = nullptr;
    std::uint32_t size = 0;

private:
    IAllocator* allocator_;
};

}  // namespace

result_t ProxyCore::Init(const ProxyMakeContext& context)
{
    objptr_t<IStubRegistry> registry;
    void* found = nullptr;
    const result_t result =
        context.channel->QueryInterface(IStubRegistry::interface_id, &found);
    if (Failed(result))
        return result;
    *registry.Ref() = static_cast<IStubRegistry*>(found);
    // The fields are assigned only after the registry was obtained, so a failed Init leaves them
    // as they were.
    channel_ = context.channel;
    stub_registry_.swap(registry);
    serializer_ = context.serializer;
    allocator_ = context.allocator;
    tracer_ = context.tracer;
    handle_low_ = context.handleLow;
    handle_high_ = context.handleHigh;
    return sOk;
}

result_t ProxyCore::FinalRelease() const
{
    return stub_registry_->ReleaseProxy(handle_low_, handle_high_, channel_.get());
}

result_t ProxyCore::SyncMethodProxy(const MethodDescriptor& descriptor,
                                    AbstractedMethod& call) const
{
    // Shared by the failures that have a code to report; the empty reply has none and writes its
    // own line.
    const auto trace = [&](const char* opening, result_t code) {
        ORX_TRACE(tracer_.get(), kTraceDebug)
            << opening << code << ". methodId = " << std::uint32_t{descriptor.methodId}
            << ", interface = " << descriptor.interfaceId << ", handle = " << Decimal64(handle());
    };
    const MarshallingContext marshalling{channel_.get(), stub_registry_.get()};
    result_t result = call.MarshalSent(marshalling);
    if (Failed(result)) {
        trace(kCannotMarshal, result);
        return eRemotingProtocolError;
    }
    vector_t<std::uint8_t> reply;
    {
        // The inner scope ends the buffer's life right after the send, so its memory is returned
        // before the reply is unpacked. The early return for a failed Serialize runs the
        // destructor too, which frees a block that was allocated before the failure.
        RequestBuffer request(allocator_.get());
        result = serializer_->Serialize(call.SentData(), call.SentType(), allocator_.get(),
                                        &request.data, &request.size);
        if (Failed(result)) {
            trace(kCannotSerialize, result);
            return eRemotingProtocolError;
        }
        result = channel_->SendReceive(handle_low_, handle_high_, descriptor.methodId,
                                       request.size, static_cast<std::uint8_t*>(request.data),
                                       &reply);
    }
    if (Failed(result)) {
        trace(kSendReceiveFailed, result);
        // Remoting codes pass unchanged and other failures become eRemotingProtocolError, so a raw
        // transport code is not taken for a result of the remote method.
        return CallFailure(result);
    }
    // A successful send does not promise content, and deserializing is not tried on zero bytes.
    if (reply.empty()) {
        ORX_TRACE(tracer_.get(), kTraceDebug)
            << "ORX remoting, SyncMethodProxy: Illegal reply size = 0"
            << ". methodId = " << std::uint32_t{descriptor.methodId}
            << ", interface = " << descriptor.interfaceId << ", handle = " << Decimal64(handle());
        return eRemotingReplyError;
    }
    // The deserializer takes the address of a pointer, which here already names the record owned
    // by `call`. The local is not read afterwards, so the values must land in that record for
    // DemarshalReceived to find them.
    void* received = call.ReceivedData();
    result = serializer_->Deserialize(reply.data(), static_cast<std::uint32_t>(reply.size()),
                                      &received, call.ReceivedType());
    if (Failed(result)) {
        trace(kCannotDeserialize, result);
        return eRemotingReplyError;
    }
    // Works on the record just filled, so it has to follow Deserialize. By now the remote method
    // may have run: eRemotingReplyError does not mean that the call had no effect, and repeating
    // it may run the method twice.
    result = call.DemarshalReceived(marshalling);
    if (Failed(result)) {
        trace(kCannotDemarshal, result);
        return eRemotingReplyError;
    }
    return sOk;
}

result_t ProxyCore::InternalQueryInterface(iid_t iid, void** out) const
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    const std::uint32_t request = iid;
    vector_t<std::uint8_t> reply;
    const result_t sent = SendSpecial(kQueryInterfaceMethodId, &request, 1, reply);
    if (Failed(sent)) {
        ORX_TRACE(tracer_.get(), kTraceDebug)
            << "ORX remoting, InternalQueryInterface: Cannot send a request to remote party, "
               "errCode = "
            << sent << ", handle = " << Decimal64(handle()) << ", queried interface = " << iid;
        return CallFailure(sent);
    }
    // Only a shorter reply is refused; bytes after the record are ignored.
    if (reply.size() < kSpecialReplySize) {
        ORX_TRACE(tracer_.get(), kTraceDebug)
            << "ORX remoting, InternalQueryInterface: QueryInterface reply is too short: "
            << static_cast<std::uint32_t>(reply.size()) << " of " << kSpecialReplySize
            << " expected bytes." << ", handle = " << Decimal64(handle())
            << ", queried interface = " << iid;
        return eRemotingReplyError;
    }
    const SpecialReply answer = ReadSpecialReply(reply);
    // A missing interface is an ordinary answer and returns without a trace line, while other
    // remote failures are traced below.
    if (answer.result == eNotFound)
        return eNotFound;
    if (Failed(answer.result)) {
        ORX_TRACE(tracer_.get(), kTraceDebug)
            << "ORX remoting, InternalQueryInterface: QueryInterface failed on remote side, "
               "errCode = "
            << answer.result << ", handle = " << Decimal64(handle())
            << ", queried interface = " << iid;
        return answer.result;
    }
    // The new proxy is made for the handle in the answer, not for this proxy's own handle; the two
    // may differ.
    const result_t made = stub_registry_->GetProxy(answer.handleLow, answer.handleHigh,
                                                   channel_.get(), iid, out);
    if (Failed(made)) {
        ORX_TRACE(tracer_.get(), kTraceDebug)
            << "ORX remoting, InternalQueryInterface: Cannot create a proxy for a queried "
               "interface, errCode = "
            << made << ", handle = " << Decimal64(handle()) << ", queried interface = " << iid
            << ", facet handle = " << Decimal64(MakeHandle(answer.handleLow, answer.handleHigh));
        return eRemotingReplyError;
    }
    return sOk;
}

result_t ProxyCore::GetInterface(iid_t service_id, std::uint32_t reserved, void** out) const
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    const std::uint32_t request[2] = {service_id, reserved};
    vector_t<std::uint8_t> reply;
    const result_t sent = SendSpecial(kGetInterfaceMethodId, request, 2, reply);
    if (Failed(sent))
        return CallFailure(sent);
    if (reply.size() < kSpecialReplySize) {
        ORX_TRACE(tracer_.get(), kTraceWarning)
            << "ORX remoting: GetInterface reply is too short. Received "
            << static_cast<std::uint32_t>(reply.size()) << " bytes of " << kSpecialReplySize
            << "expected.";
        return eRemotingReplyError;
    }
    const SpecialReply answer = ReadSpecialReply(reply);
    if (Failed(answer.result))
        return answer.result;
    if (!channel_)
        return eRemotingReplyError;
    objptr_t<IStubRegistry> registry;
    void* found = nullptr;
    result_t made = channel_->QueryInterface(IStubRegistry::interface_id, &found);
    if (Succeeded(made)) {
        *registry.Ref() = static_cast<IStubRegistry*>(found);
        made = registry->GetProxy(answer.handleLow, answer.handleHigh, channel_.get(), service_id,
                                  out);
        if (Failed(made)) {
            ORX_TRACE(tracer_.get(), kTraceWarning)
                << "ORX remoting: GetInterface method of a remote service locator cannot create a "
                   "proxy object for the requested interface. iid = "
                << service_id << ", handle = "
                << Decimal64(MakeHandle(answer.handleLow, answer.handleHigh));
        }
    }
    // Reached by either failure: the channel gave no registry, or the registry gave no proxy. In
    // both cases no proxy exists that could release the peer's handle later.
    if (Failed(made)) {
        // The peer counted a reference for the handle it sent: it goes back at once.
        channel_->ReleaseRemoteStub(answer.handleLow, answer.handleHigh, 1);
        return eRemotingReplyError;
    }
    // The peer's code is returned rather than sOk, so a different success code also reaches the
    // caller.
    return answer.result;
}

result_t ProxyCore::SendSpecial(std::uint16_t method_id, const std::uint32_t* words,
                                std::uint32_t count, vector_t<std::uint8_t>& reply) const
{
    // Room for two words, the larger of the two requests sent here, so `count` must not exceed 2.
    // For words {7, 0} the loop writes 07 00 00 00 00 00 00 00 and 8 bytes are sent; a single word
    // sends 4.
    std::uint8_t request[8];
    for (std::uint32_t i = 0; i < count; ++i)
        wire::StoreLe32(request + 4 * i, words[i]);
    return channel_->SendReceive(handle_low_, handle_high_, method_id, 4 * count, request,
                                 &reply);
}

}  // namespace orx
