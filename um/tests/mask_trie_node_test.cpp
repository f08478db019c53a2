/*
 * Checks the mask trie and the layers under it, from the bottom up: the codes a mask text becomes,
 * the pool that hands out zeroed items, the ordered set that holds a node's children, and the
 * insertion of code sequences. ExtendMaskTrie follows the children that exist and adds the missing
 * ones; InsertIntoMaskTrie also gives the last node an id from the caller's counter if it has
 * none. Items stay where the pool put them, so pointers to nodes remain good while the trie grows.
 */
#include "um/mask_trie_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "mask_trie_fixture.h"
#include "um/block_pool.h"
#include "um/match_codes.h"
#include "um/sibling_set.h"

namespace {

using um::AnyChar;
using um::AnySequence;

TEST(UmMatchCodesTest, TurnsAMaskTextIntoCodes)
{
    struct Case {
        std::string mask;
        std::vector<std::int32_t> codes;
    };
    // A backslash makes the next character literal, and one with nothing after it stands for
    // itself. Bytes become signed values: 0xE9 is 233 - 256 = -23. The text is a pointer range, so
    // a zero byte is an ordinary code and does not end it.
    const Case cases[] = {
        {"", {}},
        {"a*b", {'a', AnySequence, 'b'}},
        {"a\\*b", {'a', '*', 'b'}},
        {"a?b", {'a', AnyChar, 'b'}},
        {"\\?", {'?'}},
        {"\\\\", {'\\'}},
        {"a\\", {'a', '\\'}},
        {"\\", {'\\'}},
        {"\\a", {'a'}},
        {"**?", {AnySequence, AnySequence, AnyChar}},
        {"\x80\xE9\xFF", {-128, -23, -1}},
        {std::string("a\0b", 3), {'a', 0, 'b'}},
        {"./", {46, 47}},
    };
    // The old contents show that a call replaces the vector and does not append: the first case
    // expects it empty.
    std::vector<std::int32_t> codes = {7, 7, 7};
    for (const Case& c : cases) {
        um::ToMatchCodes(c.mask.data(), c.mask.data() + c.mask.size(), codes);
        EXPECT_EQ(codes, c.codes) << testing::PrintToString(c.mask);
    }
    // Every byte code sorts before the wildcards, AnySequence before AnyChar.
    EXPECT_LT(127, AnySequence);
    EXPECT_LT(AnySequence, AnyChar);
    EXPECT_TRUE(um::IsByteCode(-128) && um::IsByteCode(127));
    EXPECT_FALSE(um::IsByteCode(128) || um::IsByteCode(-129) || um::IsByteCode(AnySequence));
}

struct PooledItem {
    std::uint64_t value;
    void* link;
};

TEST(UmBlockPoolTest, BlocksDoubleFromTenItemsUpTo12000)
{
    um::BlockPool<PooledItem> pool;
    EXPECT_EQ(pool.capacity(), 0u);
    std::vector<std::size_t> capacities;
    std::vector<PooledItem*> items;
    for (int i = 0; i < 60000; ++i) {
        PooledItem* const item = pool.Allocate();
        ASSERT_EQ(item->value, 0u);
        ASSERT_EQ(item->link, nullptr);
        // The value written is never 0, so an item handed out twice would fail the zero checks
        // above.
        item->value = static_cast<std::uint64_t>(i) + 1;
        item->link = item;
        items.push_back(item);
        if (capacities.empty() || capacities.back() != pool.capacity())
            capacities.push_back(pool.capacity());
    }
    std::vector<std::size_t> expected;
    std::size_t total = 0;
    // Blocks of 10, 20, 40 and so on up to 10240 add up to 20470. Doubling again would pass the
    // cap, so four blocks of 12000 follow and the total ends at 68470.
    for (std::size_t block = 10; total < 60000; block = std::min<std::size_t>(2 * block, 12000)) {
        total += block;
        expected.push_back(total);
    }
    EXPECT_EQ(capacities, expected);
    // Every item is its own and keeps what was written into it.
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i]->value, i + 1);
        ASSERT_EQ(items[i]->link, items[i]);
    }
}

template <class Key>
struct TreeNode {
    Key key;
    // The set keeps its order in these links inside the nodes. Next is given a node and no set, so
    // it has to find the successor through them.
    TreeNode* parent;
    TreeNode* smaller;
    TreeNode* larger;
};

template <class Key>
std::vector<Key> InOrder(const um::SiblingSet<TreeNode<Key>, Key>& set)
{
    std::vector<Key> keys;
    for (const TreeNode<Key>* node = set.First(); node != nullptr;
         node = um::SiblingSet<TreeNode<Key>, Key>::Next(node))
        keys.push_back(node->key);
    return keys;
}

