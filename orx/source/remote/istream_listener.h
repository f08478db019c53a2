// A listening socket and the receiver it announces pending connections to.
#pragma once

#include "orx/iobject.h"

namespace orx {

class IStreamListener;
class ITransportProvider;
struct TransportAddress;

class IAcceptReceiver : public IObject {
public:
    static constexpr iid_t interface_id = 0xF6B7A63E;

    // A connection is pending on `listener`: `address` (an accept descriptor, valid during this
    // call only) handed to `owner`'s Connect accepts it. A holder the callee stores in the
    // address is released after the call.
    virtual result_t OnAccept(TransportAddress* address, IStreamListener* listener,
                              ITransportProvider* owner) = 0;

protected:
    ~IAcceptReceiver() = default;
};

class IStreamListener : public IObject {
public:
    static constexpr iid_t interface_id = 0x1B0D3989;

    // The receiver of pending connections from now on (null: none, connections wait).
    virtual result_t SetReceiver(IAcceptReceiver* receiver) = 0;

protected:
    ~IStreamListener() = default;
};

}  // namespace orx
