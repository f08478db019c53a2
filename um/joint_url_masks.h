// The joint mask format: the host part and the path part of every mask go into two tries of
// their own, and a table joins host ids with path ids. After the build a checker walks the host
// through `hostTrie` and the path through `pathTrie`, then merges the path hits with the
// records of each host hit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "um/compiled_mask_trie.h"
#include "um/mask_set_base.h"
#include "um/mask_trie_node.h"

namespace um::db::mask {

class JointURLMasks final : public MaskSetBase {
public:
    // Path id of a record that takes any path.
    static constexpr std::int32_t kAnyPath = -1;

    struct Record {
        std::int32_t pathId;
        std::uint32_t mask;
    };

    JointURLMasks();

    void Build() override;

    // Host h's records are records[hostStarts[h]] up to records[hostStarts[h + 1]], ascending
    // by path id as unsigned (a kAnyPath record last); the last entry starts the group of the
    // masks whose host is a lone '*', which runs to the end. One entry per host id plus one.
    std::vector<Record> records;
    std::vector<std::uint32_t> hostStarts;
    // Absent when no host, or no path, was registered.
    std::optional<CompiledMaskTrie> hostTrie;
    std::optional<CompiledMaskTrie> pathTrie;

private:
    // Ids of the sequences that touch no trie.
    static constexpr std::uint32_t kEmptyId = 0xFFFFFFFF;
    static constexpr std::uint32_t kAnySequenceId = 0xFFFFFFFE;

    struct JointBuildIndex {
        MaskTrieNode hostRoot{};
        MaskTrieNode pathRoot{};
        std::uint32_t hostCount = 0;
        std::uint32_t pathCount = 0;
        // Host id to path id to the first mask registered for the pair.
        std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> joins;
        NodePool pool;
    };

    void Register(std::uint32_t mask, const MatchCodes& codes) override;
    std::uint32_t Insert(MaskTrieNode& root, std::uint32_t& nextId, const MatchCodes& codes);
    void MakeRecords();

    std::unique_ptr<JointBuildIndex> buildIndex_;
};

}  // namespace um::db::mask
