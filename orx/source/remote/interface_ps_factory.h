// The proxy/stub factory of one remotable interface: it checks the request and hands it to the
// interface's makers with the services every proxy and stub needs.
#pragma once

#include <atomic>

#include "ips_factory.h"
#include "orx/ibinary_serializer.h"
#include "orx/object_root.h"
#include "proxy_stub_entry.h"

namespace orx {

class InterfacePSFactory final : public IPSFactory,
                                 private ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // The factory of `entry` (null: the default entry) with the locator's allocator, tracer and
    // the locator itself. A missing service is traced as a construction failure and returned.
    static result_t Create(IServiceLocator* locator, const ProxyStubEntry* entry,
                           IPSFactory** out) noexcept;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    result_t QueryInterface(iid_t iid, void** out) override;
    // eInvalidArg for a null out or channel (before the id is looked at), eNoInterface for
    // another interface's id or a missing service (the binary serializer is asked for again on
    // every call until the locator has one).
    result_t CreateProxy(iid_t iid, IRemoteChannel* channel, std::uint32_t handle_low,
                         std::uint32_t handle_high, void** out) override;
    // eInvalidArg for a null out or object; then as CreateProxy. *out is untouched on failure.
    result_t CreateStub(iid_t iid, IObject* object, IStub** out) override;

private:
    explicit InterfacePSFactory(IServiceLocator* locator);
    ~InterfacePSFactory();

    // The serializer, taken from the locator on first use; null while it has none.
    IBinarySerializer* Serializer();
    // The serializer for a proxy or stub of `iid`: eNoInterface for another interface or while
    // the locator has none.
    result_t SerializerFor(iid_t iid, IBinarySerializer** serializer);

    // Set once; concurrent first calls keep exactly one reference here.
    std::atomic<IBinarySerializer*> serializer_{nullptr};
    const ProxyStubEntry* entry_;
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace orx
