// The build-time trie of a mask set: nodes keyed by match codes (um/match_codes.h), taken from
// a NodePool and linked into their parent's sibling set. A root is a value-initialised node of
// the caller's; its key and tree links are not used. Compiling the trie (CompiledMaskTrie)
// makes the form that the walker reads; the build-time trie and its pool are then dropped.
#pragma once

#include <cstdint>

#include "um/block_pool.h"
#include "um/sibling_set.h"

namespace um {

struct MaskTrieNode {
    std::int32_t key = 0;
    SiblingSet<MaskTrieNode, std::int32_t> children;
    std::uint32_t id = 0;
    // Where the compiler placed the node's unit.
    std::uint32_t compiledPosition = 0;
    std::uint8_t hasId = 0;
    // Links of the parent's sibling tree.
    MaskTrieNode* parent = nullptr;
    MaskTrieNode* smaller = nullptr;
    MaskTrieNode* larger = nullptr;
};

// The nodes and sibling headers of one or more tries, freed when the pool goes.
class NodePool {
public:
    // std::bad_alloc when memory runs out.
    MaskTrieNode* NewNode(std::int32_t key);
    SiblingSet<MaskTrieNode, std::int32_t>::HeaderPool& headers() { return headers_; }

private:
    BlockPool<MaskTrieNode> nodes_;
    SiblingSet<MaskTrieNode, std::int32_t>::HeaderPool headers_;
};

// Walks the codes down from `root`, adding the nodes that are missing; returns the node of the
// last code (the root for no codes).
MaskTrieNode& ExtendMaskTrie(MaskTrieNode& root, NodePool& pool, const std::int32_t* begin,
                             const std::int32_t* end);

// Inserts a code sequence and returns the id of its node: the one it already has, or else the
// trie's next free id `nextId`, which is then used up.
std::uint32_t InsertIntoMaskTrie(MaskTrieNode& root, NodePool& pool, std::uint32_t& nextId,
                                 const std::int32_t* begin, const std::int32_t* end);

}  // namespace um
