// What one remotable interface contributes to the proxy/stub factories: its id and the makers of
// its proxies and stubs. The entries are static and never change.
#pragma once

#include <cstdint>

#include "istub.h"
#include "orx/iallocator.h"
#include "orx/ibinary_serializer.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"

namespace orx {

class IRemoteChannel;

// Built on the stack of CreateProxy; holds no references of its own.
struct ProxyMakeContext {
    IServiceLocator* locator;
    IAllocator* allocator;
    ITracer* tracer;
    IBinarySerializer* serializer;
    IRemoteChannel* channel;
    std::uint32_t handleLow;
    std::uint32_t handleHigh;
};

// Built on the stack of CreateStub; holds no references of its own.
struct StubMakeContext {
    IServiceLocator* locator;
    IAllocator* allocator;
    ITracer* tracer;
    IBinarySerializer* serializer;
    // The interface pointer to export.
    IObject* object;
};

struct ProxyStubEntry {
    // *out receives the proxy (as the interface's pointer) with one reference.
    result_t (*makeProxy)(const ProxyMakeContext* context, void** out);
    result_t (*makeStub)(const StubMakeContext* context, IStub** out);
    iid_t interfaceId;
};

// The entry of no interface: both makers answer eNotImplemented and touch nothing.
extern const ProxyStubEntry kDefaultProxyStubEntry;

}  // namespace orx
