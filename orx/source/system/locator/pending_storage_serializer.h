// Stands in for the storage serializer (class 0x79131E29, service "ORX Storage Serializer")
// until that class is built: it answers the serializer's interfaces, so that the root locator's
// built-in services are complete, and every operation fails with eNotImplemented. Delete this
// file, and its row in the serialization class switch, when the real class takes its place.
#pragma once

#include "orx/istorage_serializer.h"
#include "orx/object_root.h"
#include "orx/simple_object_base.h"

namespace orx {

class PendingStorageSerializer final
    : public detail::ObjectBaseImpl<IStorageSerializer, IStorageSerializer2>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = IStorageSerializer::class_id;

    explicit PendingStorageSerializer(IServiceLocator* locator) : ObjectRootEx(locator) {}

    result_t Serialize(IStorage*, const void*, const MetaInfo*) override { return eNotImplemented; }
    result_t Serialize(const ObjectDescriptorPair&, IStorage*) override { return eNotImplemented; }
    result_t Deserialize(IStorage*, void**, const MetaInfo*) override { return eNotImplemented; }
    result_t Deserialize(SerObjectPtr&, IStorage*) override { return eNotImplemented; }
    result_t Serialize(const ObjectDescriptorPair&, IStorage*, std::uint32_t,
                       ISerializationError**) override
    {
        return eNotImplemented;
    }
    result_t Deserialize(SerObjectPtr&, IStorage*, std::uint32_t, ISerializationError**) override
    {
        return eNotImplemented;
    }

private:
    ~PendingStorageSerializer() override = default;
};

}  // namespace orx
