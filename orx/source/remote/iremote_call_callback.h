#pragma once

#include <cstdint>

#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/variant.h"
#include "orx/vector.h"

namespace orx {

class RemoteAsyncCall;

// What a remote channel's asynchronous call carries for its caller.
struct RemoteCallRecord {
    std::uint32_t callNumberLow;
    std::uint32_t callNumberHigh;
    std::uintptr_t callerWord1;
    std::uintptr_t callerWord2;
    // Empty as the channel builds it.
    vector_t<Variant> values;
};

// The caller's side of IRemoteChannel::SendReceiveAsync.
class IRemoteCallCallback : public IObject {
public:
    // Before the request is sent.
    virtual result_t OnCallSending(std::uint32_t handle_low, std::uint32_t handle_high,
                                   std::uint16_t method_id, const ConstByteRange* request,
                                   RemoteAsyncCall* call) = 0;
    // Once: the reply (empty for a failure) or the failure.
    virtual result_t OnCallFinished(std::uint32_t handle_low, std::uint32_t handle_high,
                                    std::uint16_t method_id, result_t result,
                                    const ConstByteRange* reply, RemoteCallRecord* record) = 0;

protected:
    ~IRemoteCallCallback() = default;
};

}  // namespace orx
