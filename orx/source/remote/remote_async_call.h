// One asynchronous call of a remote channel, as its caller holds it.
#pragma once

#include <cstdint>

#include "iremote_call_callback.h"
#include "orx/byte_range.h"
#include "orx/iobject.h"

namespace orx {

class RemoteAsyncCall : public IObject {
public:
    static constexpr iid_t interface_id = 0xBBB4C241;

    // The call's record in *out; 0.
    virtual result_t GetCallRecord(RemoteCallRecord** out) = 0;
    // Withdraws the call from its transport; a call not finished yet finishes with
    // eOperationCancelled.
    virtual result_t Cancel() = 0;
    // The transport's outcome; eInvalidState when the call has finished already.
    virtual result_t OnCallCompleted(std::uint32_t call_number_low, std::uint32_t call_number_high,
                                     result_t result, vector_t<std::uint8_t>* reply) = 0;

protected:
    ~RemoteAsyncCall() = default;
};

}  // namespace orx
