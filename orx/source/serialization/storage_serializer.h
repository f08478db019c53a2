// The storage serializer: described objects into storage trees and back. An object is a node
// holding "unique_id" and its fields as values named after them; nested objects are child
// nodes named after their fields; containers are child nodes holding one value or one child
// node per element, named by the index in at least four digits or by the element's key.
// Only a missing value (0x80010102) or node (0x80010103) counts as missing data, and a
// non-strict read forgives it.
#pragma once

#include <cstdint>

#include "orx/istorage.h"
#include "orx/istorage_serializer.h"
#include "orx/object_root.h"
#include "orx/simple_object_base.h"
#include "serializer_base.h"

namespace orx {

struct StorageContext : SerializationContext {
    // Not counted: the operation that opened the node holds it while the context lives.
    IStorage* node = nullptr;
    // 0 only in the node of a keyed container element, whose key is its name instead.
    std::uint8_t write_key_fields = 1;
};

// The walker with the storage medium's visitor operations.
class StorageWalker final : public SerializerBase {
public:
    using SerializerBase::SerializerBase;

    result_t WriteValue(SerializationContext& context, const char* name, std::int32_t code,
                        const Variant* value, const MetaInfoField* field) override;
    result_t ReadValue(SerializationContext& context, const char* name, std::int32_t code,
                       Variant* value, const MetaInfoField* field) override;
    result_t WriteNestedObject(SerializationContext& context, const char* name,
                               std::int32_t code, const void* object,
                               const MetaInfo* descriptor, std::uint32_t mode) override;
    result_t ReadNestedObject(SerializationContext& context, const char* name, std::int32_t code,
                              void** object, const MetaInfo** descriptor,
                              const MetaInfoField& field, std::uint32_t mode) override;
    result_t WriteContainer(SerializationContext& context, const char* name, std::int32_t code,
                            const void* container, const MetaInfoField& field) override;
    result_t ReadContainer(SerializationContext& context, const char* name, std::int32_t code,
                           void* container, const MetaInfoField& field) override;
    result_t WriteWithHook(SerializationContext& context, const void* value,
                           const MetaInfoField& field) override;
    result_t ReadWithHook(SerializationContext& context, void* value,
                          const MetaInfoField& field) override;
    result_t EndReadObject(SerializationContext& context, result_t result) override;
    result_t OnFieldError(SerializationContext& context, const MetaInfo* descriptor,
                          const MetaInfoField& field, result_t result) override;

private:
    result_t WriteNested(StorageContext& context, const char* name, const void* object,
                         const MetaInfo* descriptor, std::uint32_t mode,
                         std::uint8_t write_key_fields);
    result_t ReadNested(StorageContext& context, const char* name, void** object,
                        const MetaInfo** descriptor, std::uint8_t write_key_fields);
    // The child node of a container: made when writing, opened when reading.
    result_t ContainerNode(StorageContext& context, const char* name, void* container,
                           const MetaInfoField& field, bool writing);
    result_t WriteObjectElements(StorageContext& container, const void* elements,
                                 const MetaInfoField& field);
    result_t ReadObjectElements(StorageContext& container, void* elements,
                                const MetaInfoField& field);
    // Plain values, one per element, named by the element's index.
    result_t PlainElements(StorageContext& container, void* elements, const MetaInfoField& field,
                           bool writing);
    // The descriptor of the object that a pointer element (kinds 2 and 3) holds; null when
    // the element is empty or its type is unknown.
    const MetaInfo* PointerElementMetaInfo(const void* element, std::uint32_t kind);
};

class StorageSerializer final
    : public detail::ObjectBaseImpl<IStorageSerializer, IStorageSerializer2>,
      public ObjectRootEx<AllocatorTracerLocatorStrategy> {
public:
    // The class factory's form: descriptors from the locator's registry.
    explicit StorageSerializer(IServiceLocator* locator);
    StorageSerializer(IServiceLocator* locator, IMetaInfoProvider* provider, bool use_registry);

    result_t Serialize(IStorage* storage, const void* object,
                       const MetaInfo* descriptor) override;
    result_t Serialize(const ObjectDescriptorPair& object, IStorage* storage) override;
    result_t Deserialize(IStorage* storage, void** object, const MetaInfo* descriptor) override;
    result_t Deserialize(SerObjectPtr& holder, IStorage* storage) override;

    result_t Serialize(const ObjectDescriptorPair& object, IStorage* storage,
                       std::uint32_t flags, ISerializationError** error) override;
    result_t Deserialize(SerObjectPtr& holder, IStorage* storage, std::uint32_t flags,
                         ISerializationError** error) override;

private:
    ~StorageSerializer() override = default;

    // One write or read from the top node; the failures go to `failures` when it is set.
    result_t Write(const ObjectDescriptorPair& object, IStorage& storage, std::uint32_t flags,
                   ISerializationError** failures);
    result_t Read(SerObjectPtr& holder, IStorage& storage, std::uint32_t flags,
                  ISerializationError** failures);

    StorageWalker walker_;
};

}  // namespace orx
