// A connection's keeper of remote object identity: exported interface pointers as handles with
// their stubs, and imported handles as proxies.
#pragma once

#include <cstdint>

#include "handle64.h"
#include "istub.h"
#include "orx/iobject.h"

namespace orx {

class IRemoteChannel;

class IStubRegistry : public IObject {
public:
    static constexpr iid_t interface_id = 0x0A02577C;

    // The handle of `object` under interface `iid`, counting one more reference of the peer;
    // the first registration makes its stub.
    virtual result_t RegisterStub(iid_t iid, IObject* object, Handle64* out) = 0;
    // The stub of a handle with one reference; eNotFound for an unknown handle.
    virtual result_t GetStub(std::uint32_t handle_low, std::uint32_t handle_high,
                             IStub** out) = 0;
    // The peer gives `count` references back; the stub goes with the last one.
    virtual result_t ReleaseStub(std::uint32_t handle_low, std::uint32_t handle_high,
                                 std::uint32_t count) = 0;
    // The one proxy of a peer's handle, interface `iid`, with one reference for the caller.
    virtual result_t GetProxy(std::uint32_t handle_low, std::uint32_t handle_high,
                              IRemoteChannel* channel, iid_t iid, void** out) = 0;
    // Called by a proxy whose last holder let go: 0 when it is to destroy itself (the peer is
    // then told how many references of the handle it had handed out), 1 when it was handed out
    // again meanwhile and stays.
    virtual result_t ReleaseProxy(std::uint32_t handle_low, std::uint32_t handle_high,
                                  IRemoteChannel* channel) = 0;

protected:
    ~IStubRegistry() = default;
};

class IStubRegistryFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x1BB51671;

    // A registry of its own handles, the first of them 1.
    virtual result_t CreateStubRegistry(IStubRegistry** out) = 0;

protected:
    ~IStubRegistryFactory() = default;
};

}  // namespace orx
