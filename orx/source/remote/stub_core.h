// How a stub takes a request apart, calls its target and builds the reply. Nothing here keeps
// state or takes a lock: a stub may serve several calls at once, each on its own stack.
#pragma once

#include <cstdint>

#include "abstracted_method.h"
#include "call_context.h"
#include "orx/vector_fwd.h"
#include "proxy_core.h"
#include "remote_stub.h"

namespace orx {

// The methods every stub answers beside its interface's own: QueryInterface (1000); any other
// id is eMethodNotFound.
result_t InvokeSpecialMethod(const RemoteStubBase& stub, const MethodDescriptor& descriptor,
                             const std::uint8_t* request, std::uint32_t request_size,
                             vector_t<std::uint8_t>* reply, CallContext* context,
                             IObject* target);

// One ordinary call: the request into `call`'s received record, the target called, the sent
// record into the reply. The target's own result code travels in the reply.
result_t InvokeAbstractedMethod(const RemoteStubBase& stub, const MethodDescriptor& descriptor,
                                AbstractedMethod& call, const std::uint8_t* request,
                                std::uint32_t request_size, vector_t<std::uint8_t>* reply,
                                CallContext* context, IObject* target);

// The Invoke of the stub of a service locator: GetInterface (1001), and the special methods.
result_t InvokeServiceLocatorStub(const RemoteStubBase& stub, std::uint16_t method_id,
                                  const std::uint8_t* request, std::uint32_t request_size,
                                  vector_t<std::uint8_t>* reply, CallContext* context);

}  // namespace orx
