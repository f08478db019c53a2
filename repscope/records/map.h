// The reputation module's ordered map over `aptl::rbtree`: unique keys in `KeyOrder` order,
// one node block per pair from the map's `ZafAllocator`.
#pragma once

#include <cstdint>

#include "ZUtils/zaf_error.h"
#include "records/rbtree.h"

namespace aptl {

template <class Key, class Value, class Order = KeyOrder<Key>>
class map {
public:
    using tree_type = rbtree<Key, Value, Order>;
    using storage_value_type = typename tree_type::storage_value_type;
    using DataNode = typename tree_type::DataNode;

    explicit map(const ZafAllocator* allocator) : tree_(allocator) {}
    // The source's allocator and a copy of every pair. Throws ZAFErrorException
    // (ZAF_ERROR_NO_MEMORY) with nothing kept when a node cannot be had.
    map(const map& other) : tree_(other.tree_.allocator()) { CopyPairs(other); }
    // Emptied, then a copy of every pair through this map's allocator; on failure it stays empty
    // and the exception passes on.
    map& operator=(const map& other)
    {
        if (&other != this) {
            clear();
            CopyPairs(other);
        }
        return *this;
    }
    ~map() { clear(); }

    void clear() { tree_.clear(); }
    // Counted by walking the pairs.
    std::uint64_t size() const
    {
        std::uint64_t count = 0;
        for (const DataNode* node = tree_.first(); node; node = tree_.next(node))
            ++count;
        return count;
    }
    bool empty() const { return tree_.empty(); }

    tree_type& tree() { return tree_; }
    const tree_type& tree() const { return tree_; }

private:
    void CopyPairs(const map& other)
    {
        try {
            for (const DataNode* node = other.tree_.first(); node; node = other.tree_.next(node)) {
                if (!tree_.insert(node->data))
                    throw ZAFErrorException(ZAF_ERROR_NO_MEMORY);
            }
        } catch (...) {
            tree_.clear();
            throw;
        }
    }

    tree_type tree_;
};

}  // namespace aptl
