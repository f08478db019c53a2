/*
 * Grows the keyword trie byte by byte and then links its nodes for the search. All insertions must
 * come before MakeFailureLinks: it writes -1 into nodes without a keyword, and InsertKeyword
 * stores a value only where it finds 0.
 */
#include "um/keyword_trie.h"

#include <vector>

namespace um::intl::ac {

std::int32_t InsertKeyword(NodeUP& root, NodeUP::AllocatorI& allocator, const std::string& text,
                           std::int32_t value)
{
    NodeUP* at = &root;
    for (const char c : text) {
        // Unsigned, to match the order of the edge set; a UTF-8 byte from 0x80 up may be negative
        // as a char.
        const auto key = static_cast<std::uint8_t>(c);
        Edge* edge = at->children.Find(key);
        if (edge == nullptr) {
            NodeUP* const child = allocator.AllocateNode();
            const NodeUP::AllocatorI::EdgePools pools = allocator.EdgePool();
            edge = pools.edges.Allocate();
            edge->key = key;
            edge->child = child;
            at->children.Insert(edge, pools.headers);
        }
        at = edge->child;
    }
    const std::int32_t before = at->value;
    if (before == 0)
        at->value = value;
    return before;
}

}  // namespace um::intl::ac

namespace um::intl::ac {

void MakeFailureLinks(NodeUP& root)
{
    std::vector<NodeUP*> level{&root};
    std::vector<NodeUP*> next;
    while (!level.empty()) {
        next.clear();
        for (NodeUP* const node : level) {
            for (Edge* edge = node->children.First(); edge != nullptr; edge = EdgeSet::Next(edge)) {
                NodeUP* const child = edge->child;
                next.push_back(child);
                child->failure = &root;
                // Starts at the parent's failure, which the level before has already set. With
                // "abcd" and "bc", the node "abc" goes from "ab" to its failure "b", finds the
                // edge 'c' there, links to "bc" and gets -1.
                for (const NodeUP* z = node->failure; z != nullptr; z = z->failure) {
                    if (const Edge* const same = z->children.Find(edge->key)) {
                        child->failure = same->child;
                        if (same->child->value != 0 && child->value == 0)
                            child->value = -1;
                        break;
                    }
                }
            }
        }
        level.swap(next);
    }
}

}  // namespace um::intl::ac
