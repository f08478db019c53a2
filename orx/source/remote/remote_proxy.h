// The object part of every generated proxy: its core and its count. Its memory comes from the
// connection's allocator, and a live proxy counts one in the module's object count.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>

#include "argument_record.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "proxy_core.h"
#include "remotable_methods.h"

namespace orx {

template <class Interface>
class RemoteProxy : public Interface, private detail::ObjectModuleAutoLock {
public:
    RemoteProxy(const RemoteProxy&) = delete;
    RemoteProxy& operator=(const RemoteProxy&) = delete;

    std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }

    // The last holder asks the stub registry first: it may have handed the proxy out again
    // meanwhile, and then the proxy stays.
    std::uint32_t Release() override
    {
        const std::uint32_t count = refs_.fetch_sub(1) - 1;
        if (count != 0)
            return count;
        if (core_.FinalRelease() != sOk)
            return 1;
        Destroy(this);
        return 0;
    }

    // A round trip to the peer for every id, the proxy's own and 0 included.
    result_t QueryInterface(iid_t iid, void** out) override
    {
        return core_.InternalQueryInterface(iid, out);
    }

    // Makes a proxy of class Proxy in a block of the context's allocator. A channel without a
    // stub registry gives its code and leaves nothing behind.
    template <class Proxy>
    static result_t Make(const ProxyMakeContext* context, void** out) noexcept
    {
        void* block = context->allocator->Alloc(static_cast<std::uint32_t>(sizeof(Proxy)));
        if (!block)
            return eOutOfMemory;
        Proxy* proxy = new (block) Proxy();
        const result_t result = proxy->core_.Init(*context);
        if (Failed(result)) {
            // The core holds nothing yet: the block goes back to the context's allocator.
            proxy->~Proxy();
            context->allocator->Free(block);
            return result;
        }
        *out = static_cast<Interface*>(proxy);
        return sOk;
    }

protected:
    RemoteProxy() = default;
    virtual ~RemoteProxy() = default;

    // Method `MethodId` of the interface's table with the proxy method's own parameters; the
    // peer method's result code when the call went through, else the core's.
    template <std::uint16_t MethodId, class... Arguments>
    result_t Call(Arguments&... arguments) const
    {
        using Member = std::decay_t<decltype(std::get<MethodId>(
            remoting::RemotableMethods<Interface>::kMethods))>;
        std::uint32_t result = 0;
        remoting::ProxyCall<Member> call(&result, arguments...);
        const result_t sent =
            core_.SyncMethodProxy(MethodDescriptor{Interface::interface_id, MethodId}, call);
        return Failed(sent) ? sent : static_cast<result_t>(result);
    }

    ProxyCore core_;

private:
    // The allocator is held across the destruction, so it frees exactly its own block.
    static void Destroy(RemoteProxy* proxy)
    {
        IAllocator* allocator = proxy->core_.allocator();
        allocator->AddRef();
        proxy->~RemoteProxy();
        allocator->Free(proxy);
        allocator->Release();
    }

    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace orx
