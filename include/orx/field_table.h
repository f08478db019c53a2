// Builders of the constant field tables and descriptors of a module. Every table and
// descriptor made with them is a constant expression, so it is complete before any dynamic
// initialiser of the module runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/generated_meta_info_ops.h"
#include "orx/meta_info.h"
#include "orx/ser_object_ptr.h"
#include "orx/vector.h"
#include "orx/vector_container_ops.h"

namespace orx::detail {

// The byte width that a simple type code stands for, or 0 when its width is not fixed here.
constexpr std::uint32_t WidthOfTypeCode(std::uint32_t code)
{
    switch (code) {
    case type_code::kInt8:
    case type_code::kBool: return 1;
    case type_code::kInt16: return 2;
    case type_code::kInt32: return 4;
    case type_code::kInt64:
    case type_code::kDateTime: return 8;
    default: return 0;
    }
}

constexpr MetaInfoField SimpleField(std::uint32_t code, const char* name, std::size_t offset,
                                    std::size_t size)
{
    return {code, name, type_word::kSimpleField, static_cast<std::uint32_t>(offset),
            static_cast<std::uint32_t>(size), nullptr, nullptr, {}, 0};
}

// The same, with the member's width checked against the one its code stands for.
template <std::uint32_t Code, std::size_t Size>
constexpr MetaInfoField SimpleFieldOf(const char* name, std::size_t offset)
{
    static_assert(WidthOfTypeCode(Code) == 0 || WidthOfTypeCode(Code) == Size,
                  "the member's width differs from its type code's");
    return SimpleField(Code, name, offset, Size);
}

// A byte array held inline in the record, carried as one byte range.
constexpr MetaInfoField InlineByteArrayField(const char* name, std::size_t offset,
                                             std::size_t size)
{
    return {type_code::kInt8, name, type_word::kInlineByteArrayField,
            static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), nullptr,
            nullptr, {}, 0};
}

// An owning SerObjectPtr to an object of the type `base_id` or one derived from it; the
// descriptor comes from the holder.
constexpr MetaInfoField SerObjectPtrField(std::uint32_t base_id, const char* name,
                                          std::size_t offset)
{
    return {base_id, name, type_word::kSerObjectPtrField, static_cast<std::uint32_t>(offset),
            static_cast<std::uint32_t>(sizeof(SerObjectPtr)), nullptr, nullptr, {}, 0};
}

// A vector_t of embedded `Element` records: the element type's id as the code, the vector's
// type record (kind 0x12000) with its container operations.
template <class Element>
constexpr MetaInfoField VectorField(const char* name, std::size_t offset)
{
    return {MetaInfoTraits<Element>::kId, name, type_code::kDescribed,
            static_cast<std::uint32_t>(offset),
            static_cast<std::uint32_t>(sizeof(vector_t<Element>)), nullptr, nullptr,
            &kVectorTypeRecord<Element>, 0};
}

// The base part of a derived record: no name, offset 0, the size from the type record.
template <class Base>
constexpr MetaInfoField BasePartField()
{
    return MakeFieldInfo<Base>(nullptr, 0);
}

template <class T>
constexpr MetaInfo Describe(const char* type_name, const MetaInfoField* fields)
{
    return {MetaInfoTraits<T>::kId, type_name, static_cast<std::uint32_t>(sizeof(T)), fields,
            &kGeneratedMetaInfoOps<T>};
}

}  // namespace orx::detail

// A simple field of a record, named as the member.
#define ORX_SIMPLE_FIELD(Record, member, code)                                        \
    ::orx::detail::SimpleFieldOf<(code), sizeof(Record::member)>(#member,             \
                                                                 offsetof(Record, member))

// A vector of embedded described records, named as the member.
#define ORX_VECTOR_FIELD(Record, member)                                              \
    ::orx::detail::VectorField<typename decltype(Record::member)::value_type>(        \
        #member, offsetof(Record, member))

// An embedded described record, named as the member.
#define ORX_EMBEDDED_FIELD(Record, member)                                                  \
    ::orx::detail::MakeFieldInfo<decltype(Record::member)>(#member, offsetof(Record, member))
