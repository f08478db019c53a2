// A URL checker of the URL-mask library: whether the database that its check factory holds
// lists a URL as white, as black, or not at all, and the category codes of the matching black
// entries. A check factory (CheckFactoryI) makes checkers; each one serves one thread at a
// time, and several over one factory may check in parallel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "um/host_resolver.h"

namespace um::easy {

enum class URLVerdict : std::uint32_t {
    // Neither list holds the URL.
    NotListed = 0,
    // A white URL key or a white mask matched.
    White = 1,
    // A black URL key or a black mask matched, and no white entry did.
    Black = 2,
};

// One category code of a matching entry.
struct CategoryMatch {
    // The code's first and second byte (0 to 255).
    std::uint32_t first;
    std::uint32_t second;
    // What matched: for a URL key the normalised range that was hashed, for a mask its text as
    // the database holds it.
    std::string text;
};

struct URLCheckResult {
    URLVerdict verdict;
    // The checker's list, in the order found; always the same list. A white verdict comes with
    // none (white entries carry no categories), and so does an entry without a category set.
    const std::vector<CategoryMatch>* matches;
};

class URLCheckerI {
public:
    // Checks `url` (any text). `resolver`, when not null, is asked once for the names of a host
    // that is an IPv4 literal, which are checked with the URL's path as well. The result stays
    // valid until the next Check on this checker or its destruction. What the resolver throws
    // passes through; the checker stays usable.
    virtual const URLCheckResult& Check(const std::string& url, HostResolverI* resolver) = 0;
    virtual ~URLCheckerI() = default;
};

}  // namespace um::easy
