/*
 * Checks a request for a proxy or stub, gathers the services it needs and passes them in a context
 * to the maker functions of one ProxyStubEntry. CreateProxy and CreateStub both go through
 * SerializerFor, which compares the interface id before Serializer looks the service up and caches
 * it. The object counts its own references, starting with one for the caller of Create, and keeps
 * the module object count in step with its lifetime.
 */
#include "interface_ps_factory.h"

#include <new>

#include "orx/module_object_count.h"
#include "orx/object.h"

namespace orx {

namespace {

result_t NoProxyMaker(const ProxyMakeContext*, void**) { return eNotImplemented; }
result_t NoStubMaker(const StubMakeContext*, IStub**) { return eNotImplemented; }

}  // namespace

// With interface id 0 here, a factory on this entry answers eNoInterface for any other id.
const ProxyStubEntry kDefaultProxyStubEntry{NoProxyMaker, NoStubMaker, 0};

InterfacePSFactory::InterfacePSFactory(IServiceLocator* locator)
    : ObjectRootEx(locator), entry_(&kDefaultProxyStubEntry)
{
}

// The serializer goes first; the services follow in the strategy's reverse order.
InterfacePSFactory::~InterfacePSFactory()
{
    if (IBinarySerializer* serializer = serializer_.load())
        serializer->Release();
}

result_t InterfacePSFactory::Create(IServiceLocator* locator, const ProxyStubEntry* entry,
                                    IPSFactory** out) noexcept
{
    if (!out)
        return eInvalidArg;
    // Counted before the construction, which can throw; the catch block takes the count back.
    IncrementModuleObjectCount();
    try {
        auto* made = new InterfacePSFactory(locator);
        // Only the pointer is kept, so the entry must outlive the factory.
        made->entry_ = entry ? entry : &kDefaultProxyStubEntry;
        *out = made;
        return sOk;
    } catch (...) {
        DecrementModuleObjectCount();
        return detail::TraceConstructionException(locator);
    }
}

std::uint32_t InterfacePSFactory::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t InterfacePSFactory::Release()
{
    // The new count stays in a local because the object is gone once it is deleted. The module
    // count drops last, so it covers the object until its destructor has run.
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
        DecrementModuleObjectCount();
    }
    return count;
}

result_t InterfacePSFactory::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    if (iid != IObject::interface_id && iid != IPSFactory::interface_id) {
        *out = nullptr;
        return eNoInterface;
    }
    AddRef();
    *out = static_cast<IPSFactory*>(this);
    return sOk;
}

// The result is borrowed: the factory's own reference, which the destructor releases, keeps it
// alive.
IBinarySerializer* InterfacePSFactory::Serializer()
{
    IBinarySerializer* held = serializer_.load();
    if (held)
        return held;
    void* found = nullptr;
    if (Failed(LookUpService(GetServiceLocator(), IBinarySerializer::service_id, &found)))
        return nullptr;
    auto* taken = static_cast<IBinarySerializer*>(found);
    // Another first call may have stored one meanwhile: that one stays, ours goes.
    if (!serializer_.compare_exchange_strong(held, taken)) {
        taken->Release();
        // The failed exchange has written the stored pointer into held.
        return held;
    }
    return taken;
}

result_t InterfacePSFactory::SerializerFor(iid_t iid, IBinarySerializer** serializer)
{
    if (iid != entry_->interfaceId)
        return eNoInterface;
    *serializer = Serializer();
    return *serializer ? sOk : eNoInterface;
}

result_t InterfacePSFactory::CreateProxy(iid_t iid, IRemoteChannel* channel,
                                         std::uint32_t handle_low, std::uint32_t handle_high,
                                         void** out)
{
    if (!out || !channel)
        return eInvalidArg;
    IBinarySerializer* serializer = nullptr;
    const result_t found = SerializerFor(iid, &serializer);
    if (Failed(found))
        return found;
    const ProxyMakeContext context{GetServiceLocator(), GetAllocator(), GetTracer(), serializer,
                                   channel,             handle_low,     handle_high};
    return CallGuarded([&] { return entry_->makeProxy(&context, out); });
}

result_t InterfacePSFactory::CreateStub(iid_t iid, IObject* object, IStub** out)
{
    if (!out || !object)
        return eInvalidArg;
    IBinarySerializer* serializer = nullptr;
    const result_t found = SerializerFor(iid, &serializer);
    if (Failed(found))
        return found;
    const StubMakeContext context{GetServiceLocator(), GetAllocator(), GetTracer(), serializer,
                                  object};
    IStub* made = nullptr;
    const result_t result = CallGuarded([&] { return entry_->makeStub(&context, &made); });
    if (Failed(result)) {
        // A maker may fail after it has set the stub; that reference is dropped here instead of
        // reaching the caller.
        if (made)
            made->Release();
        return result;
    }
    *out = made;
    return result;
}

}  // namespace orx
