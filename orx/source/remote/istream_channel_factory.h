// A remoting connection over a stream that the caller already holds.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class IRemoteChannel;
class IStreamConnection;

// Answered for id 0 only.
class IStreamChannelFactory : public IObject {
public:
    // The channel of a new connection over `stream`, with no call time-out and no call flow.
    virtual result_t CreateChannel(IStreamConnection* stream, std::uint8_t processor_threads,
                                   IRemoteChannel** out) = 0;

protected:
    ~IStreamChannelFactory() = default;
};

}  // namespace orx
