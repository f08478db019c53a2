#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// The memory source of the framework; a block always goes back to the allocator that gave it.
class IAllocator : public IObject {
public:
    static constexpr iid_t interface_id = 0x9CCA5603;
    static constexpr iid_t service_id = interface_id;

    // Returns a block of `size` bytes, or null.
    virtual void* Alloc(std::uint32_t size) = 0;
    // Returns the moved block, or null (the old block then stays valid).
    virtual void* Realloc(void* block, std::uint32_t size) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~IAllocator() = default;
};

// Frees a block through `allocator`, or with free() when it is null.
void FreeBlock(IAllocator* allocator, void* block);

}  // namespace orx
