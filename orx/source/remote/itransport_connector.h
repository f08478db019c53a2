// The client side's entry into remoting: from connect settings, a stream to the peer and a
// complete remoting connection on it.
#pragma once

#include "orx/iobject.h"

namespace orx {

class IRemoteChannel;
class IStreamConnection;
struct SettingsRef;

class ITransportConnector : public IObject {
public:
    static constexpr iid_t interface_id = 0x8003A97E;

    // A remoting connection over a new stream (UdsConnectSettings or TcpConnectSettings); the
    // peer's channel with one reference.
    virtual result_t Connect(const SettingsRef* settings, IRemoteChannel** out) = 0;
    // Only the stream, through the service locator's transport provider.
    virtual result_t OpenStream(const SettingsRef* settings, IStreamConnection** out) = 0;

protected:
    ~ITransportConnector() = default;
};

}  // namespace orx
