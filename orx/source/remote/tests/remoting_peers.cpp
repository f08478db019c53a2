/*
 * Carries calls between two connection ends by plain function calls and builds the objects both
 * ends need. The RemotingPeers constructor fills the locator first, makes the two registries from
 * it and then cross-connects the channels, so that each channel forwards into the registry of the
 * other end. SendReceive records a call before answering it, from the script if one is set and
 * otherwise through the peer's stub. Close takes the ends down and drops the shared services after
 * the registries that were created with them.
 */
#include "remoting_peers.h"

#include <cstring>

#include "binary_serializer.h"
#include "meta_info_provider.h"
#include "orx/vector.h"
#include "call_context.h"
#include "orx_test/create_by_factory.h"
#include "proxy_core.h"
#include "remoting_ps_factory.h"

namespace remote_test {

void LoopbackChannel::Connect(orx::IStubRegistry* own, orx::IStubRegistry* peer,
                              LoopbackChannel* peer_channel)
{
    // The channel takes no references here; RemotingPeers owns the registries behind these
    // pointers.
    own_ = own;
    peer_ = peer;
    peer_channel_ = peer_channel;
}

orx::result_t LoopbackChannel::QueryInterface(orx::iid_t iid, void** out)
{
    if (out && iid == orx::IStubRegistry::interface_id) {
        orx::IStubRegistry* registry = answered_registry_ ? answered_registry_ : own_;
        if (!registry) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        // The caller receives its own reference and has to release it, whichever registry was
        // chosen.
        registry->AddRef();
        *out = registry;
        return orx::sOk;
    }
    return StackObject::QueryInterface(iid, out);
}

orx::result_t LoopbackChannel::SendReceive(std::uint32_t handle_low, std::uint32_t handle_high,
                                           std::uint16_t method_id, std::uint32_t request_size,
                                           const std::uint8_t* request,
                                           orx::vector_t<std::uint8_t>* reply)
{
    SentCall call{orx::MakeHandle(handle_low, handle_high), method_id,
                  std::vector<std::uint8_t>(request, request + request_size)};
    {
        // The lock covers only the recording. It is gone before the script or the stub runs, so
        // either may call back through this channel or read calls() without blocking on mutex_,
        // which is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    reply->clear();
    if (script_) {
        const ScriptedReply answer = script_(call);
        for (const std::uint8_t byte : answer.reply)
            reply->push_back(byte);
        return answer.result;
    }
    orx::objptr_t<orx::IStub> stub;
    orx::result_t result = peer_->GetStub(handle_low, handle_high, stub.Ref());
    if (orx::Succeeded(result)) {
        // The stub runs at the other end, so its context gets that end's channel, whose calls lead
        // back to this end.
        orx::CallContext context(peer_channel_, nullptr);
        result = stub->Invoke(method_id, request, request_size, reply, &context);
    }
    if (orx::Failed(result)) {
        // The error reply carries the code alone.
        reply->clear();
        return orx::IsRemotingCode(result) ? result : orx::eRemotingProtocolError;
    }
    return result;
}

orx::result_t LoopbackChannel::ReleaseRemoteStub(std::uint32_t handle_low,
                                                 std::uint32_t handle_high, std::uint32_t count)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        releases_.push_back({orx::MakeHandle(handle_low, handle_high), count});
    }
    // The release is recorded in either case; a channel without a peer reports success.
    return peer_ ? peer_->ReleaseStub(handle_low, handle_high, count) : orx::sOk;
}

std::vector<SentCall> LoopbackChannel::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<SentRelease> LoopbackChannel::releases() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return releases_;
}

RemotingPeers::RemotingPeers()
{
    // The allocator and tracer have to be in the locator before the objects below are created from
    // it.
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
    auto provider =
        orx_test::CreateByFactory<orx::SchedulerMetaInfoProvider, orx::IMetaInfoProvider>(
            &locator);
    descriptors_ = provider.get();
    // The count of a new serializer starts at 0: the pointer takes the first reference.
    serializer = new orx::BinarySerializer(&locator, provider.get(), 0, false);
    locator.Provide(orx::IBinarySerializer::service_id, serializer.get());
    factories = orx_test::CreateByFactory<orx::RemotingPSFactory, orx::IFactoryTable>(&locator);
    locator.Provide(orx::IPSFactoryRegistry::service_id, factories.get());
    orx::StubRegistry* made = nullptr;
    // Writing through Ref() takes over the reference that Create returns, where an assignment
    // would add a second one. After a failure the registry pointer stays null.
    if (orx::Succeeded(orx::StubRegistry::Create(&locator, nullptr, &made)))
        *caller_registry.Ref() = made;
    made = nullptr;
    if (orx::Succeeded(orx::StubRegistry::Create(&locator, nullptr, &made)))
        *server_registry.Ref() = made;
    caller.Connect(caller_registry.get(), server_registry.get(), &server);
    server.Connect(server_registry.get(), caller_registry.get(), &caller);
}

RemotingPeers::~RemotingPeers() { Close(); }

void RemotingPeers::Close()
{
    // The null checks let the destructor call Close again after a test has already done so.
    if (server_registry)
        server_registry->Close(orx::eConnectionClosed);
    if (caller_registry)
        caller_registry->Close(orx::eConnectionClosed);
    caller_registry = nullptr;
    server_registry = nullptr;
    factories = nullptr;
    locator.Forget(orx::IPSFactoryRegistry::service_id);
    locator.Forget(orx::IBinarySerializer::service_id);
    serializer = nullptr;
    descriptors_ = nullptr;
}

orx::Handle64 RemotingPeers::Export(orx::iid_t iid, orx::IObject* object)
{
    // Starts as the null handle, which is what the caller gets if the registration writes none.
    orx::Handle64 handle = orx::kNullHandle;
    server_registry->RegisterStub(iid, object, &handle);
    return handle;
}

orx::objptr_t<orx::IPSFactory> RemotingPeers::Factory(orx::iid_t iid)
{
    orx::objptr_t<orx::IObject> found;
    orx::objptr_t<orx::IPSFactory> factory;
    void* out = nullptr;
    // The result is null if either the lookup or the query fails. On success the queried reference
    // moves into `factory` without being counted again.
    if (orx::Succeeded(factories->GetFactory(iid, found.Ref())) &&
        orx::Succeeded(found->QueryInterface(orx::IPSFactory::interface_id, &out)))
        *factory.Ref() = static_cast<orx::IPSFactory*>(out);
    return factory;
}

std::vector<std::string> LinesStartingWith(const orx_test::CapturingTracer& tracer,
                                           std::uint32_t level, const std::string& opening)
{
    std::vector<std::string> found;
    for (const std::string& text : tracer.texts_at(level)) {
        // A text shorter than `opening` compares unequal, and an empty `opening` matches each
        // line.
        if (text.compare(0, opening.size(), opening) == 0)
            found.push_back(text);
    }
    return found;
}

}  // namespace remote_test
