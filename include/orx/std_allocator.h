// A standard-library allocator over an orx::IAllocator, so that the nodes of standard containers
// come from the allocator service of the component that owns them (the C heap without one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "orx/iallocator.h"

namespace orx {

template <class T>
class StdAllocator {
public:
    using value_type = T;

    // `allocator` (may be null) must outlive every container that uses this allocator; the
    // owning component holds the reference.
    explicit StdAllocator(IAllocator* allocator) noexcept : allocator_(allocator) {}
    template <class U>
    StdAllocator(const StdAllocator<U>& other) noexcept : allocator_(other.allocator())
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > 0xFFFFFFFFu / sizeof(T))
            throw std::bad_alloc();
        const auto size = static_cast<std::uint32_t>(n * sizeof(T));
        void* block = allocator_ ? allocator_->Alloc(size) : std::malloc(size ? size : 1);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t) noexcept { FreeBlock(allocator_, block); }

    IAllocator* allocator() const noexcept { return allocator_; }

    template <class U>
    bool operator==(const StdAllocator<U>& other) const noexcept
    {
        return allocator_ == other.allocator();
    }
    template <class U>
    bool operator!=(const StdAllocator<U>& other) const noexcept
    {
        return allocator_ != other.allocator();
    }

private:
    IAllocator* allocator_;
};

}  // namespace orx
