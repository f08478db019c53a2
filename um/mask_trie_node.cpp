/*
 * Builds the trie by walking codes down from the root, so that sequences with a common prefix
 * share its nodes, and numbers the nodes where a sequence ends.
 */
#include "um/mask_trie_node.h"

namespace um {

MaskTrieNode* NodePool::NewNode(std::int32_t key)
{
    MaskTrieNode* const node = nodes_.Allocate();
    node->key = key;
    return node;
}

MaskTrieNode& ExtendMaskTrie(MaskTrieNode& root, NodePool& pool, const std::int32_t* begin,
                             const std::int32_t* end)
{
    MaskTrieNode* at = &root;
    for (const std::int32_t* code = begin; code != end; ++code) {
        MaskTrieNode* child = at->children.Find(*code);
        if (child == nullptr) {
            child = pool.NewNode(*code);
            at->children.Insert(child, pool.headers());
        }
        at = child;
    }
    return *at;
}

std::uint32_t InsertIntoMaskTrie(MaskTrieNode& root, NodePool& pool, std::uint32_t& nextId,
                                 const std::int32_t* begin, const std::int32_t* end)
{
    MaskTrieNode& node = ExtendMaskTrie(root, pool, begin, end);
    // `hasId` tells id 0 from no id. With `nextId` at 0, inserting "a", "ab" and "a" returns 0, 1
    // and 0.
    if (!node.hasId) {
        node.hasId = 1;
        node.id = nextId++;
    }
    return node.id;
}

}  // namespace um
