// Two ends of a connection in one process, without sockets: each end has a stub registry and a
// channel whose SendReceive goes straight into the stub of the other end, so that a proxy's call
// travels proxy -> request bytes -> stub -> target -> reply bytes -> proxy. A failed call comes
// back as the transport's error reply would bring it (remoting codes unchanged, every other code
// as eRemotingProtocolError). A channel can also be scripted to answer calls itself.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "iremote_channel.h"
#include "orx/ibinary_serializer.h"
#include "orx/ips_factory_registry.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/stack_object.h"
#include "stub_registry.h"
#include "unused_channel_calls.h"

namespace remote_test {

struct SentCall {
    orx::Handle64 handle;
    std::uint16_t methodId;
    std::vector<std::uint8_t> request;
};

struct SentRelease {
    orx::Handle64 handle;
    std::uint32_t count;
    bool operator==(const SentRelease& other) const
    {
        return handle == other.handle && count == other.count;
    }
};

// A scripted answer: the result of SendReceive and the reply bytes.
struct ScriptedReply {
    orx::result_t result;
    std::vector<std::uint8_t> reply;
};

class LoopbackChannel final
    : public UnusedChannelCalls<orx_test::StackObject<orx::IRemoteChannel>> {
public:
    // The registry of this end (answered for IStubRegistry), the registry and channel of the
    // other end.
    void Connect(orx::IStubRegistry* own, orx::IStubRegistry* peer, LoopbackChannel* peer_channel);
    // While set, every call is answered by `script` instead of the peer.
    void Script(std::function<ScriptedReply(const SentCall&)> script) { script_ = script; }
    // A registry that this channel answers in place of its own (a decorator of it).
    void AnswerRegistry(orx::IStubRegistry* registry) { answered_registry_ = registry; }

    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;
    orx::result_t SendReceive(std::uint32_t handle_low, std::uint32_t handle_high,
                              std::uint16_t method_id, std::uint32_t request_size,
                              const std::uint8_t* request,
                              orx::vector_t<std::uint8_t>* reply) override;
    orx::result_t ReleaseRemoteStub(std::uint32_t handle_low, std::uint32_t handle_high,
                                    std::uint32_t count) override;

    std::vector<SentCall> calls() const;
    std::vector<SentRelease> releases() const;

private:
    mutable std::mutex mutex_;
    orx::IStubRegistry* own_ = nullptr;
    orx::IStubRegistry* answered_registry_ = nullptr;
    orx::IStubRegistry* peer_ = nullptr;
    LoopbackChannel* peer_channel_ = nullptr;
    std::function<ScriptedReply(const SentCall&)> script_;
    std::vector<SentCall> calls_;
    std::vector<SentRelease> releases_;
};

// The services both ends share (allocator, tracer, binary serializer with the scheduler's and
// the disk records' descriptors, and the remoting proxy/stub factory table), the two registries
// and the two channels: `caller` calls, `server` exports.
class RemotingPeers {
public:
    RemotingPeers();
    RemotingPeers(const RemotingPeers&) = delete;
    RemotingPeers& operator=(const RemotingPeers&) = delete;
    ~RemotingPeers();

    // The interface `iid` of `object` exported on the server end: its handle.
    orx::Handle64 Export(orx::iid_t iid, orx::IObject* object);
    // A proxy on the caller end for the server's handle, one reference.
    template <class Interface>
    orx::objptr_t<Interface> Import(orx::Handle64 handle)
    {
        void* out = nullptr;
        orx::objptr_t<Interface> proxy;
        if (orx::Succeeded(caller_registry->GetProxy(orx::HandleLow(handle),
                                                     orx::HandleHigh(handle), &caller,
                                                     Interface::interface_id, &out)))
            *proxy.Ref() = static_cast<Interface*>(out);
        return proxy;
    }
    // Export and Import in one.
    template <class Interface>
    orx::objptr_t<Interface> Remote(Interface* object)
    {
        return Import<Interface>(Export(Interface::interface_id, object));
    }
    // The proxy/stub factory of `iid` from the factory table.
    orx::objptr_t<orx::IPSFactory> Factory(orx::iid_t iid);
    // Drops both registries (their exports go) before the checks of a test's end.
    void Close();

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    orx::objptr_t<orx::IBinarySerializer> serializer;
    orx::objptr_t<orx::IFactoryTable> factories;
    orx::objptr_t<orx::StubRegistry> caller_registry;
    orx::objptr_t<orx::StubRegistry> server_registry;
    LoopbackChannel caller;
    LoopbackChannel server;

private:
    orx::objptr_t<orx::IObject> descriptors_;
};

// The trace lines of `tracer` at `level` that begin with `opening`.
std::vector<std::string> LinesStartingWith(const orx_test::CapturingTracer& tracer,
                                           std::uint32_t level, const std::string& opening);

}  // namespace remote_test
