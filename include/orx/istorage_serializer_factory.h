// Makes storage serializers bound to a caller's metainfo provider.
#pragma once

#include "orx/imeta_info_provider.h"
#include "orx/istorage_serializer.h"

namespace orx {

class IStorageSerializerFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0xE2F30FB9;
    static constexpr clsid_t class_id = 0x66053A85;

    // `provider` may be null; the registry of the factory's locator is asked only when
    // `use_registry` is set. *out receives the new serializer with one reference.
    virtual result_t CreateSerializer(IMetaInfoProvider* provider, bool use_registry,
                                      IStorageSerializer2** out) = 0;

protected:
    ~IStorageSerializerFactory() = default;
};

}  // namespace orx
