/*
 * Splits each mask into host and path sequences, numbers them through two tries and turns the
 * joined pairs into the flat tables that a matcher reads. Register collects pairs in the build
 * index; Build compiles the tries, has MakeRecords flatten the pairs, and then drops the index.
 * Registration must therefore be finished before Build, which can run only once.
 */
#include "um/joint_url_masks.h"

#include "um/match_codes.h"

namespace um::db::mask {

JointURLMasks::JointURLMasks() : buildIndex_(std::make_unique<JointBuildIndex>())
{
    buildIndex_->joins[kEmptyId];
    buildIndex_->joins[kAnySequenceId];
}

// An empty sequence and a lone AnySequence get reserved ids and add no nodes, which is why Build
// can tell from a root's children whether a trie is needed.
std::uint32_t JointURLMasks::Insert(MaskTrieNode& root, std::uint32_t& nextId, const MatchCodes& codes)
{
    if (codes.empty())
        return kEmptyId;
    if (codes.size() == 1 && codes[0] == AnySequence)
        return kAnySequenceId;
    return InsertIntoMaskTrie(root, buildIndex_->pool, nextId, codes.data(), codes.data() + codes.size());
}

void JointURLMasks::Register(std::uint32_t mask, const MatchCodes& codes)
{
    if (codes.empty())
        return;
    JointBuildIndex& index = *buildIndex_;
    ForEachMaskPair(codes, [&](const MatchCodes& host, const MatchCodes& path) {
        const std::uint32_t pathId = Insert(index.pathRoot, index.pathCount, path);
        const std::uint32_t hostId = Insert(index.hostRoot, index.hostCount, host);
        // emplace keeps the first mask of a pair: if masks 3 and 7 give the same host and path,
        // only 3 is recorded.
        index.joins[hostId].emplace(pathId, mask);
    });
}

void JointURLMasks::MakeRecords()
{
    const JointBuildIndex& index = *buildIndex_;
    // Hosts passed over get empty groups. If host 0 has two records, host 1 none and host 2 one,
    // the starts become {0, 2, 2, 3}.
    auto startGroupsUpTo = [this](std::uint32_t host) {
        while (hostStarts.size() <= host)
            hostStarts.push_back(static_cast<std::uint32_t>(records.size()));
    };
    // The maps ascend and the reserved ids are the largest keys, so the lone '*' host comes after
    // the trie hosts, and the any-path record ends its group.
    for (const auto& [hostId, paths] : index.joins) {
        if (hostId == kEmptyId)
            continue;
        const bool anyHost = hostId == kAnySequenceId;
        for (const auto& [pathId, mask] : paths) {
            // A pair of two lone '*' would match every URL, so it gets no record.
            if (pathId == kEmptyId || (anyHost && pathId == kAnySequenceId))
                continue;
            startGroupsUpTo(anyHost ? index.hostCount : hostId);
            records.push_back({pathId == kAnySequenceId ? kAnyPath : static_cast<std::int32_t>(pathId), mask});
        }
    }
    // Adds the closing entry when no lone '*' host did; that last group is then empty.
    startGroupsUpTo(index.hostCount);
}

void JointURLMasks::Build()
{
    JointBuildIndex& index = *buildIndex_;
    const bool hosts = !index.hostRoot.children.empty();
    const bool paths = !index.pathRoot.children.empty();
    if (hosts)
        hostTrie.emplace(index.hostRoot);
    if (paths)
        pathTrie.emplace(index.pathRoot);
    // With neither trie `hostStarts` stays empty, which the matcher takes as a set that matches
    // nothing.
    if (hosts || paths) {
        MakeRecords();
        records.shrink_to_fit();
        hostStarts.shrink_to_fit();
    }
    BuildTextsAndSets();
    buildIndex_.reset();
}

}  // namespace um::db::mask
