/*
 * Checks which masks a walker over a compiled mask trie accepts for a text. The fixture numbers
 * distinct masks in the order given and compiles them; the walker then follows the text's bytes
 * and reports the ids of the masks that match all of it. Run handles a whole text in one call,
 * while Feed or Step keep the walk's state until a collecting call reads it. The last test
 * compares the walker with a small separate glob matcher on random masks.
 */
#include "um/mask_trie_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mask_trie_fixture.h"

namespace {

using Ids = std::vector<std::uint32_t>;

// The list starts with a stray 999, so a result equal to Ids{0} or Ids{} also shows that Run
// replaces the old content instead of adding to it.
Ids RunText(um::MaskTrieWalker& walker, const std::string& text, bool sorted = true)
{
    Ids out = {999};
    walker.Run(text.data(), text.data() + text.size(), out, sorted);
    return out;
}

void FeedText(um::MaskTrieWalker& walker, const std::string& text)
{
    walker.Feed(text.data(), text.data() + text.size());
}

// Whole-text glob matching of match codes, written independently of the trie.
bool GlobMatches(const std::vector<std::int32_t>& codes, const std::string& text)
{
    // matches[j]: the codes so far match the first j bytes.
    std::vector<char> matches(text.size() + 1, false);
    // No codes match just the empty prefix. For the mask "a*" on "ab" the rows go from {1,0,0} to
    // {0,1,0} after 'a' and {0,1,1} after the star, so the last entry accepts the text.
    matches[0] = true;
    std::vector<char> next;
    for (const std::int32_t code : codes) {
        next.assign(text.size() + 1, false);
        for (std::size_t j = 0; j <= text.size(); ++j) {
            // A star takes nothing, matches[j], or one byte more than it already took, next[j -
            // 1]; the latter needs j to rise so that next[j - 1] is settled. Other codes move on
            // by exactly one byte. The cast matters for bytes from 0x80: a literal \x80 is
            // compared as -128, also where char is unsigned.
            if (code == um::AnySequence)
                next[j] = matches[j] || (j > 0 && next[j - 1]);
            else if (j > 0 && matches[j - 1])
                next[j] = code == um::AnyChar || code == static_cast<signed char>(text[j - 1]);
        }
        matches.swap(next);
    }
    return matches[text.size()];
}

struct GlobCase {
    const char* mask;
    std::vector<std::string> accepted;
    std::vector<std::string> refused;
};

TEST(UmMaskTrieWalkerTest, MatchesWholeTextsAgainstGlobs)
{
    const GlobCase cases[] = {
        {"a*b", {"ab", "axb", "axxb", "abb", "a*b"}, {"", "a", "b", "ba", "abx", "xab"}},
        {"a\\*b", {"a*b"}, {"ab", "axb", "a\\*b"}},
        {"abc", {"abc"}, {"", "ab", "abcd", "xabc", "ABC"}},
        {"a?c", {"abc", "a?c", "a*c"}, {"ac", "abbc", "abcd"}},
        {"*", {"", "a", "anything at all"}, {}},
        {"?", {"a", "?"}, {"", "ab"}},
        {"*.x.com", {".x.com", "a.x.com", "b.a.x.com", "x.x.com"}, {"x.com", "a.x.co", "a.x.comm"}},
        {"*?*", {"a", "ab", "abc"}, {""}},
        {"??*", {"ab", "abc"}, {"", "a"}},
        {"*a*a*", {"aa", "aba", "xaxax"}, {"a", "xa", ""}},
        {"\x80\xFF", {"\x80\xFF"}, {"\x80", "\x7F\xFF"}},
        {"a/*", {"a/", "a/b/c"}, {"a", "ab/"}},
    };
    for (const GlobCase& c : cases) {
        um_test::CompiledMasks masks({c.mask});
        um::MaskTrieWalker& walker = masks.walker;
        for (const std::string& text : c.accepted)
            EXPECT_EQ(RunText(walker, text), Ids{0}) << c.mask << " on " << text;
        for (const std::string& text : c.refused)
            EXPECT_EQ(RunText(walker, text), Ids{}) << c.mask << " on " << text;
    }
}

TEST(UmMaskTrieWalkerTest, ATrieWithoutWildcardsAcceptsOnlyItsTexts)
{
    // Three of the texts begin with "a.b", one of them being exactly that, so acceptance must
    // depend on where the text ends.
    const std::vector<std::string> texts = {"a.b.c", "a.b", "a.bc", "b", std::string(400, 'q')};
    um_test::CompiledMasks masks(texts);
    um::MaskTrieWalker& walker = masks.walker;
    for (std::uint32_t id = 0; id < texts.size(); ++id)
        EXPECT_EQ(RunText(walker, texts[id]), Ids{id}) << texts[id];
    for (const std::string text : {"", "a", "a.", "a.b.", "a.b.cd", "c", "bb", "a.bd"})
        EXPECT_EQ(RunText(walker, text), Ids{}) << text;
    EXPECT_EQ(RunText(walker, std::string(399, 'q')), Ids{});
    EXPECT_EQ(RunText(walker, std::string(401, 'q')), Ids{});
}

TEST(UmMaskTrieWalkerTest, RunSortsTheIdsOnlyWhenAsked)
{
    um_test::CompiledMasks masks({"*b", "ab", "a*"});
    um::MaskTrieWalker& walker = masks.walker;
    // The cursor that followed the bytes comes first, then those set off on the way.
    EXPECT_EQ(RunText(walker, "ab", false), (Ids{1, 2, 0}));
    EXPECT_EQ(RunText(walker, "ab", true), (Ids{0, 1, 2}));
}

TEST(UmMaskTrieWalkerTest, CollectFilteredGoesOnFromWhereTheWalkIs)
{
    um_test::CompiledMasks masks({"h", "h/*", "h/p"});
    um::MaskTrieWalker& walker = masks.walker;
    // Indexed by mask id: only "h", id 0, has its bit set. The third argument of CollectFiltered
    // picks which bit value is wanted.
    const std::vector<bool> hostOnly = {true, false, false};
    Ids out;
    bool hit = false;
    walker.Reset();
    FeedText(walker, "h");
    walker.CollectFiltered(hostOnly, out, true, hit);
    EXPECT_TRUE(hit);
    EXPECT_EQ(out, Ids{0});
    // No reset comes between, so the walk now stands at "h/p". Ids 2 and 1 have clear bits and are
    // appended after the 0 already in the list.
    FeedText(walker, "/p");
    walker.CollectFiltered(hostOnly, out, false, hit);
    EXPECT_EQ(out, (Ids{0, 2, 1}));
    // A hit whose bit does not match is still a hit; a bit beyond the vector reads clear.
    bool second_hit = false;
    Ids none;
    // Collecting leaves the walk in place: this call and the next two all look at the same point,
    // "h/p".
    walker.CollectFiltered({true, true, true}, none, false, second_hit);
    EXPECT_TRUE(second_hit);
    EXPECT_EQ(none, Ids{});
    walker.CollectFiltered({}, none, true, second_hit);
    EXPECT_EQ(none, Ids{});
    walker.CollectFiltered({}, none, false, second_hit);
    EXPECT_EQ(none, (Ids{2, 1}));
    // Past "h/p" only the star of "h/*" accepts; with nothing accepted there is no hit.
    FeedText(walker, "x");
    Ids star;
    walker.CollectFiltered(hostOnly, star, false, second_hit);
    EXPECT_EQ(star, Ids{1});
    walker.Reset();
    FeedText(walker, "q");
    // A new flag, because second_hit is already true and could not show that this call found
    // nothing.
    bool no_hit = false;
    walker.CollectFiltered(hostOnly, star, false, no_hit);
    EXPECT_FALSE(no_hit);
    EXPECT_EQ(star, Ids{1});
}

TEST(UmMaskTrieWalkerTest, CollectReportsWhetherItFoundAndStartsOver)
{
    um_test::CompiledMasks masks({"ab"});
    um::MaskTrieWalker& walker = masks.walker;
    // The 7 must survive: Collect appends to the caller's list.
    Ids out = {7};
    FeedText(walker, "ab");
    EXPECT_TRUE(walker.Collect(out));
    EXPECT_EQ(out, (Ids{7, 0}));
    // Collect began a new text: "ab" again is accepted, "b" alone is not.
    FeedText(walker, "b");
    EXPECT_FALSE(walker.Collect(out));
    walker.Step('a');
    walker.Step('b');
    EXPECT_TRUE(walker.Collect(out));
    EXPECT_EQ(out, (Ids{7, 0, 0}));
}

TEST(UmMaskTrieWalkerTest, WithoutATrieNothingIsAccepted)
{
    const um::CompiledMaskTrie empty;
    // A null pointer and a default-built trie must behave alike: even the empty text, which a lone
    // star would accept, gives no id.
    for (const um::CompiledMaskTrie* storage : {static_cast<const um::CompiledMaskTrie*>(nullptr), &empty}) {
        um::MaskTrieWalker walker(storage);
        EXPECT_EQ(RunText(walker, ""), Ids{});
        EXPECT_EQ(RunText(walker, "abc"), Ids{});
        FeedText(walker, "abc");
        Ids out;
        EXPECT_FALSE(walker.Collect(out));
        bool hit = false;
        walker.CollectFiltered({}, out, false, hit);
        EXPECT_FALSE(hit);
    }
}

TEST(UmMaskTrieWalkerTest, APointedWalkerRunsTheNewTrie)
{
    const um_test::CompiledMasks first({"first"});
    const um_test::CompiledMasks second({"x", "second"});
    const um::CompiledMaskTrie& one = first.compiled;
    const um::CompiledMaskTrie& two = second.compiled;
    um::MaskTrieWalker walker(&one);
    FeedText(walker, "fir");
    walker.Point(&two);
    EXPECT_EQ(RunText(walker, "first"), Ids{});
    // Id 1, since "x" comes first in the second trie: ids belong to the trie the walker points to.
    EXPECT_EQ(RunText(walker, "second"), Ids{1});
    // Pointing starts over: the bytes fed before do not count.
    FeedText(walker, "sec");
    walker.Point(&one);
    FeedText(walker, "first");
    Ids out;
    EXPECT_TRUE(walker.Collect(out));
    EXPECT_EQ(out, Ids{0});
    walker.Point(nullptr);
    EXPECT_EQ(RunText(walker, "first"), Ids{});
}

TEST(UmMaskTrieWalkerTest, KeepsEveryStatePastThirtyTwoCursors)
{
    // Each mask "*<c>*z" leaves a star cursor behind once its character was read: after the
    // 40 characters 41 star cursors and the root's live at once.
    const std::string characters = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    std::vector<std::string> texts;
    for (const char c : characters)
        texts.push_back(std::string("*") + c + "*z");
    um_test::CompiledMasks masks(texts);
    um::MaskTrieWalker& walker = masks.walker;
    // Id i belongs to the mask of character i, so the full result is 0 to 39. The character 'z' is
    // itself in the list, and its mask "*z*z" needs two of them: one from the characters and the
    // one appended.
    Ids all(characters.size());
    for (std::uint32_t id = 0; id < all.size(); ++id)
        all[id] = id;
    EXPECT_EQ(RunText(walker, characters + "z"), all);
    // Listed masks are found also in a text that keeps many states alive before them.
    std::string reversed(characters.rbegin(), characters.rend());
    EXPECT_EQ(RunText(walker, reversed + "--z"), all);
    EXPECT_EQ(RunText(walker, characters.substr(0, 5) + "z"), (Ids{0, 1, 2, 3, 4}));
}

TEST(UmMaskTrieWalkerTest, StatesReachedTwiceHoldOneCursor)
{
    um_test::CompiledMasks masks({"*a*", "*a?*b"});
    um::MaskTrieWalker& walker = masks.walker;
    // Every 'a' would set off another star cursor at the same state: each id comes once.
    EXPECT_EQ(RunText(walker, std::string(100, 'a'), false), Ids{0});
    // The length makes duplicates costly as well as visible: one cursor kept per 'a' would mean
    // 20000 of them at the final 'b', which completes the second mask.
    EXPECT_EQ(RunText(walker, std::string(20000, 'a') + "b", false), (Ids{0, 1}));
}

TEST(UmMaskTrieWalkerTest, AgreesWithGlobMatchingOnRandomMasks)
{
    // A fixed seed repeats the run with a given standard library. Another library's distributions
    // may draw differently, but the expected ids are computed, not listed.
    std::mt19937 random(2024);
    const std::string alphabet = "ab./\x80*?\\";
    auto random_text = [&](std::size_t longest, const std::string& from) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
        for (char& c : text)
            c = from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        return text;
    };
    for (int round = 0; round < 60; ++round) {
        um_test::MaskTrieFixture trie;
        std::vector<std::vector<std::int32_t>> masks;
        for (int m = 0; m < 25; ++m) {
            const std::string mask = random_text(m < 3 ? 40 : 8, alphabet);
            std::vector<std::int32_t> codes;
            um::ToMatchCodes(mask.data(), mask.data() + mask.size(), codes);
            // A mask is listed only when it got the next unused id, which keeps the index in masks
            // equal to the id; listing a repeat that got an earlier id would shift the later ones.
            if (trie.AddCodes(codes) == masks.size())
                masks.push_back(codes);
        }
        const um::CompiledMaskTrie compiled = trie.Compile();
        um::MaskTrieWalker walker(&compiled);
        for (int t = 0; t < 40; ++t) {
            const std::string text = random_text(t < 5 ? 60 : 10, "ab./\x80*");
            Ids expected;
            // Ids rise here, so the list can be compared directly with RunText, which sorts by
            // default.
            for (std::uint32_t id = 0; id < masks.size(); ++id) {
                if (GlobMatches(masks[id], text))
                    expected.push_back(id);
            }
            ASSERT_EQ(RunText(walker, text), expected) << "round " << round << " text " << text
                                                       << " masks " << testing::PrintToString(masks);
        }
    }
}

}  // namespace
