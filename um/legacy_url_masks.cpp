/*
 * Turns the codes of legacy masks into trie keys, then compiles the trie. Register records the
 * host-only bit and inserts one or two keys per host and path pair it handles. Build ends this
 * phase: it drops the root that InsertKey dereferences, so no mask may be registered afterwards.
 */
#include "um/legacy_url_masks.h"

#include <algorithm>

#include "um/match_codes.h"

namespace um::db::mask {

LegacyURLMasks::LegacyURLMasks()
    : pool_(std::make_unique<NodePool>()), root_(std::make_unique<MaskTrieNode>())
{
}

bool LegacyURLMasks::IsHostOnly(const MatchCodes& codes)
{
    if (codes.empty())
        return false;
    const auto count = [&codes](std::int32_t code) { return std::count(codes.begin(), codes.end(), code); };
    return count(AnyChar) == 0 && count('/') == 0 && count('.') >= 2 && count(AnySequence) < 3;
}

void LegacyURLMasks::InsertKey(const MatchCodes& key, std::uint32_t mask)
{
    MaskTrieNode& node = ExtendMaskTrie(*root_, *pool_, key.data(), key.data() + key.size());
    // The first mask to reach a node keeps it; a later one with the same key leaves the id alone.
    if (!node.hasId) {
        node.hasId = 1;
        node.id = mask;
    }
}

void LegacyURLMasks::Register(std::uint32_t mask, const MatchCodes& codes)
{
    const bool hostOnly = IsHostOnly(codes);
    // Stored before the empty check so that the bits stay in step with the mask numbers.
    hostOnlyMasks.push_back(hostOnly);
    if (codes.empty())
        return;
    MatchCodes key;
    ForEachMaskPair(codes, [&](const MatchCodes& host, const MatchCodes& path) {
        if (path == MatchCodes{AnySequence}) {
            if (host.empty())
                return;
            InsertKey(host, mask);
            if (hostOnly || host.back() == AnySequence)
                return;
            key = host;
            key.push_back('/');
            key.push_back(AnySequence);
            InsertKey(key, mask);
            return;
        }
        key = host;
        key.push_back('/');
        key.insert(key.end(), path.begin(), path.end());
        InsertKey(key, mask);
    });
}

void LegacyURLMasks::Build()
{
    if (!root_->children.empty())
        trie.emplace(*root_);
    BuildTextsAndSets();
    hostOnlyMasks.shrink_to_fit();
    root_.reset();
    pool_.reset();
}

}  // namespace um::db::mask
