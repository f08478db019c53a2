#include "remote_stub.h"

namespace orx {

void RemoteStubBase::Take(const StubMakeContext& context)
{
    locator_ = context.locator;
    allocator_ = context.allocator;
    tracer_ = context.tracer;
    serializer_ = context.serializer;
    target_ = context.object;
}

std::uint32_t RemoteStubBase::AddRef() { return refs_.fetch_add(1) + 1; }

std::uint32_t RemoteStubBase::Release()
{
    const std::uint32_t count = refs_.fetch_sub(1) - 1;
    if (count == 0) {
        // The allocator is held across the destruction, which drops the stub's own reference.
        const objptr_t<IAllocator> allocator(allocator_);
        allocator->Free(Destroy());
    }
    return count;
}

result_t RemoteStubBase::QueryInterface(iid_t iid, void** out)
{
    if (!out)
        return eInvalidArg;
    if (iid != IObject::interface_id && iid != IStub::interface_id) {
        *out = nullptr;
        return eNoInterface;
    }
    AddRef();
    *out = static_cast<IStub*>(this);
    return sOk;
}

void* RemoteStubBase::Destroy()
{
    // The target goes first, then the services in the reverse order of their members.
    target_.reset();
    void* block = this;
    this->~RemoteStubBase();
    return block;
}

}  // namespace orx
