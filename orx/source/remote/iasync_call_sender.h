#pragma once

#include <cstdint>

#include "iasync_call_callback.h"
#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/variant.h"
#include "orx/vector_fwd.h"

namespace orx {

// The asynchronous side of a transport connection: requests whose reply goes to a callback.
class IAsyncCallSender : public IObject {
public:
    static constexpr iid_t interface_id = 0x729066C7;

    // Sends `request` as call `call_number`, chosen by the caller; the outcome goes to
    // `callback` on a request-processor thread. Without a callback nothing is kept (the reply
    // is dropped). `call_values` is the caller's and is not read.
    virtual result_t BeginCall(std::uint32_t call_number_low, std::uint32_t call_number_high,
                               const ConstByteRange* request, vector_t<Variant>* call_values,
                               IAsyncCallCallback* callback) = 0;
    // Completes a pending call with eOperationCancelled; eRemotingProtocolError when none is.
    virtual result_t CancelCall(std::uint32_t call_number_low, std::uint32_t call_number_high) = 0;

protected:
    ~IAsyncCallSender() = default;
};

}  // namespace orx
