// The reputation module's ordered tree: a red-black tree of key and value pairs whose missing
// children are links to one sentinel node embedded in the tree. Nodes are blocks from a
// `ZafAllocator`; nothing in it allocates but insertion.
#pragma once

#include <cstdint>
#include <new>

#include "ZUtils/zaf_allocator.h"

namespace aptl {

// Key order of a map: `key_less` and `key_equal` of two keys; specialised per key type.
template <class Key>
struct KeyOrder;

template <class Key, class Value, class Order = KeyOrder<Key>>
class rbtree {
public:
    struct storage_value_type {
        explicit storage_value_type(const ZafAllocator* allocator) : key(allocator), value(allocator) {}
        Key key;
        Value value;
    };

    enum Colour : std::int32_t { kBlack = 0, kRed = 1 };

    struct Node {
        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        virtual ~Node() = default;

        Node* left = nullptr;
        Node* right = nullptr;
        Node* parent = nullptr;  // null for the root
        std::int32_t colour = kBlack;
    };

    struct DataNode : Node {
        // The key first, then the value; destroyed in the reverse order.
        explicit DataNode(const storage_value_type& pair) : data(pair) {}
        storage_value_type data;
    };

    explicit rbtree(const ZafAllocator* allocator) : allocator_(allocator) { MakeEmpty(); }
    rbtree(const rbtree&) = delete;
    rbtree& operator=(const rbtree&) = delete;
    ~rbtree() { clear(); }

    const ZafAllocator* allocator() const { return allocator_; }
    bool empty() const { return root_ == Sentinel(); }
    const Node* root() const { return root_; }
    const Node* nil() const { return &sentinel_; }

    DataNode* find(const Key& key) const;
    // A copy of the pair unless its key is present: the new node, the node already holding the
    // key (unchanged), or null when no node block can be had. A key or value copy that throws
    // leaves the tree unchanged and passes on.
    DataNode* insert(const storage_value_type& pair);
    // Removes the node (the sentinel: nothing) and frees it; other nodes stay where they are.
    void erase(const Node* node);
    void clear();

    // In key order; null after the greatest key.
    DataNode* first() const;
    DataNode* next(const Node* node) const;

private:
    Node* Sentinel() const { return const_cast<Node*>(&sentinel_); }
    void MakeEmpty();
    DataNode* Data(const Node* node) const
    {
        return node == Sentinel() ? nullptr : static_cast<DataNode*>(const_cast<Node*>(node));
    }
    Node* Leftmost(Node* node) const;
    // A child link; the fix-ups are written once for a side and its mirror.
    using Link = Node* Node::*;
    static Link Other(Link side) { return side == &Node::left ? &Node::right : &Node::left; }
    // Moves x down towards `side`; its child on the other side takes its place.
    void Rotate(Node* x, Link side);
    void InsertFixup(Node* z);
    void EraseFixup(Node* x);
    // Puts `replacement` (or the sentinel) where `node` hangs.
    void Transplant(Node* node, Node* replacement);
    void DestroySubtree(Node* node);

