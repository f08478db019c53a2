// The registry of type descriptors that serializers ask for an id they do not know.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

struct MetaInfo;

class IMetaInfoRegistry : public IObject {
public:
    static constexpr iid_t interface_id = 0xFE7DA4E6;
    static constexpr iid_t service_id = interface_id;

    virtual result_t GetMetaInfo(std::uint32_t id, const MetaInfo** out) = 0;
    // Stores `descriptor` under `id`.
    virtual result_t AddMetaInfo(std::uint32_t id, const MetaInfo* descriptor) = 0;
    virtual result_t RegisterMetaInfo(const MetaInfo* descriptor) = 0;

protected:
    ~IMetaInfoRegistry() = default;
};

}  // namespace orx
