// The proxy/stub factory table of the remote-call layer, as far as the framework core reaches
// it: an object of the locator's allocator that holds the allocator, the tracer and the locator.
// Its table of remotable interfaces and the IPSFactoryRegistry operations come with the
// remote-call layer; until then it does not answer that interface.
#pragma once

#include "orx/interface_list.h"
#include "orx/iobject.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

class RemotingPSFactory : public IObject, public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x2839FB5E;
    // Answered with the object itself; no operation of the system asks for it.
    static constexpr iid_t kRegistryAliasInterfaceId = 0xA96F285B;

    using Interfaces = InterfaceList<InterfaceAlias<kRegistryAliasInterfaceId, IObject>>;
    using CreationPolicy = LocatorObjectFactory;

protected:
    explicit RemotingPSFactory(IServiceLocator* locator);
    ~RemotingPSFactory();
};

}  // namespace orx
