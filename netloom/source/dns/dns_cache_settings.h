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
    // The largest number of entries of each direction's store; 0 means kDefaultMaxDnsEntries.
    std::uint32_t MaxForwardEntries;
    std::uint32_t MaxReverseEntries;
};

// The bound of a store whose maximum is given as 0. Names come from outside (hosts of mail that
// anyone may send): without a bound, a day's distinct names would all stay for their lifetime.
// Each entry holds a name and its answers, a few hundred bytes, so this keeps a store to a few
// megabytes while it holds far more names than a mail server asks for again within a day.
constexpr std::uint32_t kDefaultMaxDnsEntries = 10000;

static_assert(offsetof(DnsCacheSettings, NegativeTtl) == 8 &&
              offsetof(DnsCacheSettings, MaxForwardEntries) == 16 &&
              offsetof(DnsCacheSettings, MaxReverseEntries) == 20 &&
              sizeof(DnsCacheSettings) == 24);

}  // namespace netloom
