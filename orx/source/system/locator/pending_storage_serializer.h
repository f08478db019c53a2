// Stands in for the storage serializer (class 0x79131E29, service "ORX Storage Serializer")
// until that class is built: it answers the service id, so that the root locator's built-in
// services are complete, and every operation fails with eNotImplemented. Delete this file, and
// its row in the serialization class switch, when the real class takes its place.
#pragma once

#include "orx/ibinary_serializer.h"
#include "orx/istorage.h"
#include "orx/object_root.h"
#include "orx/ser_object_ptr.h"
#include "orx/simple_object_base.h"

namespace orx {

// The operations of the storage serializer's primary interface, in their order.
class IPendingStorageSerializer : public IObject {
public:
    static constexpr iid_t interface_id = 0x16FB48D6;

    virtual result_t Serialize(IStorage* storage, const void* object,
                               const MetaInfo* descriptor) = 0;
    virtual result_t Serialize(const ObjectDescriptorPair& object, IStorage* storage) = 0;
    virtual result_t Deserialize(IStorage* storage, void** object,
                                 const MetaInfo* descriptor) = 0;
    virtual result_t Deserialize(SerObjectPtr& holder, IStorage* storage) = 0;

protected:
    ~IPendingStorageSerializer() = default;
};

class PendingStorageSerializer final
    : public detail::ObjectBaseImpl<IPendingStorageSerializer>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    static constexpr clsid_t class_id = 0x79131E29;

    explicit PendingStorageSerializer(IServiceLocator* locator) : ObjectRootEx(locator) {}

    result_t Serialize(IStorage*, const void*, const MetaInfo*) override { return eNotImplemented; }
    result_t Serialize(const ObjectDescriptorPair&, IStorage*) override { return eNotImplemented; }
    result_t Deserialize(IStorage*, void**, const MetaInfo*) override { return eNotImplemented; }
    result_t Deserialize(SerObjectPtr&, IStorage*) override { return eNotImplemented; }

private:
    ~PendingStorageSerializer() override = default;
};

}  // namespace orx
