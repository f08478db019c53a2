// The build-time trie of the keyword block: nodes with one edge per following byte, the edges
// of a node in a sibling set ordered by their unsigned key, everything from the block pools of
// an allocator and dropped with it in one sweep. The keyword block's build adds the failure
// links and lays the trie out flat (KeywordAutomaton).
#pragma once

#include <cstdint>
#include <string>

#include "um/block_pool.h"
#include "um/sibling_set.h"

namespace um::intl::ac {

struct NodeUP;

struct Edge {
    std::uint8_t key = 0;
    NodeUP* child = nullptr;
    // Links of the node's sibling tree.
    Edge* parent = nullptr;
    Edge* smaller = nullptr;
    Edge* larger = nullptr;
};

using EdgeSet = SiblingSet<Edge, std::uint8_t>;

struct NodeUP {
    class AllocatorI;

    EdgeSet children;
    // 0: no keyword ends here or along the failure chain; -1: none here but one along the
    // chain; n > 0: keyword record n - 1 (the head of its ring) ends here.
    std::int32_t value = 0;
    // Null for the root until the failure links are made.
    NodeUP* failure = nullptr;
    // Where the node lies in the flat automaton.
    std::uint32_t position = 0;
};

class NodeUP::AllocatorI {
public:
    struct EdgePools {
        BlockPool<Edge>& edges;
        EdgeSet::HeaderPool& headers;
    };

    // A value-initialised node; std::bad_alloc when memory runs out.
    virtual NodeUP* AllocateNode() = 0;
    virtual EdgePools EdgePool() = 0;
    virtual ~AllocatorI() = default;
};

// Walks `text` down from `root`, adding the edges and nodes that are missing. When the last
// node has value 0 it gets `value`; returns the value it had before.
std::int32_t InsertKeyword(NodeUP& root, NodeUP::AllocatorI& allocator, const std::string& text,
                           std::int32_t value);

}  // namespace um::intl::ac

namespace um::utils {

// Three block pools; the sibling headers go first, then the edges, then the nodes.
class BasicAllocator final : public intl::ac::NodeUP::AllocatorI {
public:
    intl::ac::NodeUP* AllocateNode() override { return nodes_.Allocate(); }
    EdgePools EdgePool() override { return {edges_, headers_}; }

private:
    BlockPool<intl::ac::NodeUP> nodes_;
    BlockPool<intl::ac::Edge> edges_;
    intl::ac::EdgeSet::HeaderPool headers_;
};

}  // namespace um::utils

namespace um::intl::ac {

// The failure links, breadth first: a node's failure is the deepest node whose text is a proper
// suffix of its own, the root when none is; a node without a keyword of its own whose failure
// carries one (or leads to one) gets value -1.
void MakeFailureLinks(NodeUP& root);

}  // namespace um::intl::ac
