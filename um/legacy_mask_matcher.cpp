/*
 * Walks the trie over the host and then the path, collecting mask numbers at both stops before
 * turning them into category matches. The walker and the hit list are reused between calls, so one
 * matcher cannot serve two calls at once.
 */
#include "um/legacy_mask_matcher.h"

#include "um/category_matches.h"

namespace um::easy {

bool LegacyMaskMatcher::Match(const Masks& masks, const NormalizedURL& url, const db::Database& database,
                              std::vector<CategoryMatch>& matches)
{
    if (!masks.trie)
        return false;
    const char* const text = url.text.data();
    hits_.clear();
    // Whether the trie accepted at all, filtered or not; a hit needs a collected mask.
    bool accepted = false;
    walker_.Point(&*masks.trie);
    walker_.Feed(text + url.hostBegin, text + url.hostEnd);
    walker_.CollectFiltered(masks.hostOnlyMasks, hits_, true, accepted);
    // Goes on from the state the host left, without a new Point.
    walker_.Feed(text + url.hostEnd, text + url.length);
    walker_.CollectFiltered(masks.hostOnlyMasks, hits_, false, accepted);
    walker_.Reset();
    for (const std::uint32_t mask : hits_)
        AppendCategoryMatches(database, masks.categorySets.get(), mask, masks.Text(mask), matches);
    return !hits_.empty();
}

}  // namespace um::easy
