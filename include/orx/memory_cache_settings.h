// Settings of the memory cache.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orx {

struct MemoryCacheSettings2 {
    // Limits in bytes.
    std::uint64_t minimumCacheSize;
    std::uint64_t maximumCacheSize;
    // Milliseconds.
    std::uint32_t shrinkAgeLimit;
};

// The record crosses module boundaries (a serialisable settings type of the services module).
static_assert(offsetof(MemoryCacheSettings2, maximumCacheSize) == 8);
static_assert(offsetof(MemoryCacheSettings2, shrinkAgeLimit) == 16);
#if defined(__i386__)
static_assert(sizeof(MemoryCacheSettings2) == 20);
#endif

}  // namespace orx
