// The container operations of an orx::vector_t of plain values (numbers, strings), for test
// descriptors of container fields; the elements have no descriptor.
#pragma once

#include <cstdint>

#include "orx/exception_mapping.h"
#include "orx/meta_info.h"
#include "orx/vector.h"

namespace orx_test {

template <class T>
class PlainVectorOps final : public orx::ContainerOps {
public:
    using Vector = orx::vector_t<T>;

    constexpr PlainVectorOps() = default;

    orx::result_t Resize(void* container, std::uint32_t count) const override
    {
        return orx::CallGuarded([&] {
            static_cast<Vector*>(container)->resize(count);
            return orx::sOk;
        });
    }
    orx::result_t GetCount(const void* container, std::uint32_t* count) const override
    {
        *count = static_cast<std::uint32_t>(static_cast<const Vector*>(container)->size());
        return orx::sOk;
    }
    orx::result_t GetElement(void* container, std::uint32_t index, void** element) const override
    {
        auto& vector = *static_cast<Vector*>(container);
        if (index >= vector.size())
            return orx::eInvalidArg;
        *element = &vector[index];
        return orx::sOk;
    }
    orx::result_t GetElementMetaInfo(const orx::MetaInfo**) const override
    {
        return orx::eNotFound;
    }
    orx::result_t GetElementSize(std::uint32_t* size) const override
    {
        *size = static_cast<std::uint32_t>(sizeof(T));
        return orx::sOk;
    }
};

template <class T>
inline constexpr PlainVectorOps<T> kPlainVectorOps{};

}  // namespace orx_test
