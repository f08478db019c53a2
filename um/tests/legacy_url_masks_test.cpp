/*
 * Checks how legacy URL masks become trie keys and which mask ids a text then yields. Load appends
 * mask texts and numbers them across sections; Build then fills the trie and the host-only bits. A
 * host-only mask matches where the host ends, while the others also take a path below what they
 * name. The tests read the trie through a MaskTrieWalker, either over a whole text at once or in a
 * host step and a path step.
 */
#include "um/legacy_url_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mask_set_fixture.h"
#include "trace_capture.h"
#include "um/error.h"
#include "um/mask_trie_walker.h"

namespace {

using um::db::mask::LegacyURLMasks;
using LegacyIds = std::vector<std::uint32_t>;

LegacyURLMasks BuiltLegacy(const std::vector<std::string>& records)
{
    LegacyURLMasks masks;
    um_test::LoadMasks(masks, records);
    masks.Build();
    return masks;
}

// The masks whose keys accept the whole text.
LegacyIds LegacyAccepting(const LegacyURLMasks& masks, const std::string& text)
{
    LegacyIds ids;
    // When no mask has any text Build leaves the trie unset, and the walker then gets null,
    // because an empty optional must not be dereferenced.
    um::MaskTrieWalker walker(masks.trie ? &*masks.trie : nullptr);
    walker.Run(text.data(), text.data() + text.size(), ids, true);
    return ids;
}

TEST(UmLegacyURLMasksTest, TheHostOnlyBit)
{
    // Among the rows without a slash or '?', two or three dots give true, and none, one or four
    // give false. An escaped dot counts as a plain one, since the backslash is gone from the
    // codes.
    const std::pair<const char*, bool> cases[] = {
        {"a.b.c", true},    {"a.b", false},   {"*.a.b", true},   {"*.*.a.b", true}, {"*.*.*.a.b", false},
        {"a.b.c/", false},  {"a.b?.c", false}, {"a\\.b.c", true}, {"", false},       {"a.b/c.d.e", false},
    };
    for (const auto& [mask, hostOnly] : cases) {
        um::db::mask::MatchCodes codes;
        um::ToMatchCodes(mask, mask + std::char_traits<char>::length(mask), codes);
        um::db::mask::NormalizeMaskCodes(codes);
        EXPECT_EQ(LegacyURLMasks::IsHostOnly(codes), hostOnly) << mask;
    }
    // An empty mask keeps its slot, so the bits stay in step with the mask ids.
    const LegacyURLMasks masks = BuiltLegacy({"a.b.c", "a.b", "", "*.a.b", "a.b/c"});
    EXPECT_EQ(masks.hostOnlyMasks, (std::vector<bool>{true, false, false, true, false}));
}

TEST(UmLegacyURLMasksTest, TheKeysEachMaskInserts)
{
    // The host-only a.b.c refuses even a trailing slash, while a.b, with a single dot, takes any
    // path. The mask *.a.b accepts the bare a.b but not xa.b, because the dot before the host must
    // be there.
    struct {
        const char* mask;
        std::vector<std::string> accepted;
        std::vector<std::string> refused;
    } const cases[] = {
        {"a.b.c", {"a.b.c"}, {"a.b.c/", "a.b.c/x", "x.a.b.c"}},
        {"a.b", {"a.b", "a.b/", "a.b/x/y"}, {"a.bx", "x.a.b"}},
        {"*.a.b", {"x.a.b", ".a.b", "a.b"}, {"a.b/x", "x.a.b/", "xa.b"}},
        {"a.b/c", {"a.b/c", "a.b/c/", "a.b/c/d"}, {"a.b/cd", "a.b", "a.b/"}},
        {"*", {"", "a.b", "a.b/c/d"}, {}},
        {"/abc", {"/abc", "/abc/x"}, {"abc", "x/abc"}},
        {"x*/p", {"x/p", "xyz/p", "xy/p/q"}, {"x/q"}},
        // A host that ends with * takes any path already.
        {"a.b*", {"a.b", "a.bcd/e", "a.b/x/"}, {"a.c", "a."}},
    };
    for (const auto& c : cases) {
        // Each mask is built alone, so its id is 0, and the comparisons want that id exactly once.
        const LegacyURLMasks masks = BuiltLegacy({c.mask});
        for (const std::string& text : c.accepted)
            EXPECT_EQ(LegacyAccepting(masks, text), LegacyIds{0}) << c.mask << " on " << text;
        for (const std::string& text : c.refused)
            EXPECT_EQ(LegacyAccepting(masks, text), LegacyIds{}) << c.mask << " on " << text;
    }
}

TEST(UmLegacyURLMasksTest, TheFirstMaskOwnsAKey)
{
    // x.y and *.x.y both insert the key x.y; the second still matches through *.x.y.
    const LegacyURLMasks masks = BuiltLegacy({"", "x.y", "*.x.y"});
    EXPECT_EQ(masks.maskCount(), 3u);
    EXPECT_EQ(LegacyAccepting(masks, "x.y"), LegacyIds{1});
    EXPECT_EQ(LegacyAccepting(masks, "a.x.y"), LegacyIds{2});
    // With two dots *.x.y is host-only, so the path here is covered by x.y alone, which has id 1.
    EXPECT_EQ(LegacyAccepting(masks, "x.y/p"), LegacyIds{1});
}

TEST(UmLegacyURLMasksTest, HostOnlyMasksAreFilteredWhenTheHostEnds)
{
    // The checker's walk: the host, the host-only masks collected, then the path, the others.
    const LegacyURLMasks masks = BuiltLegacy({"a.b.c", "a.b", "*.b.c"});
    um::MaskTrieWalker walker(&*masks.trie);
    const std::string host = "a.b.c", path = "/x";
    LegacyIds hostOnly, others;
    bool hit = false;
    // The walker keeps its state between the Feed calls, so the path goes on from where the host
    // ended. Both collections share hit: the second finds nothing and must leave it set.
    walker.Feed(host.data(), host.data() + host.size());
    walker.CollectFiltered(masks.hostOnlyMasks, hostOnly, true, hit);
    walker.Feed(path.data(), path.data() + path.size());
    walker.CollectFiltered(masks.hostOnlyMasks, others, false, hit);
    EXPECT_TRUE(hit);
    std::sort(hostOnly.begin(), hostOnly.end());
    EXPECT_EQ(hostOnly, (LegacyIds{0, 2}));
    EXPECT_EQ(others, LegacyIds{});
}

TEST(UmLegacyURLMasksTest, LoadsAndTheBuild)
{
    LegacyURLMasks masks;
    um_test::LoadMasks(masks, {"a.b", ""});
    um_test::LoadMasks(masks, {"c.d/e"});
    EXPECT_EQ(masks.maskCount(), 3u);
    EXPECT_EQ(masks.Text(2), "c.d/e");
    // The texts are joined without terminators: 3 + 0 + 5 = 8.
    EXPECT_EQ(masks.texts.size(), 8u);
    masks.Build();
    EXPECT_EQ(masks.hostOnlyMasks.size(), 3u);
    EXPECT_EQ(masks.categorySets, nullptr);
    EXPECT_EQ(LegacyAccepting(masks, "c.d/e/f"), LegacyIds{2});

    const LegacyURLMasks empty = BuiltLegacy({"", ""});
    EXPECT_FALSE(empty.trie.has_value());
    EXPECT_EQ(empty.hostOnlyMasks, (std::vector<bool>{false, false}));

    um_test::TraceCapture trace;
    LegacyURLMasks damaged;
    um::db::Section section;
    auto stream = um_test::MaskSection({"a.b"}, section);
    section.count = 2;
    EXPECT_THROW(damaged.Load(section, stream), um::db::Error);
    EXPECT_EQ(trace.texts(), std::vector<std::string>{"DB Load: Mask 1 is out of range!"});
    // Record 0 was taken before the failure, and its bit is added by Load, without waiting for
    // Build.
    EXPECT_EQ(damaged.hostOnlyMasks.size(), 1u);
}

}  // namespace
