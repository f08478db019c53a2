/*
 * Finds the masks of a joint set that match a URL by walking path and host separately and joining
 * the two lists of hits. WalkPath leaves its hits in `pathHits_`; MatchHost walks the host and
 * uses the hits to pick records from each host's group. Match refreshes the path hits each time,
 * while MatchName may reuse them, so a URL with a new path has to go through Match first.
 */
#include "um/joint_mask_matcher.h"

#include "um/category_matches.h"

namespace um::easy {

bool JointMaskMatcher::Match(const Masks& masks, const NormalizedURL& url, const db::Database& database,
                             std::vector<CategoryMatch>& matches)
{
    WalkPath(masks, url);
    return MatchHost(masks, url, database, matches);
}

bool JointMaskMatcher::MatchName(const Masks& masks, const NormalizedURL& url, const db::Database& database,
                                 std::vector<CategoryMatch>& matches)
{
    // Hits of another set would name that set's path ids.
    if (pathHitsOf_ != &masks)
        WalkPath(masks, url);
    return MatchHost(masks, url, database, matches);
}

void JointMaskMatcher::WalkPath(const Masks& masks, const NormalizedURL& url)
{
    // Noted before the early return, so that a set without a path trie also counts as walked, with
    // no hits.
    pathHitsOf_ = &masks;
    pathHits_.clear();
    if (!masks.pathTrie)
        return;
    const char* const text = url.text.data();
    walker_.Point(&*masks.pathTrie);
    // MergeWithPathHits needs these hits ascending. Host hits are looked up one at a time, so it
    // does not depend on their order.
    walker_.Run(text + url.pathBegin, text + url.length, pathHits_, true);
}

bool JointMaskMatcher::MatchHost(const Masks& masks, const NormalizedURL& url, const db::Database& database,
                                 std::vector<CategoryMatch>& matches)
{
    hostHits_.clear();
    if (masks.hostTrie) {
        const char* const text = url.text.data();
        walker_.Point(&*masks.hostTrie);
        walker_.Run(text + url.hostBegin, text + url.hostEnd, hostHits_, false);
    }
    // No groups: neither trie, or a set whose build did not get to them.
    const std::vector<std::uint32_t>& starts = masks.hostStarts;
    // Past this point `starts.back()` and `starts[host + 1]` rely on the table having its closing
    // entry.
    if (starts.empty())
        return false;
    const Masks::Record* const records = masks.records.data();
    matched_.clear();
    for (const std::uint32_t host : hostHits_) {
        // With starts {0, 2, 3}, host 0 owns records 0 and 1, host 1 owns record 2, and the lone
        // '*' group begins at 3.
        const Masks::Record* const begin = records + starts[host];
        const Masks::Record* const end = records + starts[host + 1];
        // kAnyPath is -1, the largest value as unsigned, so such a record can only be the group's
        // last. It matches without any path hit; the emptiness test protects `end[-1]`.
        if (begin != end && end[-1].pathId == Masks::kAnyPath)
            matched_.push_back(end[-1].mask);
        MergeWithPathHits(begin, end);
    }
    // The masks whose host is a lone '*'.
    MergeWithPathHits(records + starts.back(), records + masks.records.size());
    for (const std::uint32_t mask : matched_)
        AppendCategoryMatches(database, masks.categorySets.get(), mask, masks.Text(mask), matches);
    return !matched_.empty();
}

// Walks both lists once. With record paths 2, 5, 9 and hits 5, 7: 2 is skipped, 5 adds its mask, 7
// is skipped, and the hits run out before 9.
void JointMaskMatcher::MergeWithPathHits(const Masks::Record* begin, const Masks::Record* end)
{
    // Both ascend as unsigned; each record and each hit is used once.
    auto hit = pathHits_.begin();
    while (begin != end && hit != pathHits_.end()) {
        const auto path = static_cast<std::uint32_t>(begin->pathId);
        if (path < *hit) {
            ++begin;
        } else if (*hit < path) {
            ++hit;
        } else {
            matched_.push_back(begin->mask);
            ++begin;
            ++hit;
        }
    }
}

}  // namespace um::easy
