// Type descriptors of serialisable types: static data of the module that defines the type,
// complete before any of its code runs and never copied, freed or changed afterwards.
//
// A descriptor (MetaInfo) names its type's serialization id, name and size, a table of field
// records (MetaInfoField) and the type's generated operations (MetaInfoOps). Fields of described
// types point at the static FieldTypeRecord of that type; a value type serialises itself through
// an IValueHook. Everything here is constant-initialised, so it is complete before any dynamic
// initialiser of any module runs, whatever the order of the translation units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/result_codes.h"
#include "orx/vector.h"

namespace orx {

class IAllocator;
class IServiceLocator;
class IStorage;
class IValueHook;
class IValueTextConverter;
class ContainerOps;
struct FieldTypeRecord;
struct MetaInfoField;

// The generated operations of one described type: one static object per type, without a
// reference count. The order of the operations is fixed.
class MetaInfoOps {
public:
    // Copy-constructs the type at `place` from `source`, or default-constructs it when
    // `source` is null; a null `place` does nothing.
    virtual void Construct(void* place, const void* source) const = 0;
    // Allocates the descriptor's size from `allocator` and constructs there as Construct does;
    // null when the allocation failed (nothing is constructed then).
    virtual void* Create(const void* source, IAllocator* allocator) const = 0;
    // Runs the type's destructor in place; the memory is not freed.
    virtual void Destroy(void* object) const = 0;
    // Copy assignment from `source` to `destination`.
    virtual void Assign(const void* source, void* destination) const = 0;
    // Answers sOk for generated operations and eNotSupported for abstract types; nothing calls it.
    virtual result_t Reserved() const = 0;

protected:
    constexpr MetaInfoOps() = default;
    MetaInfoOps(const MetaInfoOps&) = default;
    MetaInfoOps& operator=(const MetaInfoOps&) = default;
    ~MetaInfoOps() = default;
};

// The descriptor of one serialisable type.
struct MetaInfo {
    // Unique among the descriptors that can meet in one registry; stored with every object.
    std::uint32_t serialization_id;
    // Used only in messages.
    const char* type_name;
    // Bytes that Create allocates.
    std::uint32_t size;
    // Never null: a type without serialised fields has a table holding only the terminator.
    const MetaInfoField* fields;
    const MetaInfoOps* operations;
};

// Type codes of simple fields (0 to 65), with the ones this system's descriptors use named.
namespace type_code {
constexpr std::uint32_t kCount = 66;
constexpr std::uint32_t kInt8 = 15;   // one byte; also inline byte arrays and byte vectors
constexpr std::uint32_t kInt16 = 17;  // ports and 16-bit counts
constexpr std::uint32_t kInt32 = 18;  // 32-bit counts, times and enumerations
constexpr std::uint32_t kInt64 = 19;  // sizes and sector numbers
constexpr std::uint32_t kString8 = 33;
// Marks a field described through its type record in bits 0-11 of a type word.
constexpr std::uint32_t kDescribed = 37;
constexpr std::uint32_t kBool = 38;      // one byte
constexpr std::uint32_t kDateTime = 39;  // 64-bit tick count
constexpr std::uint32_t kVariant = 40;   // the field is an orx::Variant
constexpr std::uint32_t kByteRange = 41;
constexpr std::uint32_t kString16 = 64;
}  // namespace type_code

// The Variant tag under which a simple field of each type code travels. Codes 38 and 40 are
// handled before the table is consulted; an entry below 2 means no simple value kind.
inline constexpr std::uint32_t TypeCodeVariantTags[type_code::kCount] = {
    0,  0,  7,  8,  9,  10, 2,  3,  8,  0,   //  0- 9
    0,  9,  0,  5,  9,  3,  0,  4,  5,  6,   // 10-19
    9,  9,  9,  9,  9,  9,  9,  9,  9,  9,   // 20-29
    10, 0,  11, 14, 0,  0,  0,  0,  2,  12,  // 30-39
    0,  16, 0,  0,  0,  0,  0,  0,  0,  0,   // 40-49
    0,  0,  0,  5,  5,  0,  0,  0,  0,  0,   // 50-59
    9,  9,  9,  9,  15, 14,                  // 60-65
};

// The table's entry, or 0 for a code past its end.
constexpr std::uint32_t VariantTagOfTypeCode(std::uint32_t code)
{
    return code < type_code::kCount ? TypeCodeVariantTags[code] : 0;
}

// Bits of a type word.
namespace type_word {
// Bits 0-11: the value 37 (type_code::kDescribed) marks a field described through its type record.
constexpr std::uint32_t kLowBits = 0x00000FFF;
// The field holds a pointer to the value (on container elements: the elements are pointers).
constexpr std::uint32_t kPointer = 0x00000010;
// Key field: its text names the object's node when the object is a container element.
constexpr std::uint32_t kKey = 0x00000040;
// Set in every base-part type record.
constexpr std::uint32_t kBaseRecord = 0x00000080;
// A container reached through ContainerOps; on code 15 exactly 0x2000 is a byte vector value.
constexpr std::uint32_t kContainer = 0x00002000;
// On code 15 exactly 0x4000 is an inline byte array; elsewhere a container like 0x2000.
constexpr std::uint32_t kInlineArray = 0x00004000;
// The field holds a pointer, dereferenced before any other bit is looked at.
constexpr std::uint32_t kIndirect = 0x00008000;
// The kind, read once the two mark bits are stripped.
constexpr std::uint32_t kKindMask = 0x0FFF0000;
constexpr std::uint32_t kKindSimple = 0x00000000;
constexpr std::uint32_t kKindEmbedded = 0x00010000;
// Owning holder that records its object's id: object pointer, uint32 id, IAllocator.
constexpr std::uint32_t kKindIdHolder = 0x00020000;
// orx::SerObjectPtr: object pointer, descriptor pointer, IAllocator.
constexpr std::uint32_t kKindSerObjectPtr = 0x00030000;
constexpr std::uint32_t kKindBasePart = 0x00040000;
// A further object kind that no descriptor of this system uses.
constexpr std::uint32_t kKindOther = 0x00050000;
// Optional value followed by an "enabled" byte.
constexpr std::uint32_t kEnabledMark = 0x01000000;
// Value with an "initialized" byte after it.
constexpr std::uint32_t kInitializedMark = 0x02000000;
// Described object: the effective type word is the type record's.
constexpr std::uint32_t kDescribed = 0x20000000;
// The hook is called in its extended form (with the serializer's locator).
constexpr std::uint32_t kExtendedHook = 0x40000000;
// Ends a field table.
constexpr std::uint32_t kTerminator = 0xFFFFFFFF;

// The type words that this system's descriptors and type records hold.
constexpr std::uint32_t kSimpleField = 0;
constexpr std::uint32_t kInlineByteArrayField = kInlineArray;
constexpr std::uint32_t kVectorOfEmbedded = kKindEmbedded | kContainer;
constexpr std::uint32_t kSerObjectPtrField = kKindSerObjectPtr;
constexpr std::uint32_t kEmbeddedDescribed = kDescribed | kKindEmbedded;
constexpr std::uint32_t kBasePart = kDescribed | kKindBasePart | kBaseRecord;
constexpr std::uint32_t kValueTypeSelf = kExtendedHook | kDescribed | kKindEmbedded;

// The bits of a field that holds several elements.
constexpr std::uint32_t kContainerBits = kContainer | kInlineArray;

// The kind of a word, mark bits stripped.
constexpr std::uint32_t KindOf(std::uint32_t word)
{
    return (word & ~(kEnabledMark | kInitializedMark)) & kKindMask;
}
}  // namespace type_word

// The type-record word of a field record: the type record of a described field, or the
// ContainerOps of a container field that has no type record.
union TypeRecordPointer {
    constexpr TypeRecordPointer() : record(nullptr) {}
    constexpr TypeRecordPointer(const FieldTypeRecord* type_record) : record(type_record) {}
    constexpr TypeRecordPointer(const ContainerOps* ops) : container_ops(ops) {}

