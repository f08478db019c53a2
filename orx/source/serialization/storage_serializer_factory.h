// Makes storage serializers that look descriptors up in a provider the caller gives.
#pragma once

#include "orx/istorage_serializer_factory.h"
#include "orx/object_root.h"
#include "orx/simple_object_base.h"

namespace orx {

class StorageSerializerFactory final : public detail::ObjectBaseImpl<IStorageSerializerFactory>,
                                       public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    explicit StorageSerializerFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

    result_t CreateSerializer(IMetaInfoProvider* provider, bool use_registry,
                              IStorageSerializer2** out) override;

private:
    ~StorageSerializerFactory() override = default;
};

}  // namespace orx
