// The per-interface maker of proxies and stubs, as the proxy/stub factory registry hands it out.
#pragma once

#include <cstdint>

#include "istub.h"
#include "orx/iobject.h"

namespace orx {

class IRemoteChannel;

class IPSFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x9C6D308A;

    // A proxy of interface `iid` for the peer's handle {handle_low, handle_high}, calling
    // through `channel`; *out is the interface `iid` with one reference.
    virtual result_t CreateProxy(iid_t iid, IRemoteChannel* channel, std::uint32_t handle_low,
                                 std::uint32_t handle_high, void** out) = 0;
    // A stub that serves `object`, an interface pointer of interface `iid`.
    virtual result_t CreateStub(iid_t iid, IObject* object, IStub** out) = 0;

protected:
    ~IPSFactory() = default;
};

}  // namespace orx
