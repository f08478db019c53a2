/*
 * Frees a block through its allocator, or through std::free when the allocator is null.
 */
#include <cstdlib>

#include "orx/iallocator.h"

namespace orx {

void FreeBlock(IAllocator* allocator, void* block)
{
    if (allocator)
        allocator->Free(block);
    else
        std::free(block);
}

}  // namespace orx
