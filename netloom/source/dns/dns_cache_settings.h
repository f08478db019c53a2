// The settings of the DNS cache. Lifetimes are counts of 100-ns ticks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netloom {

struct DnsCacheSettings {
    // The lifetime of an answered query; 0 means 24 h.
    std::int64_t PositiveTtl;
    // The lifetime of a failed query; 0 means 1 h.
    std::int64_t NegativeTtl;
    // The largest number of entries of each direction's store; 0 means no limit.
    std::uint32_t MaxForwardEntries;
    std::uint32_t MaxReverseEntries;
};

static_assert(offsetof(DnsCacheSettings, NegativeTtl) == 8 &&
              offsetof(DnsCacheSettings, MaxForwardEntries) == 16 &&
              offsetof(DnsCacheSettings, MaxReverseEntries) == 20 &&
              sizeof(DnsCacheSettings) == 24);

}  // namespace netloom
