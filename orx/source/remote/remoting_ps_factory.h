// The proxy/stub factory table of the remote-call layer: the remotable interfaces of this
// library, each with a factory made on its first request and kept, sorted by interface id.
#pragma once

#include "factory_table.h"
#include "orx/interface_list.h"

namespace orx {

class RemotingPSFactory : public FactoryTable {
public:
    static constexpr clsid_t class_id = 0x2839FB5E;
    // Answered with the object itself; no operation of the system asks for it.
    static constexpr iid_t kRegistryAliasInterfaceId = 0xA96F285B;

    using Interfaces =
        InterfaceList<IFactoryTable, InterfaceAlias<kRegistryAliasInterfaceId, IFactoryTable>>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

protected:
    explicit RemotingPSFactory(IServiceLocator* locator) : FactoryTable(locator) {}
    ~RemotingPSFactory() = default;

    // The lock, then the remotable interfaces in their order (eFound for an id twice).
    result_t Initialize();
};

}  // namespace orx
