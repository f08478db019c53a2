// The root locator's own table of type descriptors, which serializers read.
#pragma once

#include <cstdint>
#include <map>

#include "orx/imeta_info_registry.h"
#include "orx/interface_list.h"
#include "orx/writer_preferring_lock.h"

namespace orx {

// Embedded in the root locator (EmbeddedObject<RootMetaInfoTable>). Descriptors are static
// records and are not counted. Unlike the metainfo registry, adding an id that is present
// replaces its descriptor, silently.
class RootMetaInfoTable : public IMetaInfoRegistry {
public:
    using Interfaces = InterfaceList<IMetaInfoRegistry>;

    // eNotFound with *out untouched for an unknown id.
    result_t GetMetaInfo(std::uint32_t id, const MetaInfo** out) override;
    result_t AddMetaInfo(std::uint32_t id, const MetaInfo* descriptor) override;
    // Under the descriptor's own serialization id.
    result_t RegisterMetaInfo(const MetaInfo* descriptor) override;

    // Creates the lock; every operation answers eInvalidState before.
    result_t Init() noexcept { return lock_.Create(); }

protected:
    RootMetaInfoTable() = default;
    ~RootMetaInfoTable() = default;

private:
    WriterPreferringLock lock_;
    std::map<std::uint32_t, const MetaInfo*> descriptors_;
};

}  // namespace orx
