// Allocator objects over the C heap, made with operator new; each counts once in the module's
// object count while it lives.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "orx/iallocator.h"
#include "orx/interface_list.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

namespace detail {

inline void* MallocBlock(std::uint32_t size) { return std::malloc(size); }
inline void* CallocBlock(std::uint32_t size) { return std::calloc(size, 1); }

}  // namespace detail

template <void* (*AllocBlock)(std::uint32_t)>
class HeapAllocator : public IAllocator, public ObjectRootEx<NoServiceStrategy> {
public:
    using Interfaces = InterfaceList<IAllocator>;
    using CreationPolicy = SimpleObjectFactory;

    void* Alloc(std::uint32_t size) override { return AllocBlock(size); }
    void* Realloc(void* block, std::uint32_t size) override { return std::realloc(block, size); }
    void Free(void* block) override { std::free(block); }

protected:
    HeapAllocator() = default;
    ~HeapAllocator() = default;
};

using MallocAllocator = HeapAllocator<&detail::MallocBlock>;
// Blocks come zero-filled.
using CallocAllocator = HeapAllocator<&detail::CallocBlock>;
// The allocator of a root locator that has no parent.
using DefaultAllocator = MallocAllocator;

// A new allocator with the caller's one reference; throws std::bad_alloc.
template <class Allocator>
IAllocator* NewHeapAllocator()
{
    return SimpleObjectFactory::New<Allocator>();
}

}  // namespace orx
