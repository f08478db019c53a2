// A factory table of its own plus linked registries that are asked after it, in link order.
#pragma once

#include <cstdint>

#include "factory_table.h"
#include "orx/interface_list.h"
#include "orx/ips_factory_registry.h"

namespace orx {

class FactoryRegistry : public FactoryTable, public IFactoryRegistryLinks {
public:
    static constexpr clsid_t class_id = 0x59E90960;
    // Answered with the primary interface; asked for by nothing in the system.
    static constexpr iid_t kRegistryAliasId = 0xA96F285B;

    using Interfaces = InterfaceList<IFactoryTable, InterfaceAlias<kRegistryAliasId, IFactoryTable>,
                                     IFactoryRegistryLinks>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

    // A class id that a linked registry answers already is noted at level 500; the factory is
    // registered in the own table all the same.
    result_t RegisterFactory(std::uint32_t class_id, IObject* factory) override;
    // The own table first, then the linked registries in link order.
    result_t GetFactory(std::uint32_t class_id, IObject** out) override;
    // The own ids ascending, then each linked registry's ids in link order (duplicates kept).
    result_t GetFactoryIds(vector_t<std::uint32_t>* out) override;

    // Links `registry` (one reference kept); ids it shares with linked registries are noted at
    // level 500. Null or the registry itself: eInvalidArg. A linked registry must not link back.
    result_t Register(IFactoryTable* registry) override;
    result_t Unregister(IFactoryTable* registry) override;

protected:
    explicit FactoryRegistry(IServiceLocator* locator) : FactoryTable(locator) {}
    ~FactoryRegistry() = default;

private:
    using Links = vector_t<objptr_t<IFactoryTable>>;

    // The linked registries as they are now: they are asked with no lock of this registry held.
    Links LinkedRegistries();
    static bool Answers(const Links& links, std::uint32_t class_id);
    // "<operation> @0x<address> Factory id <id> has already registred" at level 500.
    void TraceAlreadyRegistered(const char* operation, std::uint32_t class_id);

    Links links_;
};

}  // namespace orx
