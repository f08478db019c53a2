// The object part of every generated stub: the services it marshals with and the exported
// interface pointer it calls. Its memory comes from the connection's allocator; stubs are owned
// by their stub registry and are not counted in the module's object count.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "istub.h"
#include "orx/objptr.h"
#include "proxy_stub_entry.h"

namespace orx {

class RemoteStubBase : public IStub {
public:
    RemoteStubBase(const RemoteStubBase&) = delete;
    RemoteStubBase& operator=(const RemoteStubBase&) = delete;

    std::uint32_t AddRef() override;
    // The last reference destroys the stub and frees its block through its own allocator.
    std::uint32_t Release() override;
    // 0 and IStub only.
    result_t QueryInterface(iid_t iid, void** out) override;
    // The registry withdraws the stub; it keeps working for calls already under way.
    result_t Detach() override { return sOk; }
    void* Destroy() override;

    IAllocator* allocator() const { return allocator_.get(); }
    ITracer* tracer() const { return tracer_.get(); }
    IBinarySerializer* serializer() const { return serializer_.get(); }
    IObject* target() const { return target_.get(); }

    // Makes a stub of class Stub in a block of the context's allocator, holding the context's
    // services and one reference on its object.
    template <class Stub>
    static result_t Make(const StubMakeContext* context, IStub** out) noexcept
    {
        void* block = context->allocator->Alloc(static_cast<std::uint32_t>(sizeof(Stub)));
        if (!block)
            return eOutOfMemory;
        Stub* stub = new (block) Stub();
        stub->Take(*context);
        *out = stub;
        return sOk;
    }

protected:
    RemoteStubBase() = default;
    virtual ~RemoteStubBase() = default;

private:
    void Take(const StubMakeContext& context);

    objptr_t<IServiceLocator> locator_;
    objptr_t<IAllocator> allocator_;
    objptr_t<ITracer> tracer_;
    objptr_t<IBinarySerializer> serializer_;
    std::atomic<std::uint32_t> refs_{1};
    objptr_t<IObject> target_;
};

}  // namespace orx
