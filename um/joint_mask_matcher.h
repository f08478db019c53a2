// Matches a normalised URL against a joint mask set: the set's path trie over the path and its
// host trie over the host, then each host hit's records, and those of the masks whose host is a
// lone '*', merged with the path hits.
#pragma once

#include <cstdint>
#include <vector>

#include "um/database.h"
#include "um/joint_url_masks.h"
#include "um/mask_trie_walker.h"
#include "um/normalized_url.h"
#include "um/url_checker.h"

namespace um::easy {

class JointMaskMatcher {
public:
    using Masks = db::mask::JointURLMasks;

    // Whether a mask of `masks` matches `url`; appends the categories of each mask matched,
    // with its text. A set with neither trie never matches.
    bool Match(const Masks& masks, const NormalizedURL& url, const db::Database& database,
               std::vector<CategoryMatch>& matches);
    // The same for a name URL: another host with the path of the URL that Match was given last.
    // The path hits of that URL serve again when they were made in `masks`; only the host is
    // walked then.
    bool MatchName(const Masks& masks, const NormalizedURL& url, const db::Database& database,
                   std::vector<CategoryMatch>& matches);

private:
    void WalkPath(const Masks& masks, const NormalizedURL& url);
    bool MatchHost(const Masks& masks, const NormalizedURL& url, const db::Database& database,
                   std::vector<CategoryMatch>& matches);
    // Appends the mask of every record in [begin, end) whose path id is a path hit.
    void MergeWithPathHits(const Masks::Record* begin, const Masks::Record* end);

    MaskTrieWalker walker_;
    std::vector<std::uint32_t> hostHits_;
    // Ascending; made in the set `pathHitsOf_`.
    std::vector<std::uint32_t> pathHits_;
    const Masks* pathHitsOf_ = nullptr;
    // The mask numbers matched, in the order met.
    std::vector<std::uint32_t> matched_;
};

}  // namespace um::easy
