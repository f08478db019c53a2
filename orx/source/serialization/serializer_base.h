// The field walker that both serializers share. Given an object and its descriptor it walks the
// field table in order and turns every field into calls of a fixed set of visitor operations
// (values, nested objects, containers, hooks); reading mirrors writing call for call, so one rule
// set fixes the shape of a serialized object for every medium:
//   - an object starts with its serialization id under "unique_id";
//   - its fields follow in table order, each under its name;
//   - an enabled-marked value is followed by "<name>_enabled", an initialized-marked one is
//     preceded by "<name>_initialized" and present only when that is set;
//   - a Variant field is "<name>_type" (the tag), then the value; a described object inside a
//     Variant is a nested object named "value".
// The walker keeps no per-call state: everything lives in the contexts on the caller's stack.
#pragma once

#include <cstdint>

#include "orx/iallocator.h"
#include "orx/imeta_info_provider.h"
#include "orx/imeta_info_registry.h"
#include "orx/iserialization_error.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/meta_info.h"
#include "orx/objptr.h"
#include "orx/variant.h"

namespace orx {

// One per call and per nested object level; each serializer derives its own context and adds
// its members behind these.
struct SerializationContext {
    SerializationContext* parent = nullptr;
    const MetaInfo* descriptor = nullptr;
    // Set by the field loops before each field.
    const MetaInfoField* field = nullptr;
    // Set: Serialize writes no "unique_id" and Deserialize goes on without one.
    std::uint8_t skip_id = 0;
    // Clear: a field whose read reports it absent is skipped.
    std::uint8_t strict = 0;
    // The caller's slot for the head of a failure chain, or null when the caller wants none.
    ISerializationError** failures = nullptr;
    // The element being processed by a container loop, -1 outside containers.
    std::int32_t element_index = -1;
    // Objects being read around this one (copied into the contexts of nested levels).
    std::uint32_t depth = 0;
};

// Bounds on what a read of outside input may cost; past one the read fails with
// eInsufficientResources.
// The memory that the elements of one container may take.
inline constexpr std::uint64_t kMaxReadAllocation = 256u * 1024 * 1024;
// Objects nested in one another (each level is a recursion of the walker).
inline constexpr std::uint32_t kMaxObjectDepth = 64;

// eInsufficientResources when `count` elements of `element_size` bytes pass kMaxReadAllocation.
result_t CheckReadAllocation(std::uint64_t count, std::uint32_t element_size);

// Modes of WriteNestedObject and ReadNestedObject.
enum NestedObjectMode : std::uint32_t {
    kNestedFixed = 2,        // an object of a fixed type, always present
    kNestedPolymorphic = 3,  // the target of a polymorphic pointer, possibly null
};

// The record behind a kind-2 field: an owning pointer that remembers its object's id.
struct IdHolderRecord {
    void* object;
    std::uint32_t serialization_id;
    IAllocator* allocator;
};

// True when the field's effective type word comes from its type record.
bool IsDescribedThroughRecord(const MetaInfoField& field);
// The container operations of a container field: its type record's, or the ones in its
// type-record word when it has no type record; null when there are none.
const ContainerOps* ContainerOpsOf(const MetaInfoField& field);

// A vector of fixed byte arrays (code 15 with both container bits): its elements are inline
// arrays of the element size, not single bytes. With one of the bits alone, code 15 is a byte
// vector or an inline array, both simple values.
bool IsByteArrayContainer(const MetaInfoField& field);
// The bits that the element field of a container field loses.
std::uint32_t ElementClearBits(const MetaInfoField& field);

// A field record with bits of its effective word cleared, for a recursive call; the type record
// is copied too when the word came from there. The descriptor itself is never changed.
class FieldCopy {
public:
    FieldCopy(const MetaInfoField& field, std::uint32_t clear_bits);
    FieldCopy(const FieldCopy&) = delete;
    FieldCopy& operator=(const FieldCopy&) = delete;

    MetaInfoField& field() { return field_; }
    operator const MetaInfoField&() const { return field_; }

private:
    MetaInfoField field_;
    FieldTypeRecord record_{};
};

class SerializerBase {
public:
    // The registry is asked for only when `use_registry` is set; services that the locator does
    // not give stay null (the serializers check allocator and tracer themselves).
    SerializerBase(IServiceLocator* locator, IMetaInfoProvider* provider, bool use_registry);
    SerializerBase(const SerializerBase&) = delete;
    SerializerBase& operator=(const SerializerBase&) = delete;
    virtual ~SerializerBase();

