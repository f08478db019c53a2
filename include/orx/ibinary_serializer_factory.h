// Makes binary serializers bound to a caller's metainfo provider.
#pragma once

#include <cstdint>

#include "orx/ibinary_serializer.h"
#include "orx/imeta_info_provider.h"

namespace orx {

class IBinarySerializerFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0xED899BA4;
    static constexpr clsid_t class_id = 0xA5FD79B7;

    // `mode` must be 0 or 1; the registry of the factory's locator is asked only when
    // `use_registry` is set. *out is left as it was on failure.
    virtual result_t CreateSerializer(IMetaInfoProvider* provider, std::uint32_t mode,
                                      bool use_registry, IBinarySerializer2** out) = 0;

protected:
    ~IBinarySerializerFactory() = default;
};

}  // namespace orx
