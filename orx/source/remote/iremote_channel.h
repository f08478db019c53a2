// The object that proxies call through: it frames calls and release notices into requests of
// the connection's transport.
#pragma once

#include <cstdint>

#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/vector_fwd.h"

namespace orx {

class IRemoteCallCallback;
class IServiceLocator;
class ITransportConnection;
class RemoteAsyncCall;

class IRemoteChannel : public IObject {
public:
    static constexpr iid_t interface_id = 0xCB53CC21;

    // Attaches the transport (with no closure observer) and starts it.
    virtual result_t Attach(ITransportConnection* transport) = 0;
    // A proxy of the peer's exported service locator.
    virtual result_t GetRemoteServiceLocator(IServiceLocator** out) = 0;
    // One call of method `method_id` on the peer's handle {handle_low, handle_high}; waits for
    // its reply.
    virtual result_t SendReceive(std::uint32_t handle_low, std::uint32_t handle_high,
                                 std::uint16_t method_id, std::uint32_t request_size,
                                 const std::uint8_t* request, vector_t<std::uint8_t>* reply) = 0;
    // Gives `count` references to the peer's stub of the handle back.
    virtual result_t ReleaseRemoteStub(std::uint32_t handle_low, std::uint32_t handle_high,
                                       std::uint32_t count) = 0;
    virtual result_t Close() = 0;
    // One call whose reply goes to `callback`.
    virtual result_t SendReceiveAsync(std::uintptr_t caller_word1, std::uintptr_t caller_word2,
                                      std::uint32_t handle_low, std::uint32_t handle_high,
                                      std::uint16_t method_id, const ConstByteRange* request,
                                      IRemoteCallCallback* callback, RemoteAsyncCall** out) = 0;

protected:
    ~IRemoteChannel() = default;
};

}  // namespace orx
