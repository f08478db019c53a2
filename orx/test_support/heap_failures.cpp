/*
 * Takes the place of malloc through the linker's wrap option, counting calls and failing one on
 * request; the exchange clears the request as it reads it, so just one call fails.
 */
#include "orx_test/heap_failures.h"

#include <atomic>
#include <cstddef>

extern "C" void* __real_malloc(std::size_t size);

namespace {

std::atomic<bool> fail_next_malloc{false};
std::atomic<unsigned long> malloc_calls{0};

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size)
{
    malloc_calls.fetch_add(1, std::memory_order_relaxed);
    if (fail_next_malloc.exchange(false))
        return nullptr;
    return __real_malloc(size);
}

namespace orx_test {

void FailNextMalloc() { fail_next_malloc = true; }

unsigned long MallocCalls() { return malloc_calls.load(std::memory_order_relaxed); }

}  // namespace orx_test
