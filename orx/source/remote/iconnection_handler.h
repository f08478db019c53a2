#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/vector_fwd.h"

namespace orx {

// What a transport connection calls for every request it receives, and for its events.
class IConnectionHandler : public IObject {
public:
    static constexpr iid_t interface_id = 0xFCA3C85E;

    // The connection closed.
    static constexpr result_t kConnectionClosedEvent = 1;

    // Serves one request (`data` null when `size` is 0); a failure goes back as an error reply.
    virtual result_t HandleRequest(IObject* connection, const void* data, std::uint32_t size,
                                   vector_t<std::uint8_t>* reply) = 0;
    // kConnectionClosedEvent, or eUnspecifiedError when a reply could not be sent.
    virtual result_t OnConnectionEvent(result_t event) = 0;

protected:
    ~IConnectionHandler() = default;
};

}  // namespace orx
