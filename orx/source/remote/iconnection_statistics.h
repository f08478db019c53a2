#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// The call counters of a connection or server, as reported: time counters in whole seconds.
struct ConnectionStatistics {
    enum Counter : std::uint32_t {
        kAge = 0,
        kRequestsQueued = 1,
        kRequestsDispatched = 2,
        kQueueTime = 3,
        kIncomingCallsStarted = 4,
        kIncomingCallsFinished = 5,
        kIncomingCallTime = 6,
        kOutgoingCallsStarted = 7,
        kOutgoingCallsFinished = 8,
        kOutgoingCallTime = 9,
        kCounterCount = 10,
    };

    std::uint64_t counters[kCounterCount];
};

class IConnectionStatistics : public IObject {
public:
    static constexpr iid_t interface_id = 0x3E048549;

    virtual result_t GetStatistics(ConnectionStatistics* out) = 0;

protected:
    ~IConnectionStatistics() = default;
};

}  // namespace orx
