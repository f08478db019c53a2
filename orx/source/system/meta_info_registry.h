// MetaInfoRegistry: a metainfo provider whose own table is consulted first and that then asks
// the providers registered with it, in registration order.
#pragma once

#include <cstdint>

#include "meta_info_provider.h"
#include "orx/imeta_info_provider_registry.h"

namespace orx {

class MetaInfoRegistry : public MetaInfoProviderBase, public IMetaInfoProviderRegistry {
public:
    static constexpr clsid_t class_id = 0xD7F83506;

    using Interfaces =
        InterfaceList<IMetaInfoProvider, IMetaInfoProviderRegistry, IMetaInfoRegistry>;
    using CreationPolicy = InitializingObjectFactory<LocatorObjectFactory>;

    // The own ids, then each provider's (duplicates kept); a provider that fails adds nothing.
    result_t GetAllMetaInfo(vector_t<std::uint32_t>* ids) override;
    // Id 0 is a failed check. The own table, then the providers in order.
    result_t GetMetaInfo(std::uint32_t id, const MetaInfo** out) override;
    // Into the own table; an id that a provider knows is noted at level 500 first.
    result_t RegisterMetaInfo(const MetaInfo* descriptor) override;

    // eInvalidArg for the registry itself.
    result_t Register(IMetaInfoProvider* provider) override;
    result_t Unregister(IMetaInfoProvider* provider) override;

protected:
    explicit MetaInfoRegistry(IServiceLocator* locator) : MetaInfoProviderBase(locator) {}
    // Releases every listed provider.
    ~MetaInfoRegistry();

    result_t Initialize() { return CreateLock(); }

private:
    // Whether a listed provider knows `id`; call with the lock held.
    bool ProviderKnows(std::uint32_t id);
    // "<operation> @0x<address> Meta info id <id> has already registred" at level 500.
    void TraceAlreadyRegistered(const char* operation, std::uint32_t id);

    // From the C heap; each entry holds one reference.
    vector_t<IMetaInfoProvider*> providers_;
};

}  // namespace orx
