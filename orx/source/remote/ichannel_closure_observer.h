#pragma once

#include "orx/iobject.h"

namespace orx {

class IRemoteChannel;

// Told once when a remote channel is torn down (closed locally or by its connection).
class IChannelClosureObserver : public IObject {
public:
    virtual result_t OnChannelClosed(IRemoteChannel* channel) = 0;

protected:
    ~IChannelClosureObserver() = default;
};

}  // namespace orx
