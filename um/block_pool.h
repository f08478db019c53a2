// Items of one kind taken from blocks that are freed together: the build-time tries of the
// URL-mask library allocate their nodes and sibling headers here and drop them in one sweep.
// The first block holds 10 items, each further block twice the items of the one before, at
// most 12000.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>

namespace um {

template <class Item>
class BlockPool {
    static_assert(std::is_trivially_destructible_v<Item>, "items are never destroyed one by one");
    static_assert(alignof(Item) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    static constexpr std::size_t kFirstBlockItems = 10;
    static constexpr std::size_t kLargestBlockItems = 12000;

    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    ~BlockPool()
    {
        while (blocks_ != nullptr) {
            BlockHeader* const next = blocks_->next;
            ::operator delete(blocks_);
            blocks_ = next;
        }
    }

    // A value-initialised item that lives as long as the pool; std::bad_alloc when no block
    // can be had.
    Item* Allocate()
    {
        if (blocks_ == nullptr || blocks_->first == blocks_->end)
            AddBlock();
        return new (blocks_->first++) Item();
    }

    // The items of all blocks, taken or not.
    std::size_t capacity() const { return capacity_; }

private:
    struct BlockHeader {
        Item* first;  // the first item not yet taken
        Item* end;
        BlockHeader* next;
    };
    // The items start after the header, aligned for them.
    static constexpr std::size_t kHeaderSpace =
        (sizeof(BlockHeader) + alignof(Item) - 1) / alignof(Item) * alignof(Item);

    void AddBlock()
    {
        const std::size_t items =
            blocks_ == nullptr ? kFirstBlockItems : std::min(2 * last_block_items_, kLargestBlockItems);
        auto* const raw = static_cast<unsigned char*>(::operator new(kHeaderSpace + items * sizeof(Item)));
        Item* const first = reinterpret_cast<Item*>(raw + kHeaderSpace);
        blocks_ = new (raw) BlockHeader{first, first + items, blocks_};
        last_block_items_ = items;
        capacity_ += items;
    }

    BlockHeader* blocks_ = nullptr;  // the newest first
    std::size_t last_block_items_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace um
