// The records of one DNS query: the options a caller passes to a resolver, and the request
// record that a caching resolver hands to the cache with each query; the result vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orx/basic_string.h"
#include "orx/vector.h"

namespace netloom {

// Forward answers: address texts as inet_ntop writes them.
using DnsAddressTexts = orx::vector_t<orx::string8_t>;
// Reverse answers: host names.
using DnsHostNames = orx::vector_t<orx::string_t>;

// One record for both directions; callers always pass it whole. The resolvers read only
// `maxResults`; the caching reverse resolver also hands `flag` to the cache, which keeps the
// answers of queries with a zero and a non-zero flag apart.
struct DnsQueryOptions {
    // The most entries the caller's vector may hold after the query (0: no limit).
    std::uint32_t maxResults;
    std::uint8_t flag;
};

struct DnsRequestInfo {
    // 0 when the query came without options.
    std::uint32_t maxResults;
    // 0 for forward queries, and for reverse queries without options.
    std::uint8_t flag;
    // The resolver's time-out as the caching resolver last read or set it: how long, in
    // milliseconds, the caller waits for another caller's query of its name (0: no limit). No
    // wait outlasts the hold of the query it waits for (DnsCache).
    std::uint32_t timeout;
};

static_assert(offsetof(DnsQueryOptions, flag) == 4 && sizeof(DnsQueryOptions) == 8);
static_assert(offsetof(DnsRequestInfo, flag) == 4 && offsetof(DnsRequestInfo, timeout) == 8 &&
              sizeof(DnsRequestInfo) == 12);

// The result limit of both directions: a vector of more than `maxResults` entries (0: no
// limit) is cut to the first `maxResults`.
template <class Results>
void ApplyResultLimit(Results& results, std::uint32_t maxResults)
{
    if (maxResults != 0 && maxResults < results.size())
        results.erase(results.begin() + maxResults, results.end());
}

}  // namespace netloom