// Inserts the keys in the given order and checks what the set answers after each insert.
template <class Key>
void CheckSiblingSet(const std::vector<Key>& order, const std::vector<Key>& absent)
{
    using Set = um::SiblingSet<TreeNode<Key>, Key>;
    // Headers come from a pool of their own. Sets of one or two members take none, and the pool's
    // capacity then stays 0, which the last check relies on.
    typename Set::HeaderPool headers;
    um::BlockPool<TreeNode<Key>> nodes;
    Set set;
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.First(), nullptr);
    std::vector<Key> inserted;
    for (const Key key : order) {
        TreeNode<Key>* const node = nodes.Allocate();
        node->key = key;
        set.Insert(node, headers);
        inserted.push_back(key);
        ASSERT_EQ(set.size(), inserted.size());
        ASSERT_FALSE(set.empty());
        std::vector<Key> sorted = inserted;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(InOrder(set), sorted);
        for (const Key present : inserted) {
            // The plus promotes a uint8_t key to int, so a failure prints a number and not a
            // character.
            ASSERT_NE(set.Find(present), nullptr) << +present;
            ASSERT_EQ(set.Find(present)->key, present);
        }
        for (const Key missing : absent) {
            if (std::find(inserted.begin(), inserted.end(), missing) == inserted.end()) {
                ASSERT_EQ(set.Find(missing), nullptr) << +missing;
            }
        }
    }
    // One header serves a set of three or more.
    EXPECT_EQ(headers.capacity(), order.size() >= 3 ? um::BlockPool<int>::kFirstBlockItems : 0u);
}

TEST(UmSiblingSetTest, KeepsSiblingsInKeyOrderWhateverTheInsertOrder)
{
    // The keys run from -20 to 19. Sorted orders are the worst input for a tree that does not
    // balance itself, so both directions are tried besides a shuffled one.
    std::vector<std::int32_t> ascending(40);
    std::iota(ascending.begin(), ascending.end(), -20);
    std::vector<std::int32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::int32_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const std::vector<std::int32_t> absent = {-100, -21, 20, 21, AnySequence, AnyChar};
    CheckSiblingSet<std::int32_t>(ascending, absent);
    CheckSiblingSet<std::int32_t>(descending, absent);
    CheckSiblingSet<std::int32_t>(shuffled, absent);
    // One key, then a second below or above the first, covers the sizes that need no header.
    CheckSiblingSet<std::int32_t>({5}, absent);
    CheckSiblingSet<std::int32_t>({5, 3}, {4, 6, 2});
    CheckSiblingSet<std::int32_t>({5, 7}, {4, 6, 8});
    CheckSiblingSet<std::int32_t>({5, 3, 7, 4, 6, 1, 9, 2, 8}, {0, 10});
    // The wildcard codes lie above the byte codes, so the order expected is -128, 'a', 127,
    // AnySequence, AnyChar.
    CheckSiblingSet<std::int32_t>({AnyChar, 'a', AnySequence, -128, 127}, {0, 'b'});
}

TEST(UmSiblingSetTest, OrdersUnsignedByteKeysAsUnsigned)
{
    // Compared as signed bytes, 128 to 255 would come before 0. All 256 values are inserted, so no
    // absent key is left to look up.
    std::vector<std::uint8_t> keys(256);
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    CheckSiblingSet<std::uint8_t>(keys, {});
}

TEST(UmMaskTrieNodeTest, ASequenceInsertedTwiceKeepsItsId)
{
    um_test::MaskTrieFixture trie;
    EXPECT_EQ(trie.Add("a.b"), 0u);
    EXPECT_EQ(trie.Add("a.c"), 1u);
    EXPECT_EQ(trie.Add("a.b"), 0u);
    // The counter moves only when a node gets its first id, so the repeated a.b leaves it at 2.
    // The node for "a." already lies on the way to a.b but has no id until it is added itself.
    EXPECT_EQ(trie.nextId, 2u);
    // A prefix is a node of its own.
    EXPECT_EQ(trie.Add("a."), 2u);
    EXPECT_EQ(trie.Add("a.b*"), 3u);
    EXPECT_EQ(trie.Add("a.b?"), 4u);
    EXPECT_EQ(trie.Add("a.b*"), 3u);
    EXPECT_EQ(trie.nextId, 5u);
    // The empty sequence ends at the root.
    EXPECT_EQ(trie.Add(""), 5u);
    // The flag is needed beside id because 0 is a valid id, the one a.b received.
    EXPECT_EQ(trie.root.hasId, 1u);
    EXPECT_EQ(trie.root.id, 5u);
}

TEST(UmMaskTrieNodeTest, ExtendingAddsTheMissingNodesAndNoId)
{
    um_test::MaskTrieFixture trie;
    const std::vector<std::int32_t> codes = {'a', AnySequence, 'b'};
    um::MaskTrieNode& node = um::ExtendMaskTrie(trie.root, trie.pool, codes.data(), codes.data() + 3);
    EXPECT_EQ(node.key, 'b');
    EXPECT_EQ(node.hasId, 0u);
    EXPECT_EQ(trie.nextId, 0u);
    // The same walk finds the same node; a shorter one the node on the way.
    EXPECT_EQ(&um::ExtendMaskTrie(trie.root, trie.pool, codes.data(), codes.data() + 3), &node);
    um::MaskTrieNode& middle = um::ExtendMaskTrie(trie.root, trie.pool, codes.data(), codes.data() + 2);
    EXPECT_EQ(middle.key, AnySequence);
    EXPECT_EQ(middle.children.Find('b'), &node);
    EXPECT_EQ(&um::ExtendMaskTrie(trie.root, trie.pool, codes.data(), codes.data()), &trie.root);
    // The repeated walks must reuse the first node and not add a second child with the same key.
    ASSERT_EQ(trie.root.children.size(), 1u);
    EXPECT_EQ(trie.root.children.First()->key, 'a');
}

}  // namespace
