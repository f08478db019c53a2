#include "orx_test/heap_failures.h"

#include <atomic>
#include <cstddef>

extern "C" void* __real_malloc(std::size_t size);

namespace {

std::atomic<bool> fail_next_malloc{false};

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size)
{
    if (fail_next_malloc.exchange(false))
        return nullptr;
    return __real_malloc(size);
}

namespace orx_test {

void FailNextMalloc() { fail_next_malloc = true; }

}  // namespace orx_test
