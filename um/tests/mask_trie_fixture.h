// A build-time mask trie filled from mask texts, and its compiled form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "um/compiled_mask_trie.h"
#include "um/mask_trie_node.h"
#include "um/mask_trie_walker.h"
#include "um/match_codes.h"

namespace um_test {

class MaskTrieFixture {
public:
    // The id of the mask's node.
    std::uint32_t Add(const std::string& mask)
    {
        std::vector<std::int32_t> codes;
        um::ToMatchCodes(mask.data(), mask.data() + mask.size(), codes);
        return AddCodes(codes);
    }

    std::uint32_t AddCodes(const std::vector<std::int32_t>& codes)
    {
        return um::InsertIntoMaskTrie(root, pool, nextId, codes.data(), codes.data() + codes.size());
    }

    um::CompiledMaskTrie Compile() { return um::CompiledMaskTrie(root); }

    um::MaskTrieNode root{};
    um::NodePool pool;
    std::uint32_t nextId = 0;
};

// Masks inserted in their order (distinct masks get the ids 0, 1, ...), compiled, and a walker
// over them.
class CompiledMasks {
public:
    explicit CompiledMasks(const std::vector<std::string>& masks)
    {
        for (const std::string& mask : masks)
            trie.Add(mask);
        compiled = trie.Compile();
        walker.Point(&compiled);
    }

    MaskTrieFixture trie;
    um::CompiledMaskTrie compiled;
    um::MaskTrieWalker walker;
};

}  // namespace um_test
