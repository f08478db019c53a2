// The children of a build-time trie node: sibling nodes ordered by key in a search tree that
// is never rebalanced. The set is one pointer and a count byte: no child; one child; the root
// of a two-node tree; or, from three children on, a sibling header from a pool that also keeps
// the smallest and the largest node, so that a key beyond either is placed under that node
// without a descent (keys mostly arrive in order).
//
// A Node has the members `key` (compared with <), `parent`, `smaller` and `larger` (its links
// in the tree, null in a new node).
#pragma once

#include <cstdint>

#include "um/block_pool.h"

namespace um {

template <class Node>
struct SiblingHeader {
    std::uint32_t count;
    Node* root;
    Node* smallest;
    Node* largest;
};

template <class Node, class Key>
class SiblingSet {
public:
    using HeaderPool = BlockPool<SiblingHeader<Node>>;

    bool empty() const { return kind_ == kNone; }

    std::uint32_t size() const
    {
        return kind_ == kHeader ? link_.header->count : static_cast<std::uint32_t>(kind_);
    }

    // The child keyed `key`, or null.
    Node* Find(Key key) const
    {
        if (kind_ == kHeader && (key < link_.header->smallest->key || link_.header->largest->key < key))
            return nullptr;
        Node* at = Root();
        while (at != nullptr && at->key != key)
            at = key < at->key ? at->smaller : at->larger;
        return at;
    }

    // Links in `node`, whose key is not in the set yet.
    void Insert(Node* node, HeaderPool& headers)
    {
        switch (kind_) {
        case kNone:
            link_.node = node;
            kind_ = kOne;
            return;
        case kOne:
            AttachBelow(link_.node, node);
            kind_ = kTwo;
            return;
        case kTwo: {
            Node* const root = link_.node;
            SiblingHeader<Node>* const header = headers.Allocate();
            *header = {2, root, root->smaller != nullptr ? root->smaller : root,
                       root->larger != nullptr ? root->larger : root};
            link_.header = header;
            kind_ = kHeader;
            break;
        }
        default:
            break;
        }
        SiblingHeader<Node>* const header = link_.header;
        if (node->key < header->smallest->key) {
            Attach(header->smallest, &Node::smaller, node);
            header->smallest = node;
        } else if (header->largest->key < node->key) {
            Attach(header->largest, &Node::larger, node);
            header->largest = node;
        } else {
            AttachBelow(header->root, node);
        }
        ++header->count;
    }

    // The child with the smallest key, or null.
    Node* First() const
    {
        Node* at = Root();
        while (at != nullptr && at->smaller != nullptr)
            at = at->smaller;
        return at;
    }

    // The sibling with the next larger key, or null.
    static Node* Next(const Node* node)
    {
        if (node->larger != nullptr) {
            Node* at = node->larger;
            while (at->smaller != nullptr)
                at = at->smaller;
            return at;
        }
        while (node->parent != nullptr && node->parent->larger == node)
            node = node->parent;
        return node->parent;
    }

private:
    enum Kind : std::uint8_t { kNone = 0, kOne = 1, kTwo = 2, kHeader = 3 };

    Node* Root() const { return kind_ == kHeader ? link_.header->root : link_.node; }

    static void Attach(Node* parent, Node* Node::*side, Node* node)
    {
        parent->*side = node;
        node->parent = parent;
    }

    static void AttachBelow(Node* at, Node* node)
    {
        for (;;) {
            Node* Node::*const side = node->key < at->key ? &Node::smaller : &Node::larger;
            if (at->*side == nullptr) {
                Attach(at, side, node);
                return;
            }
            at = at->*side;
        }
    }

    union Link {
        Node* node;
        SiblingHeader<Node>* header;
    };
    Link link_{nullptr};
    Kind kind_ = kNone;
};

}  // namespace um
