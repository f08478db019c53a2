#include "um/compiled_mask_trie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mask_trie_fixture.h"
#include "um/error.h"

namespace {

std::vector<std::uint8_t> BytesOf(const um::CompiledMaskTrie& trie)
{
    return std::vector<std::uint8_t>(trie.bytes(), trie.bytes() + trie.size());
}

// A little-endian 32-bit word as four bytes (the tests run on x86).
void AppendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

TEST(UmCompiledMaskTrieTest, FoldsARunOfSingleChildrenIntoAChain)
{
    um_test::MaskTrieFixture trie;
    trie.Add("ab");
    std::vector<std::uint8_t> expected = {0x00, 0x01, 'a', 0x00};  // root: one byte child
    AppendWord(expected, 8);                                        // ... the chain at 8
    expected.insert(expected.end(), {0x08, 0x01, 'b', 0x00});       // chain of one key
    expected.insert(expected.end(), {0x04, 0x00, 0x00, 0x00});      // the node "ab", id 0
    AppendWord(expected, 0);
    const um::CompiledMaskTrie compiled = trie.Compile();
    EXPECT_EQ(BytesOf(compiled), expected);
    EXPECT_FALSE(compiled.empty());
}

TEST(UmCompiledMaskTrieTest, LaysOutNodesBreadthFirstWithIdsAndWildcardSlots)
{
    um_test::MaskTrieFixture trie;
    ASSERT_EQ(trie.Add("b"), 0u);
    ASSERT_EQ(trie.Add("a"), 1u);
    ASSERT_EQ(trie.Add("a?"), 2u);
    ASSERT_EQ(trie.Add("a*"), 3u);
    ASSERT_EQ(trie.Add("\x80"), 4u);
    // Root at 0 (20 bytes), then its children in signed key order: 0x80 at 20, 'a' at 28,
    // 'b' at 44; then the children of 'a': '*' at 52 and '?' at 60.
    std::vector<std::uint8_t> expected = {0x00, 0x03, 0x80, 'a', 'b', 0x00, 0x00, 0x00};
    AppendWord(expected, 20);
    AppendWord(expected, 28);
    AppendWord(expected, 44);
    expected.insert(expected.end(), {0x04, 0x00, 0x00, 0x00});
    AppendWord(expected, 4);
    expected.insert(expected.end(), {0x07, 0x00, 0x00, 0x00});
    AppendWord(expected, 1);
    AppendWord(expected, 52 - 28);
    AppendWord(expected, 60 - 28);
    expected.insert(expected.end(), {0x04, 0x00, 0x00, 0x00});
    AppendWord(expected, 0);
    expected.insert(expected.end(), {0x04, 0x00, 0x00, 0x00});
    AppendWord(expected, 3);
    expected.insert(expected.end(), {0x04, 0x00, 0x00, 0x00});
    AppendWord(expected, 2);
    EXPECT_EQ(BytesOf(trie.Compile()), expected);
    // The nodes know where their units went.
    EXPECT_EQ(trie.root.compiledPosition, 0u);
    EXPECT_EQ(trie.root.children.Find('a')->compiledPosition, 28u);
    EXPECT_EQ(trie.root.children.Find('a')->children.Find(um::AnyChar)->compiledPosition, 60u);
}

TEST(UmCompiledMaskTrieTest, NodeSizesFollowTheirChildrenAndId)
{
    // n leaves with ids under the root: the root takes ((n + 5) & ~3) + 4n bytes, each leaf 8.
    for (const std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 100u, 254u, 255u}) {
        um_test::MaskTrieFixture trie;
        for (std::uint32_t key = 0; key < n; ++key)
            trie.AddCodes({static_cast<signed char>(key)});
        const std::size_t root = ((n + 5) & ~3u) + 4 * n;
        EXPECT_EQ(trie.Compile().size(), root + 8 * n) << n;
    }
    // Wildcard children and an id add a word each.
    um_test::MaskTrieFixture wildcards;
    wildcards.Add("");
    wildcards.Add("*");
    wildcards.Add("?");
    wildcards.Add("x");
    EXPECT_EQ(wildcards.Compile().size(), (((1 + 5) & ~3u) + 4 * (1 + 1 + 1 + 1)) + 3 * 8u);
}

TEST(UmCompiledMaskTrieTest, ChainsHoldAtMost255KeysOfARun)
{
    um_test::MaskTrieFixture trie;
    trie.Add(std::string(300, 'a'));
    const um::CompiledMaskTrie compiled = trie.Compile();
    // root 8, chain of 254 keys 256, the run's 255th node 8, chain of the 44 keys left 48,
    // the last node with its id 8.
    ASSERT_EQ(compiled.size(), 8u + 256 + 8 + 48 + 8);
    EXPECT_EQ(compiled.Byte(8), um::CompiledMaskTrie::kChain);
    EXPECT_EQ(compiled.Byte(9), 254u);
    EXPECT_EQ(compiled.Byte(264), 0u);
    EXPECT_EQ(compiled.Byte(265), 1u);
    EXPECT_EQ(compiled.Byte(266), 'a');
    EXPECT_EQ(compiled.Word(268), 272 - 264);
    EXPECT_EQ(compiled.Byte(272), um::CompiledMaskTrie::kChain);
    EXPECT_EQ(compiled.Byte(273), 44u);
    EXPECT_EQ(compiled.Byte(320), um::CompiledMaskTrie::kHasId);
    EXPECT_EQ(compiled.Word(324), 0);
}

TEST(UmCompiledMaskTrieTest, ARunEndsAtANodeWithAnIdOrABranch)
{
    um_test::MaskTrieFixture trie;
    trie.Add("abc");
    trie.Add("ab");
    trie.Add("abx");
    // root 8 | 'a' starts the run a-b, chain "b" 4 | "ab" with its id and two children 16 |
    // "abc" 8 | "abx" 8
    const um::CompiledMaskTrie compiled = trie.Compile();
    ASSERT_EQ(compiled.size(), 8u + 4 + 16 + 8 + 8);
    EXPECT_EQ(compiled.Byte(8), um::CompiledMaskTrie::kChain);
    EXPECT_EQ(compiled.Byte(9), 1u);
    EXPECT_EQ(compiled.Byte(10), 'b');
    EXPECT_EQ(compiled.Byte(12), um::CompiledMaskTrie::kHasId);
    EXPECT_EQ(compiled.Byte(13), 2u);
}

TEST(UmCompiledMaskTrieTest, RefusesWhatTheFormCannotHold)
{
    um_test::MaskTrieFixture full;
    for (int key = -128; key < 128; ++key)
        full.AddCodes({key});
    try {
        full.Compile();
        FAIL() << "256 byte children compiled";
    } catch (const um::OutOfRangeError& error) {
        EXPECT_STREQ(error.what(), "out of range");
    }
    // Deeper down as well, and for a code that is neither a byte nor a wildcard.
    um_test::MaskTrieFixture deep;
    for (int key = -128; key < 128; ++key)
        deep.AddCodes({'x', 'y', key});
    EXPECT_THROW(deep.Compile(), um::Error);
    um_test::MaskTrieFixture odd;
    odd.AddCodes({'a', 256});
    EXPECT_THROW(odd.Compile(), um::OutOfRangeError);
}

TEST(UmCompiledMaskTrieTest, ADefaultTrieIsEmpty)
{
    const um::CompiledMaskTrie none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
}

}  // namespace
