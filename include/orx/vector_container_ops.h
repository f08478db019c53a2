// The container operations of an orx::vector_t, of described records or of plain values, and
// the type record of a vector of records, for fields that hold one.
#pragma once

#include <cstdint>

#include "orx/exception_mapping.h"
#include "orx/meta_info.h"
#include "orx/vector.h"

namespace orx::detail {

// The operations every orx::vector_t of `Element` shares; the element descriptor is the
// derived class's.
template <class Element>
class VectorElementOps : public ContainerOps {
public:
    using Container = vector_t<Element>;

    constexpr VectorElementOps() = default;

    // New elements are value-initialised; a failed growth comes back as its result code and
    // leaves the vector as it was.
    result_t Resize(void* container, std::uint32_t count) const override
    {
        if (!container)
            return eInvalidArg;
        return CallGuarded([&] {
            static_cast<Container*>(container)->resize(count);
            return sOk;
        });
    }

    result_t GetCount(const void* container, std::uint32_t* count) const override
    {
        if (!container || !count)
            return eInvalidArg;
        *count = static_cast<const Container*>(container)->size();
        return sOk;
    }

    result_t GetElement(void* container, std::uint32_t index, void** element) const override
    {
        if (!container || !element)
            return eInvalidArg;
        auto& vector = *static_cast<Container*>(container);
        if (index >= vector.size())
            return eInvalidArg;
        *element = &vector[index];
        return sOk;
    }

    result_t GetElementSize(std::uint32_t* size) const override
    {
        if (!size)
            return eInvalidArg;
        *size = static_cast<std::uint32_t>(sizeof(Element));
        return sOk;
    }
};

// A vector of a described record.
template <class Element>
class VectorContainerOps final : public VectorElementOps<Element> {
public:
    constexpr VectorContainerOps() = default;

    result_t GetElementMetaInfo(const MetaInfo** descriptor) const override
    {
        if (!descriptor)
            return eInvalidArg;
        const MetaInfo* cell = MetaInfoTraits<Element>::cell;
        if (!cell)
            return eNotFound;
        *descriptor = cell;
        return sOk;
    }
};

template <class Element>
inline constexpr VectorContainerOps<Element> kVectorContainerOps{};

// The type record of a vector of embedded `Element` records: its operations, its elements'
// descriptor cell.
template <class Element>
inline constexpr FieldTypeRecord kVectorTypeRecord{
    FieldTypeRecord::kFormat,
    type_word::kVectorOfEmbedded,
    0,
    static_cast<std::uint32_t>(sizeof(vector_t<Element>)),
    &kVectorContainerOps<Element>,
    &MetaInfoTraits<Element>::cell,
    nullptr};

// A vector of values that have no descriptor (numbers, strings, fixed byte arrays).
template <class Element>
class PlainVectorContainerOps final : public VectorElementOps<Element> {
public:
    constexpr PlainVectorContainerOps() = default;

    result_t GetElementMetaInfo(const MetaInfo**) const override { return eNotFound; }
};

template <class Element>
inline constexpr PlainVectorContainerOps<Element> kPlainVectorContainerOps{};

}  // namespace orx::detail
