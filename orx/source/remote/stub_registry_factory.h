// Makes stub registries that issue handles of their own (not a connection's).
#pragma once

#include "istub_registry.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class StubRegistryFactory : public IStubRegistryFactory,
                            public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0xFCF2D866;

    using Interfaces = InterfaceList<IStubRegistryFactory>;
    using CreationPolicy = LocatorObjectFactory;

    // A registry with this factory's locator; *out is cleared first.
    result_t CreateStubRegistry(IStubRegistry** out) override;

protected:
    explicit StubRegistryFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~StubRegistryFactory() = default;
};

}  // namespace orx
