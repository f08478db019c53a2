// Matches a normalised URL against a legacy mask set: one walk of the set's trie over the host,
// which accepts the host-only masks, then on over the path, which accepts the others.
#pragma once

#include <cstdint>
#include <vector>

#include "um/database.h"
#include "um/legacy_url_masks.h"
#include "um/mask_trie_walker.h"
#include "um/normalized_url.h"
#include "um/url_checker.h"

namespace um::easy {

class LegacyMaskMatcher {
public:
    using Masks = db::mask::LegacyURLMasks;

    // Whether a mask of `masks` matches `url`; appends the categories of each mask matched,
    // with its text. A set without a trie never matches.
    bool Match(const Masks& masks, const NormalizedURL& url, const db::Database& database,
               std::vector<CategoryMatch>& matches);
    // The same for a name URL (another host with the path of the URL matched last): the one
    // walk of the legacy trie runs over host and path together.
    bool MatchName(const Masks& masks, const NormalizedURL& url, const db::Database& database,
                   std::vector<CategoryMatch>& matches)
    {
        return Match(masks, url, database, matches);
    }

private:
    MaskTrieWalker walker_;
    // The mask numbers collected, in the order met.
    std::vector<std::uint32_t> hits_;
};

}  // namespace um::easy