    // Visitor operations, in their fixed order.
    virtual result_t Serialize(SerializationContext& context, const void* object,
                               const MetaInfo* descriptor);
    // Without a descriptor the stored id gives the type of a new object; an existing object
    // without one is refused (eInvalidArg).
    virtual result_t Deserialize(SerializationContext& context, void** object,
                                 const MetaInfo** descriptor);
    // `code` is -1 for "unique_id" and 0 for values that belong to no field.
    virtual result_t WriteValue(SerializationContext& context, const char* name,
                                std::int32_t code, const Variant* value,
                                const MetaInfoField* field) = 0;
    // By-reference tags write through to the referenced variable.
    virtual result_t ReadValue(SerializationContext& context, const char* name,
                               std::int32_t code, Variant* value, const MetaInfoField* field) = 0;
    virtual result_t WriteNestedObject(SerializationContext& context, const char* name,
                                       std::int32_t code, const void* object,
                                       const MetaInfo* descriptor, std::uint32_t mode) = 0;
    virtual result_t ReadNestedObject(SerializationContext& context, const char* name,
                                      std::int32_t code, void** object,
                                      const MetaInfo** descriptor, const MetaInfoField& field,
                                      std::uint32_t mode) = 0;
    virtual result_t WriteContainer(SerializationContext& context, const char* name,
                                    std::int32_t code, const void* container,
                                    const MetaInfoField& field) = 0;
    virtual result_t ReadContainer(SerializationContext& context, const char* name,
                                   std::int32_t code, void* container,
                                   const MetaInfoField& field) = 0;
    // eNotImplemented: the field has no hook form and takes the normal path.
    virtual result_t WriteWithHook(SerializationContext& context, const void* value,
                                   const MetaInfoField& field) = 0;
    virtual result_t ReadWithHook(SerializationContext& context, void* value,
                                  const MetaInfoField& field) = 0;
    virtual result_t BeginSerialize(SerializationContext& context);
    virtual result_t EndSerialize(SerializationContext& context, result_t result);
    virtual result_t BeginDeserialize(SerializationContext& context);
    virtual result_t EndDeserialize(SerializationContext& context, result_t result);
    virtual result_t BeginWriteObject(SerializationContext& context);
    virtual result_t EndWriteObject(SerializationContext& context, result_t result);
    virtual result_t BeginReadObject(SerializationContext& context);
    virtual result_t EndReadObject(SerializationContext& context, result_t result);
    virtual result_t WriteObject(SerializationContext& context, const MetaInfo* descriptor,
                                 const void* object, bool framed);
    // Creates the object when *object is null; an object created here is destroyed again when
    // the read fails, so a failed read leaves nothing behind.
    virtual result_t ReadObject(SerializationContext& context, const MetaInfo* descriptor,
                                void** object, bool framed);
    virtual result_t WriteFieldAt(SerializationContext& context, const void* object,
                                  const MetaInfoField& field);
    virtual result_t WriteField(SerializationContext& context, const void* value,
                                const MetaInfoField& field);
    virtual result_t ReadFieldAt(SerializationContext& context, void* object,
                                 const MetaInfoField& field);
    virtual result_t ReadField(SerializationContext& context, void* value,
                               const MetaInfoField& field);
    virtual result_t WriteFieldValue(SerializationContext& context, const void* value,
                                     const MetaInfoField& field);
    virtual result_t ReadFieldValue(SerializationContext& context, void** value,
                                    const MetaInfoField& field);
    virtual result_t WriteSimpleField(SerializationContext& context, const void* value,
                                      const MetaInfoField& field);
    virtual result_t ReadSimpleField(SerializationContext& context, void** value,
                                     const MetaInfoField& field);
    virtual result_t OnFieldError(SerializationContext& context, const MetaInfo* descriptor,
                                  const MetaInfoField& field, result_t result);
    // Whether the field loop goes on past a field whose read failed with `result`: a
    // non-strict read skips what is not stored.
    virtual bool SkipsMissingField(SerializationContext& context, result_t result);
    // The descriptor of the elements of a container of objects held through pointers; every
    // element gets the same one. Null when none is known.
    virtual const MetaInfo* GetElementMetaInfo(const void* element, const MetaInfoField& field);
    virtual result_t CreateObject(SerializationContext& context, const MetaInfo* descriptor,
                                  void** out);

    // Provider first, then the registry when it is to be used; eMetaInfoNotFound (traced at
    // level 500) when neither knows the id.
    result_t GetMetaInfo(std::uint32_t id, const MetaInfo** out);
    // The key field of a descriptor, looked for through its base parts; null when none.
    const MetaInfoField* FindKeyField(const MetaInfo* descriptor);
    result_t WriteVariantField(SerializationContext& context, const Variant* value,
                               const MetaInfoField& field);
    result_t ReadVariantField(SerializationContext& context, Variant* value,
                              const MetaInfoField& field);

    // The one descriptor of the elements of a container of objects: its container operations,
    // else the lookup of its code; null when neither knows it.
    const MetaInfo* StaticElementMetaInfo(const MetaInfoField& field);
    // The descriptor of a nested object or base part: its type record's cell, else the lookup
    // of its code.
    result_t GetNestedMetaInfo(const MetaInfoField& field, const MetaInfo** out);
    // Destroys and frees an object that this walker's allocator gave.
    void DestroyObject(const MetaInfo* descriptor, void* object);

    IAllocator* allocator() const { return allocator_.get(); }
    ITracer* tracer() const { return tracer_.get(); }
    // Not counted: the serializer that owns the walker holds the locator. Hooks and failure
    // records get it.
    IServiceLocator* locator() const { return locator_; }

private:
    bool CanLookUp() const;

    IServiceLocator* locator_;

    objptr_t<IMetaInfoRegistry> registry_;
    objptr_t<IAllocator> allocator_;
    objptr_t<ITracer> tracer_;
    objptr_t<IMetaInfoProvider> provider_;
    bool use_registry_;
};

}  // namespace orx
