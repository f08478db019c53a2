// Type descriptors of serialisable types: static data of the module that defines the type,
// complete before any of its code runs and never copied, freed or changed afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/result_codes.h"

namespace orx {

class IAllocator;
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
    MetaInfoOps() = default;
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

// Words of 32 bits on the 32-bit target, pointers pointer-wide elsewhere.
static_assert(offsetof(MetaInfo, serialization_id) == 0);
static_assert(offsetof(MetaInfo, type_name) == sizeof(void*));
static_assert(offsetof(MetaInfo, size) == 2 * sizeof(void*));
static_assert(offsetof(MetaInfo, fields) == 3 * sizeof(void*));
static_assert(offsetof(MetaInfo, operations) == 4 * sizeof(void*));
#if defined(__i386__)
static_assert(sizeof(MetaInfo) == 20);
static_assert(sizeof(MetaInfoOps) == 4);
#endif

}  // namespace orx
