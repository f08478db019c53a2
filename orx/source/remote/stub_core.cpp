/*
 * Serves incoming calls on behalf of a stub: it reads the request bytes, calls the target and
 * writes the reply bytes. InvokeAbstractedMethod handles ordinary methods through an
 * AbstractedMethod record, while InvokeServiceLocatorStub answers GetInterface itself and passes
 * other ids on to InvokeSpecialMethod, which answers QueryInterface. Both of these register the
 * object they obtained in the stub registry of the call's context and send its handle back. The
 * returned code tells how the handling of the call went, and the reply carries what the remote
 * caller is to see.
 */
#include "stub_core.h"

#include <cstring>

#include "iremote_channel.h"
#include "istub_registry.h"
#include "orx/exception_mapping.h"
#include "orx/iservice_locator.h"
#include "orx/query_interface_cast.h"
#include "orx/trace_message.h"
#include "orx/vector.h"
#include "special_reply.h"
#include "wire_words.h"

namespace orx {

namespace {

// The interface `iid` of the call's context, held for the call.
template <class Interface>
result_t FromContext(CallContext* context, objptr_t<Interface>& out)
{
    // QueryInterface returns a counted reference; storing it through Ref() hands that count to
    // `out`, which releases it when the call ends.
    void* found = nullptr;
    const result_t result = context->QueryInterface(Interface::interface_id, &found);
    if (Failed(result))
        return result;
    // A success without a pointer is turned into a failure, so callers need no null check of their
    // own.
    if (!found)
        return eNoInterface;
    *out.Ref() = static_cast<Interface*>(found);
    return sOk;
}

void TraceRequestTooShort(ITracer* tracer, std::uint32_t size,
                          const MethodDescriptor& descriptor)
{
    ORX_TRACE(tracer, kTraceDebug)
        << "ORX remoting, InvokeSpecialMethod: invalid size of request data = " << size
        << ". methodId = " << std::uint32_t{descriptor.methodId}
        << ", interface = " << descriptor.interfaceId;
}

// eInvalidSize unless the received arguments take exactly the request's bytes: the reader
// leaves arguments that a request cut short lacks at 0, and ignores bytes beyond them.
result_t CheckExactFill(IBinarySerializer* serializer, const void* received,
                        const MetaInfo* type, std::uint32_t request_size)
{
    // The size comes from a second interface of the serializer; one that lacks it makes the check,
    // and with it the call, fail.
    objptr_t<IBinarySerializer2> sizes;
    const result_t found = QueryInterfaceInto(serializer, sizes);
    if (Failed(found))
        return found;
    const ObjectDescriptorPair arguments{received, type};
    const std::uint32_t flags = 0;
    std::uint32_t size = 0;
    // Measures what the received record would take if it were written again. If that is 12 bytes,
    // a request of 8 was cut short and one of 16 has bytes left over; both give eInvalidSize.
    const result_t measured = sizes->GetSerializedSize(&arguments, &flags, &size, nullptr);
    if (Failed(measured))
        return measured;
    return size == request_size ? sOk : eInvalidSize;
}

}  // namespace

result_t InvokeSpecialMethod(const RemoteStubBase& stub, const MethodDescriptor& descriptor,
                             const std::uint8_t* request, std::uint32_t request_size,
                             vector_t<std::uint8_t>* reply, CallContext* context,
                             IObject* target)
{
    if (!context || !reply)
        return eInvalidArg;
    ITracer* tracer = stub.tracer();
    // Checked before the reply is touched, so an unknown id leaves the reply as it came in.
    if (descriptor.methodId != kQueryInterfaceMethodId) {
        ORX_TRACE(tracer, kTraceDebug)
            << "ORX remoting, InvokeSpecialMethod: Unknown method id"
            << ". methodId = " << std::uint32_t{descriptor.methodId}
            << ", interface = " << descriptor.interfaceId;
        return eMethodNotFound;
    }
    // A valid failure reply is in place before the request is looked at, so the returns below need
    // not build one. It also makes the room that the three stores at the end write into.
    if (Failed(SetSpecialReply(reply, eRemotingProtocolError, kNullHandle)))
        return eOutOfMemory;
    // The request is one interface id of 4 bytes. Longer requests are accepted and the rest is
    // ignored.
    if (request_size < 4 || !request) {
        TraceRequestTooShort(tracer, request_size, descriptor);
        return eRemotingProtocolError;
    }
    // Little-endian on the wire whatever the host: the bytes 78 56 34 12 give 0x12345678.
    const iid_t queried = wire::LoadLe32(request);
    objptr_t<IStubRegistry> registry;
    objptr_t<IRemoteChannel> channel;
    // The channel is looked up only if the registry was found, and a context that lacks either
    // ends the call before the target is asked.
    result_t result = FromContext(context, registry);
    if (Succeeded(result))
        result = FromContext(context, channel);
    if (Failed(result))
        return result;
    objptr_t<IObject> facet;
    void* found = nullptr;
    result = target->QueryInterface(queried, &found);
    if (Succeeded(result) && !found)
        result = eNoInterface;
    // The code goes back as the return value; the reply keeps the protocol error and null handle
    // set at the start.
    if (Failed(result)) {
        ORX_TRACE(tracer, kTraceDebug)
            << "ORX remoting, InvokeSpecialMethod: QueryInterface(" << queried
            << ") failed with errCode = " << result
            << ". methodId = " << std::uint32_t{descriptor.methodId}
            << ", interface = " << descriptor.interfaceId;
        return result;
    }
    *facet.Ref() = static_cast<IObject*>(found);
    // RegisterStub gives the same handle again for an object and interface that are already
    // exported and raises the count, so each successful query adds one reference for the peer to
    // release.
    Handle64 handle = kNullHandle;
    result = registry->RegisterStub(queried, facet.get(), &handle);
    if (Failed(result)) {
        ORX_TRACE(tracer, kTraceDebug)
            << "ORX remoting, InvokeSpecialMethod: Cannot create stub handle for the requested "
               "interface "
            << queried << ", errCode = " << result
            << ". methodId = " << std::uint32_t{descriptor.methodId}
            << ", interface = " << descriptor.interfaceId;
        return result;
    }
    // Overwrites the prepared failure in place: result code in bytes 0 to 3, low half of the
    // handle in 4 to 7, high half in 8 to 11.
    wire::StoreLe32(reply->data(), static_cast<std::uint32_t>(result));
    wire::StoreLe32(reply->data() + 4, HandleLow(handle));
    wire::StoreLe32(reply->data() + 8, HandleHigh(handle));
    return sOk;
}

// Failures up to the target's call, a throw included, give eRemotingProtocolError. Those after it
// give eRemotingReplyError, which means that the target has already run and its effects stand.
result_t InvokeAbstractedMethod(const RemoteStubBase& stub, const MethodDescriptor& descriptor,
                                AbstractedMethod& call, const std::uint8_t* request,
                                std::uint32_t request_size, vector_t<std::uint8_t>* reply,
                                CallContext* context, IObject* target)
{
    if (!context || !reply)
        return eRemotingProtocolError;
    objptr_t<IStubRegistry> registry;
    objptr_t<IRemoteChannel> channel;
    if (Failed(FromContext(context, registry)) || Failed(FromContext(context, channel)))
        return eRemotingProtocolError;
    // From here a failure before the final copy leaves the reply empty, not holding bytes of an
    // earlier use.
    reply->clear();
    ITracer* tracer = stub.tracer();
    const auto trace = [&](const char* opening, result_t code, const char* separator) {
        ORX_TRACE(tracer, kTraceDebug)
            << opening << code << separator << "methodId = " << std::uint32_t{descriptor.methodId}
            << ", interface = " << descriptor.interfaceId;
    };
    void* received = call.ReceivedData();
    // A null request is refused even with a size of 0, so a method without arguments still needs a
    // non-null pointer.
    result_t result =
        request ? stub.serializer()->Deserialize(request, request_size, &received,
                                                 call.ReceivedType())
                : eInvalidArg;
    // Has to come before DemarshalReceived and the call, so that a request of the wrong length is
    // turned away before its arguments are acted on.
    if (Succeeded(result))
        result = CheckExactFill(stub.serializer(), received, call.ReceivedType(), request_size);
    if (Failed(result)) {
        trace("ORX remoting, InvokeAbstractedMethod: Failed to deserialize input arguments, "
              "errCode = ",
              result, ". ");
        return eRemotingProtocolError;
    }
    // Holds plain pointers; the two objptr_t above keep the channel and registry alive through
    // both marshalling steps.
    const MarshallingContext marshalling{channel.get(), registry.get()};
    result = call.DemarshalReceived(marshalling);
    if (Failed(result)) {
        trace("ORX remoting, InvokeAbstractedMethod: Failed to demarshal input arguments, "
              "errCode = ",
              result, ". ");
        return eRemotingProtocolError;
    }
    // The catch keeps an exception of the target from unwinding into the code that dispatches
    // calls.
    try {
        call.CallTarget(target);
    } catch (...) {
        // Nothing of the exception but this code reaches the caller.
        ORX_TRACE(tracer, kTraceDebug)
            << "ORX remoting, InvokeAbstractedMethod: Invoked method has thrown an exception"
            << ". methodId = " << std::uint32_t{descriptor.methodId}
            << ", interface = " << descriptor.interfaceId;
        return eRemotingProtocolError;
    }
    result = call.MarshalSent(marshalling);
    if (Failed(result)) {
        trace("ORX remoting, InvokeAbstractedMethod: Failed to marshal output arguments, "
              "errCode = ",
              result, ", ");
        return eRemotingReplyError;
    }
    // The serializer takes the buffer from this allocator, so it must go back to the same one.
    IAllocator* allocator = stub.allocator();
    void* buffer = nullptr;
    std::uint32_t size = 0;
    result = stub.serializer()->Serialize(call.SentData(), call.SentType(), allocator, &buffer,
                                          &size);
    if (Failed(result)) {
        // A serializer that fails midway may already have allocated, so the buffer is freed on
        // this path too.
        if (buffer)
            allocator->Free(buffer);
        trace("ORX remoting, InvokeAbstractedMethod: Failed to serialize output arguments, "
              "errCode = ",
              result, ". ");
        return eRemotingReplyError;
    }
    // resize can throw for want of memory. The guard turns that into a code, so the Free below
    // still runs.
    const result_t copied = CallGuarded([&] {
        reply->resize(size);
        if (size)
            std::memcpy(reply->data(), buffer, size);
        return sOk;
    });
    allocator->Free(buffer);
    // A success hands on the serializer's own code.
    return Failed(copied) ? eRemotingReplyError : result;
}

result_t InvokeServiceLocatorStub(const RemoteStubBase& stub, std::uint16_t method_id,
                                  const std::uint8_t* request, std::uint32_t request_size,
                                  vector_t<std::uint8_t>* reply, CallContext* context)
{
    // Built by hand because the locator's methods are dispatched by id here; the special methods
    // use it in their traces.
    const MethodDescriptor descriptor{IServiceLocator::interface_id, method_id};
    if (method_id != kGetInterfaceMethodId)
        return InvokeSpecialMethod(stub, descriptor, request, request_size, reply, context,
                                   stub.target());
    if (!context || !reply)
        return eInvalidArg;
    objptr_t<IStubRegistry> registry;
    result_t result = FromContext(context, registry);
    if (Failed(result))
        return result;
    // Two words of 4 bytes: the service id, then the reserved value passed on to GetInterface.
    // This check comes before a reply is built, so a short request leaves the reply unchanged.
    if (request_size < 8 || !request) {
        TraceRequestTooShort(stub.tracer(), request_size, descriptor);
        return eRemotingProtocolError;
    }
    const iid_t service_id = wire::LoadLe32(request);
    const std::uint32_t reserved = wire::LoadLe32(request + 4);
    // A static cast without a check: this function may be used only for stubs whose target is an
    // IServiceLocator.
    auto* locator = static_cast<IServiceLocator*>(stub.target());
    objptr_t<IObject> service;
    void* found = nullptr;
    result = locator->GetInterface(service_id, reserved, &found);
    // Taken over before the result is examined, so a pointer that came with another code than sOk
    // is still released.
    if (found)
        *service.Ref() = static_cast<IObject*>(found);
    // The locator's refusal is an answer, not a failed call: its code travels in the reply with a
    // null handle and the function returns sOk. Success codes other than sOk take this path too.
    if (result != sOk)
        return Failed(SetSpecialReply(reply, result, kNullHandle)) ? eOutOfMemory : sOk;
    Handle64 handle = kNullHandle;
    result = registry->RegisterStub(service_id, service.get(), &handle);
    service.reset();
    if (Failed(result)) {
        ORX_TRACE(stub.tracer(), kTraceWarning)
            << "Failed to register stub, res = " << result << ", iid = " << service_id;
        return result;
    }
    return Failed(SetSpecialReply(reply, sOk, handle)) ? eOutOfMemory : sOk;
}

}  // namespace orx