    const FieldTypeRecord* record;
    const ContainerOps* container_ops;
};

// One field record. A table ends with a record whose type word is type_word::kTerminator.
struct MetaInfoField {
    // The type code of a simple field; the serialization id of the type of a described field.
    std::uint32_t code;
    // The name the storages show; null for a base part, "" for a value type's self field.
    const char* name;
    std::uint32_t type_word;
    std::uint32_t offset;
    // 0 where the size comes from the type record (embedded objects and base parts).
    std::uint32_t size;
    // The hook that serialises this field by itself (value types), else null.
    const IValueHook* hook;
    // Passed to the storage's SetValue and GetValue for this field; null in this system.
    IValueTextConverter* converter;
    // Null for simple fields.
    TypeRecordPointer type_record;
    std::uint32_t reserved;
};

// The record a terminated table ends with.
inline constexpr MetaInfoField kFieldTableEnd{0, nullptr, type_word::kTerminator, 0, 0,
                                              nullptr, nullptr, {}, 0};

// A static record per described type; fields of that type point at it.
struct FieldTypeRecord {
    static constexpr std::uint32_t kFormat = 2;

    std::uint32_t format_word;
    // The type word that governs fields of this type.
    std::uint32_t type_word;
    std::uint32_t reserved;
    std::uint32_t size;
    // The type's container operations when it is a container, else null.
    const ContainerOps* container_ops;
    // The cell holding the type's descriptor (it may hold null: the descriptor is then found by
    // serialization id through the registry).
    const MetaInfo* const* descriptor_cell;
    // Construction and destruction in place for fields with the "initialized" mark; null in
    // this module.
    const MetaInfoOps* value_ops;
};

// The word the serializers obey: the type record's when the field has one and its own word is
// marked as described (bit 0x20000000 or 37 in the low bits), else the field's own.
constexpr std::uint32_t EffectiveTypeWord(const MetaInfoField& field)
{
    const bool described = (field.type_word & type_word::kDescribed) != 0 ||
                           (field.type_word & type_word::kLowBits) == type_code::kDescribed;
    return described && field.type_record.record ? field.type_record.record->type_word
                                                 : field.type_word;
}

// The operations of one container type: each returns eInvalidArg for a null pointer argument.
class ContainerOps {
public:
    // Makes the container hold `count` elements (new ones default-constructed); an exception
    // inside is returned as its result code.
    virtual result_t Resize(void* container, std::uint32_t count) const = 0;
    virtual result_t GetCount(const void* container, std::uint32_t* count) const = 0;
    // The address of element `index`; eInvalidArg when index is not below the count.
    virtual result_t GetElement(void* container, std::uint32_t index, void** element) const = 0;
    // The element type's descriptor from its cell; eNotFound when the cell is empty.
    virtual result_t GetElementMetaInfo(const MetaInfo** descriptor) const = 0;
    virtual result_t GetElementSize(std::uint32_t* size) const = 0;

protected:
    constexpr ContainerOps() = default;
    ContainerOps(const ContainerOps&) = default;
    ContainerOps& operator=(const ContainerOps&) = default;
    ~ContainerOps() = default;
};

// The bytes a hook reads from: it advances `current` past what it consumed.
struct ReadCursor {
    const std::uint8_t* current;
    const std::uint8_t* end;
};

// A value type's self-serialisation. A static object without a reference count; operations in
// this order. A hook that returns eNotImplemented makes the serializer fall back to the field's
// ordinary handling.
class IValueHook {
public:
    // Writes the value into the node.
    virtual result_t Save(const void* value, IStorage* node) const = 0;
    // Makes `out` exactly the value's binary form.
    virtual result_t Write(const void* value, vector_t<std::uint8_t>* out) const = 0;
    // Reads the value from the node into *destination.
    virtual result_t Load(void** destination, IStorage* node) const = 0;
    // Reads the value from data[0, size).
    virtual result_t Read(void** destination, const std::uint8_t* data,
                          std::uint32_t size) const = 0;
    virtual std::uint32_t GetVersion() const = 0;
    virtual result_t SaveV2(IServiceLocator* locator, const void* value,
                            IStorage* node) const = 0;
    virtual result_t WriteV2(IServiceLocator* locator, const void* value,
                             vector_t<std::uint8_t>* out) const = 0;
    virtual result_t LoadV2(IServiceLocator* locator, void** destination,
                            IStorage* node) const = 0;
    // Reads from input->current up to input->end and advances input->current past the value.
    virtual result_t ReadV2(IServiceLocator* locator, void** destination,
                            ReadCursor* input) const = 0;

protected:
    constexpr IValueHook() = default;
    IValueHook(const IValueHook&) = default;
    IValueHook& operator=(const IValueHook&) = default;
    ~IValueHook() = default;
};

// The hooks of this framework: version 2, whose first four operations call the extended ones
// with a null locator.
class ValueHook : public IValueHook {
public:
    result_t Save(const void* value, IStorage* node) const final
    {
        return SaveV2(nullptr, value, node);
    }
    result_t Write(const void* value, vector_t<std::uint8_t>* out) const final
    {
        return WriteV2(nullptr, value, out);
    }
    result_t Load(void** destination, IStorage* node) const final
    {
        return LoadV2(nullptr, destination, node);
    }
    result_t Read(void** destination, const std::uint8_t* data, std::uint32_t size) const final
    {
        ReadCursor input{data, data + size};
        return ReadV2(nullptr, destination, &input);
    }
    std::uint32_t GetVersion() const final { return 2; }

protected:
    constexpr ValueHook() = default;
    ~ValueHook() = default;
};

// What code that knows a described type at compile time needs of it, specialised for each
// described type (ORX_DESCRIBED_TYPE):
//   kId     its serialization id;
//   cell    its descriptor cell, a static pointer holding its descriptor from load on;
//   record  its FieldTypeRecord, for the types that others embed or derive from
//           (ORX_DESCRIBED_EMBEDDABLE_TYPE).
// All of it is constant-initialised: available before any dynamic initialiser runs.
template <class T>
struct MetaInfoTraits;

// The type's descriptor, read from its cell without a registry.
template <class T>
const MetaInfo* DescriptorOf() noexcept
{
    return MetaInfoTraits<T>::cell;
}

namespace detail {

// The static type record of T; its descriptor-cell word is T's cell.
template <class T>
constexpr const FieldTypeRecord* GetFieldTypeRecord() noexcept
{
    return &MetaInfoTraits<T>::record;
}

// The field record of a field of described type T at `offset`: T's id as the code, the type
// record's word, size 0 (the record has it), T's record.
template <class T>
constexpr MetaInfoField MakeFieldInfo(const char* name, std::uint32_t offset) noexcept
{
    return {MetaInfoTraits<T>::kId, name, MetaInfoTraits<T>::record.type_word, offset, 0,
            nullptr, nullptr, &MetaInfoTraits<T>::record, 0};
}

}  // namespace detail

// Words of 32 bits on the 32-bit target, pointers pointer-wide elsewhere.
static_assert(offsetof(MetaInfo, serialization_id) == 0);
static_assert(offsetof(MetaInfo, type_name) == sizeof(void*));
static_assert(offsetof(MetaInfo, size) == 2 * sizeof(void*));
static_assert(offsetof(MetaInfo, fields) == 3 * sizeof(void*));
static_assert(offsetof(MetaInfo, operations) == 4 * sizeof(void*));
#if defined(__i386__)
static_assert(sizeof(MetaInfo) == 20);
static_assert(sizeof(MetaInfoOps) == 4);
static_assert(sizeof(MetaInfoField) == 36);
static_assert(offsetof(MetaInfoField, name) == 4);
static_assert(offsetof(MetaInfoField, type_word) == 8);
static_assert(offsetof(MetaInfoField, offset) == 12);
static_assert(offsetof(MetaInfoField, size) == 16);
static_assert(offsetof(MetaInfoField, hook) == 20);
static_assert(offsetof(MetaInfoField, converter) == 24);
static_assert(offsetof(MetaInfoField, type_record) == 28);
static_assert(offsetof(MetaInfoField, reserved) == 32);
static_assert(sizeof(FieldTypeRecord) == 28);
static_assert(offsetof(FieldTypeRecord, descriptor_cell) == 20);
static_assert(sizeof(ContainerOps) == 4);
static_assert(sizeof(IValueHook) == 4);
#endif

}  // namespace orx

// Declares a described type's serialization id and descriptor cell (the cell is defined beside
// the descriptor). Use at global scope.
#define ORX_DESCRIBED_TYPE(Type, id)                          \
    template <>                                               \
    struct orx::MetaInfoTraits<Type> {                        \
        static constexpr std::uint32_t kId = (id);            \
        static const ::orx::MetaInfo* const cell;             \
    }

// The same for a type that others embed or derive from, with the type word of its fields.
#define ORX_DESCRIBED_EMBEDDABLE_TYPE(Type, id, word)                                   \
    template <>                                                                         \
    struct orx::MetaInfoTraits<Type> {                                                  \
        static constexpr std::uint32_t kId = (id);                                      \
        static const ::orx::MetaInfo* const cell;                                       \
        static constexpr ::orx::FieldTypeRecord record{                                 \
            ::orx::FieldTypeRecord::kFormat, (word), 0, sizeof(Type), nullptr, &cell,   \
            nullptr};                                                                   \
    }
