// The operations that every described type gets from one template: construction in place (a
// copy, or the type's default construction), creation through an allocator, destruction in
// place and copy assignment. What default construction means for a type family is the type's
// own default constructor: plain records leave their memory as it was, records with defaults
// set them.
#pragma once

#include <new>

#include "orx/iallocator.h"
#include "orx/meta_info.h"

namespace orx::detail {

template <class T>
class GeneratedMetaInfoOps final : public MetaInfoOps {
public:
    constexpr GeneratedMetaInfoOps() = default;

    void Construct(void* place, const void* source) const override
    {
        if (!place)
            return;
        if (source)
            ::new (place) T(*static_cast<const T*>(source));
        else
            ::new (place) T;
    }

    // Null without an allocator or when the allocation fails. A copy that throws frees the
    // memory again before the exception goes on.
    void* Create(const void* source, IAllocator* allocator) const override
    {
        if (!allocator)
            return nullptr;
        void* memory = allocator->Alloc(sizeof(T));
        if (!memory)
            return nullptr;
        try {
            Construct(memory, source);
        } catch (...) {
            allocator->Free(memory);
            throw;
        }
        return memory;
    }

    // Polymorphic types are destroyed through their virtual destructor.
    void Destroy(void* object) const override { static_cast<T*>(object)->~T(); }

    void Assign(const void* source, void* destination) const override
    {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
    }

    result_t Reserved() const override { return sOk; }
};

// The one operations object of T.
template <class T>
inline constexpr GeneratedMetaInfoOps<T> kGeneratedMetaInfoOps{};

// For types that cannot be instantiated: nothing is done, Create gives null and the fifth
// operation answers eNotSupported.
class AbstractTypeOps final : public MetaInfoOps {
public:
    constexpr AbstractTypeOps() = default;

    void Construct(void*, const void*) const override {}
    void* Create(const void*, IAllocator*) const override { return nullptr; }
    void Destroy(void*) const override {}
    void Assign(const void*, void*) const override {}
    result_t Reserved() const override { return eNotSupported; }
};

inline constexpr AbstractTypeOps kAbstractTypeOps{};

}  // namespace orx::detail
