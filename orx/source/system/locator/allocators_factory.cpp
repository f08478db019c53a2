/*
 * Makes allocator objects over the C heap for callers. Both public methods end in Make, which
 * nulls *out before building and turns a thrown exception into a traced result code.
 */
#include "allocators_factory.h"

#include "heap_allocators.h"
#include "orx/exception_mapping.h"

namespace orx {

template <class Allocator>
result_t AllocatorsFactory::Make(IAllocator** out) noexcept
{
    if (!out)
        return eInvalidArg;
    *out = nullptr;
    try {
        *out = NewHeapAllocator<Allocator>();
        return sOk;
    } catch (...) {
        return detail::TraceConstructionException(GetServiceLocator());
    }
}

result_t AllocatorsFactory::CreateAllocator(IAllocator** out) { return Make<MallocAllocator>(out); }

result_t AllocatorsFactory::CreateAllocatorWithFlags(std::uint32_t flags, IAllocator** out)
{
    // Just the kZeroFilled bit is looked at: flags of 0 give the malloc kind.
    if (flags & kZeroFilled)
        return Make<CallocAllocator>(out);
    return Make<MallocAllocator>(out);
}

}  // namespace orx