    Node sentinel_;
    Node* root_ = nullptr;
    const ZafAllocator* allocator_;
};

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::MakeEmpty()
{
    sentinel_.left = Sentinel();
    sentinel_.right = Sentinel();
    sentinel_.parent = nullptr;
    sentinel_.colour = kBlack;
    root_ = Sentinel();
}

template <class Key, class Value, class Order>
typename rbtree<Key, Value, Order>::DataNode* rbtree<Key, Value, Order>::find(const Key& key) const
{
    const Node* node = root_;
    while (node != Sentinel()) {
        const DataNode* data = static_cast<const DataNode*>(node);
        if (Order::key_equal(data->data.key, key))
            return Data(node);
        node = Order::key_less(data->data.key, key) ? node->right : node->left;
    }
    return nullptr;
}

template <class Key, class Value, class Order>
typename rbtree<Key, Value, Order>::DataNode* rbtree<Key, Value, Order>::insert(const storage_value_type& pair)
{
    Node* parent = nullptr;
    for (Node* node = root_; node != Sentinel();) {
        DataNode* data = static_cast<DataNode*>(node);
        if (Order::key_equal(data->data.key, pair.key))
            return data;
        parent = node;
        node = Order::key_less(data->data.key, pair.key) ? node->right : node->left;
    }
    void* block = zaf_allocator_malloc(allocator_, sizeof(DataNode));
    if (!block)
        return nullptr;
    DataNode* created = nullptr;
    try {
        created = new (block) DataNode(pair);
    } catch (...) {
        zaf_allocator_free(allocator_, block);
        throw;
    }
    created->left = Sentinel();
    created->right = Sentinel();
    created->parent = parent;
    created->colour = kRed;
    if (!parent)
        root_ = created;
    else if (Order::key_less(static_cast<DataNode*>(parent)->data.key, pair.key))
        parent->right = created;
    else
        parent->left = created;
    InsertFixup(created);
    return created;
}

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::Rotate(Node* x, Link side)
{
    const Link other = Other(side);
    Node* y = x->*other;
    x->*other = y->*side;
    if (y->*side != Sentinel())
        (y->*side)->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        root_ = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->*side = x;
    x->parent = y;
}

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::InsertFixup(Node* z)
{
    while (z->parent && z->parent->colour == kRed) {
        Node* grandparent = z->parent->parent;  // a red node is never the root
        const Link near = z->parent == grandparent->left ? &Node::left : &Node::right;
        const Link far = Other(near);
        Node* uncle = grandparent->*far;
        if (uncle->colour == kRed) {
            z->parent->colour = kBlack;
            uncle->colour = kBlack;
            grandparent->colour = kRed;
            z = grandparent;
            continue;
        }
        if (z == z->parent->*far) {
            z = z->parent;
            Rotate(z, near);
        }
        z->parent->colour = kBlack;
        grandparent->colour = kRed;
        Rotate(grandparent, far);
    }
    root_->colour = kBlack;
}

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::Transplant(Node* node, Node* replacement)
{
    // Also for the sentinel: the deletion fix-up climbs from it.
    replacement->parent = node->parent;
    if (!node->parent)
        root_ = replacement;
    else if (node == node->parent->left)
        node->parent->left = replacement;
    else
        node->parent->right = replacement;
}

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::erase(const Node* node)
{
    if (!node || node == Sentinel())
        return;
    Node* z = const_cast<Node*>(node);
    // The successor of a node with two children takes its place as a node: its pair moves with
    // it and nothing is copied, so erasing cannot fail half-way.
    std::int32_t removed_colour = z->colour;
    Node* x = nullptr;
    if (z->left == Sentinel()) {
        x = z->right;
        Transplant(z, z->right);
    } else if (z->right == Sentinel()) {
        x = z->left;
        Transplant(z, z->left);
    } else {
        Node* y = Leftmost(z->right);
        removed_colour = y->colour;
        x = y->right;
        if (y->parent == z) {
            x->parent = y;
        } else {
            Transplant(y, y->right);
            y->right = z->right;
            y->right->parent = y;
        }
        Transplant(z, y);
        y->left = z->left;
        y->left->parent = y;
        y->colour = z->colour;
    }
    if (removed_colour == kBlack)
        EraseFixup(x);
    sentinel_.parent = nullptr;
    DataNode* data = static_cast<DataNode*>(z);
    data->~DataNode();
    zaf_allocator_free(allocator_, data);
}

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::EraseFixup(Node* x)
{
    while (x != root_ && x->colour == kBlack) {
        const Link near = x == x->parent->left ? &Node::left : &Node::right;
        const Link far = Other(near);
        Node* sibling = x->parent->*far;
        if (sibling->colour == kRed) {
            sibling->colour = kBlack;
            x->parent->colour = kRed;
            Rotate(x->parent, near);
            sibling = x->parent->*far;
        }
        if ((sibling->*near)->colour == kBlack && (sibling->*far)->colour == kBlack) {
            sibling->colour = kRed;
            x = x->parent;
            continue;
        }
        if ((sibling->*far)->colour == kBlack) {
            (sibling->*near)->colour = kBlack;
            sibling->colour = kRed;
            Rotate(sibling, far);
            sibling = x->parent->*far;
        }
        sibling->colour = x->parent->colour;
        x->parent->colour = kBlack;
        (sibling->*far)->colour = kBlack;
        Rotate(x->parent, near);
        x = root_;
    }
    x->colour = kBlack;
}

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::DestroySubtree(Node* node)
{
    // Recurses to the height of the tree only.
    if (node == Sentinel())
        return;
    DestroySubtree(node->left);
    DestroySubtree(node->right);
    DataNode* data = static_cast<DataNode*>(node);
    data->~DataNode();
    zaf_allocator_free(allocator_, data);
}

template <class Key, class Value, class Order>
void rbtree<Key, Value, Order>::clear()
{
    DestroySubtree(root_);
    MakeEmpty();
}

template <class Key, class Value, class Order>
typename rbtree<Key, Value, Order>::Node* rbtree<Key, Value, Order>::Leftmost(Node* node) const
{
    while (node->left != &sentinel_)
        node = node->left;
    return node;
}

template <class Key, class Value, class Order>
typename rbtree<Key, Value, Order>::DataNode* rbtree<Key, Value, Order>::first() const
{
    return root_ == Sentinel() ? nullptr : Data(Leftmost(root_));
}

template <class Key, class Value, class Order>
typename rbtree<Key, Value, Order>::DataNode* rbtree<Key, Value, Order>::next(const Node* node) const
{
    if (node->right != Sentinel())
        return Data(Leftmost(node->right));
    const Node* child = node;
    const Node* parent = node->parent;
    while (parent && child == parent->right) {
        child = parent;
        parent = parent->parent;
    }
    return parent ? Data(parent) : nullptr;
}

}  // namespace aptl
