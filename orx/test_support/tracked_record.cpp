/*
 * Creates, copies and destroys TrackedRecord objects in memory supplied from outside, counting the
 * creations and destructions asked for.
 */
#include "orx_test/tracked_record.h"

#include <new>

#include "orx/iallocator.h"

namespace orx_test {

void TrackedRecordOps::Construct(void* place, const void* source) const
{
    if (!place)
        return;
    if (source)
        ::new (place) TrackedRecord(*static_cast<const TrackedRecord*>(source));
    else
        ::new (place) TrackedRecord();
}

void* TrackedRecordOps::Create(const void* source, orx::IAllocator* allocator) const
{
    // Counted before the allocation, so a failed one, which returns null, counts too.
    ++creates;
    void* memory = allocator->Alloc(sizeof(TrackedRecord));
    if (memory)
        Construct(memory, source);
    return memory;
}

void TrackedRecordOps::Destroy(void* object) const
{
    ++destroys;
    // Ends the object's life without freeing its memory, which is left to the caller.
    static_cast<TrackedRecord*>(object)->~TrackedRecord();
}

void TrackedRecordOps::Assign(const void* source, void* destination) const
{
    *static_cast<TrackedRecord*>(destination) = *static_cast<const TrackedRecord*>(source);
}

}  // namespace orx_test
