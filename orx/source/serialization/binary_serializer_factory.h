// Makes binary serializers that look descriptors up in a provider the caller gives.
#pragma once

#include "orx/ibinary_serializer_factory.h"
#include "orx/object_root.h"
#include "orx/simple_object_base.h"

namespace orx {

class BinarySerializerFactory final : public detail::ObjectBaseImpl<IBinarySerializerFactory>,
                                      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    explicit BinarySerializerFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

    result_t CreateSerializer(IMetaInfoProvider* provider, std::uint32_t mode, bool use_registry,
                              IBinarySerializer2** out) override;

private:
    ~BinarySerializerFactory() override = default;
};

}  // namespace orx
