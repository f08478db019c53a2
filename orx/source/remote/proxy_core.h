// The part of every generated proxy that talks to the peer: the connection, its stub registry,
// the services of marshalling, and the peer's handle. Calls build everything they need on the
// caller's stack, so any number of threads may call one proxy at once.
#pragma once

#include <cstdint>

#include "abstracted_method.h"
#include "handle64.h"
#include "iremote_channel.h"
#include "istub_registry.h"
#include "orx/iallocator.h"
#include "orx/ibinary_serializer.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "proxy_stub_entry.h"
#include "special_reply.h"

namespace orx {

// One method of one interface, as it travels in a request.
struct MethodDescriptor {
    iid_t interfaceId;
    std::uint16_t methodId;
};

// The method ids that name no ordinary method.
constexpr std::uint16_t kQueryInterfaceMethodId = 1000;
constexpr std::uint16_t kGetInterfaceMethodId = 1001;

class ProxyCore {
public:
    ProxyCore() = default;
    ProxyCore(const ProxyCore&) = delete;
    ProxyCore& operator=(const ProxyCore&) = delete;

    // Takes the channel's stub registry and one reference on each service; the channel's
    // failure to give a registry is returned and nothing is held then.
    result_t Init(const ProxyMakeContext& context);
    // Called by a proxy whose count fell to zero: sFalse when the registry handed the proxy out
    // again meanwhile (it stays), else sOk and the proxy is to be destroyed.
    result_t FinalRelease() const;

    // One ordinary call: `call`'s sent record goes out, its received record comes back.
    result_t SyncMethodProxy(const MethodDescriptor& descriptor, AbstractedMethod& call) const;
    // A proxy for interface `iid` of the same remote object (a round trip every time).
    result_t InternalQueryInterface(iid_t iid, void** out) const;
    // The peer locator's service `service_id` as a proxy (the proxied locator's GetInterface).
    result_t GetInterface(iid_t service_id, std::uint32_t reserved, void** out) const;

    Handle64 handle() const { return MakeHandle(handle_low_, handle_high_); }
    IAllocator* allocator() const { return allocator_.get(); }

private:
    // Sends a special method with its request words (little-endian).
    result_t SendSpecial(std::uint16_t method_id, const std::uint32_t* words, std::uint32_t count,
                         vector_t<std::uint8_t>& reply) const;

    objptr_t<IRemoteChannel> channel_;
    objptr_t<IStubRegistry> stub_registry_;
    objptr_t<IBinarySerializer> serializer_;
    objptr_t<IAllocator> allocator_;
    objptr_t<ITracer> tracer_;
    std::uint32_t handle_low_ = 0;
    std::uint32_t handle_high_ = 0;
};

}  // namespace orx
