// The legacy mask format, the one the deterministic anti-phishing engine checks against: one
// trie whose keys are whole host-and-path sequences and whose accepting nodes carry mask
// numbers. A checker feeds the host, collects the host-only masks, then feeds the path and
// collects the others.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "um/compiled_mask_trie.h"
#include "um/mask_set_base.h"
#include "um/mask_trie_node.h"

namespace um::db::mask {

class LegacyURLMasks final : public MaskSetBase {
public:
    LegacyURLMasks();

    void Build() override;

    // Whether a mask's codes make it match a bare host only: not empty, no AnyChar and no '/',
    // at least two '.' and fewer than three AnySequence.
    static bool IsHostOnly(const MatchCodes& codes);

    // One bit per mask number, empty records included.
    std::vector<bool> hostOnlyMasks;
    // Absent when no key was inserted; the id of an accepting node is a mask number.
    std::optional<CompiledMaskTrie> trie;

private:
    void Register(std::uint32_t mask, const MatchCodes& codes) override;
    void InsertKey(const MatchCodes& key, std::uint32_t mask);

    // The build-time trie, until the build.
    std::unique_ptr<NodePool> pool_;
    std::unique_ptr<MaskTrieNode> root_;
};

}  // namespace um::db::mask
