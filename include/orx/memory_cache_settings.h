// Settings of the memory cache.
#pragma once

#include <cstdint>

namespace orx {

struct MemoryCacheSettings2 {
    // Limits in bytes.
    std::uint64_t minimumCacheSize;
    std::uint64_t maximumCacheSize;
    // Milliseconds.
    std::uint32_t shrinkAgeLimit;
};

}  // namespace orx
