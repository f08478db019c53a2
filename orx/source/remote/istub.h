// The stub of one exported interface pointer: it turns a request into a call on the real object.
#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/vector_fwd.h"

namespace orx {

class CallContext;

class IStub : public IObject {
public:
    static constexpr iid_t interface_id = 0x7B28A942;

    // Calls method `method_id` of the target with the request bytes and fills `reply`.
    virtual result_t Invoke(std::uint16_t method_id, const std::uint8_t* request,
                            std::uint32_t request_size, vector_t<std::uint8_t>* reply,
                            CallContext* context) = 0;
    // The connection withdraws the stub (it closes, or the peer released it).
    virtual result_t Detach() = 0;
    // Runs the destructor and returns the stub's memory block, for its own Release only.
    virtual void* Destroy() = 0;

protected:
    ~IStub() = default;
};

}  // namespace orx
