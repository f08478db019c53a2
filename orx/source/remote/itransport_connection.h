#pragma once

#include <cstdint>

#include "iasync_call_callback.h"
#include "iconnection_handler.h"
#include "iconnection_statistics.h"
#include "orx/byte_range.h"
#include "orx/iobject.h"
#include "orx/ser_object_ptr.h"
#include "orx/variant.h"
#include "orx/vector_fwd.h"
#include "request_processor.h"

namespace orx {

// A message connection between two remoting peers over one byte stream: numbered requests and
// their replies, in frames.
class ITransportConnection : public IObject {
public:
    static constexpr iid_t interface_id = 0xA827FFFB;

    // Received requests go to `handler` from now on.
    virtual result_t Start(IConnectionHandler* handler) = 0;
    // Sends one request and waits for its reply (into `reply`), an error reply, the closure
    // or the call time-out. eInvalidState, with nothing sent, on the thread that receives for
    // the connection: no reply could reach a wait there.
    virtual result_t SendReceive(const void* request, std::uint32_t size,
                                 vector_t<std::uint8_t>* reply) = 0;
    // Ends the pending calls and stops the request processor, which waits for the requests it
    // runs, also when the peer closed the connection first; eConnectionClosed when closed
    // already.
    virtual result_t Close() = 0;
    // As IAsyncCallSender.
    virtual result_t BeginCall(std::uint32_t call_number_low, std::uint32_t call_number_high,
                               const ConstByteRange* request, vector_t<Variant>* call_values,
                               IAsyncCallCallback* callback) = 0;
    virtual result_t CancelCall(std::uint32_t call_number_low, std::uint32_t call_number_high) = 0;
    // The stream's connection record.
    virtual result_t GetConnectionInfo(SerObjectPtr* record) = 0;
    virtual result_t GetStatistics(ConnectionStatistics* out) = 0;
    virtual result_t GetProcessorLimits(ProcessorLimits* out) = 0;
    virtual result_t SetProcessorLimits(const ProcessorLimits* limits) = 0;

protected:
    ~ITransportConnection() = default;
};

}  // namespace orx
