/*
 * Checks how masks are split into host and path variants and how those are joined again for
 * matching. Loading stores mask texts and links; Build then makes a trie of hosts, a trie of paths
 * and a list of records grouped by host, each naming a path id and a mask. A lookup helper walks
 * both tries and combines the hits, so the tests can compare matching mask numbers as well as the
 * layout. The remaining tests cover numbering over several loads and damaged input.
 */
#include "um/joint_url_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mask_set_fixture.h"
#include "memory_input_stream.h"
#include "trace_capture.h"
#include "um/error.h"
#include "um/mask_trie_walker.h"

namespace {

using um::db::mask::JointURLMasks;
using um::db::mask::MatchCodes;
using MaskPairs = std::vector<std::pair<std::string, std::string>>;

MaskPairs PairsOf(const std::string& mask)
{
    // Normalising must come before the split, as it does here: ForEachMaskPair is handed codes
    // whose wildcard runs are already in one form.
    MatchCodes codes;
    um::ToMatchCodes(mask.data(), mask.data() + mask.size(), codes);
    um::db::mask::NormalizeMaskCodes(codes);
    MaskPairs pairs;
    um::db::mask::ForEachMaskPair(codes, [&pairs](const MatchCodes& host, const MatchCodes& path) {
        pairs.emplace_back(um_test::CodesText(host), um_test::CodesText(path));
    });
    return pairs;
}

// The masks that a host and a path (without its leading '/') match: every group of a host hit
// whose last record takes any path, and every record whose path id is a path hit.
std::set<std::uint32_t> JointMatches(const JointURLMasks& masks, const std::string& host, const std::string& path)
{
    // binary_search below needs the path ids in ascending order, and the path run passes true as
    // its last argument where the host run passes false. Host ids are only looped over, so their
    // order doesn't matter. Either trie may be absent, which simply leaves no hits on that side.
    std::vector<std::uint32_t> hosts, paths;
    um::MaskTrieWalker walker;
    if (masks.pathTrie) {
        walker.Point(&*masks.pathTrie);
        walker.Run(path.data(), path.data() + path.size(), paths, true);
    }
    if (masks.hostTrie) {
        walker.Point(&*masks.hostTrie);
        walker.Run(host.data(), host.data() + host.size(), hosts, false);
    }
    std::set<std::uint32_t> found;
    auto merge = [&](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t r = begin; r < end; ++r) {
            const JointURLMasks::Record& record = masks.records[r];
            if (record.pathId == JointURLMasks::kAnyPath ||
                std::binary_search(paths.begin(), paths.end(), static_cast<std::uint32_t>(record.pathId)))
                found.insert(record.mask);
        }
    };
    // Reading h + 1 is in bounds for the last host too, since hostStarts has one entry more than
    // there are hosts. That extra entry starts the group for any host, which is merged whatever
    // the host trie found.
    for (const std::uint32_t h : hosts)
        merge(masks.hostStarts[h], masks.hostStarts[h + 1]);
    if (!masks.hostStarts.empty())
        merge(masks.hostStarts.back(), static_cast<std::uint32_t>(masks.records.size()));
    return found;
}

JointURLMasks BuiltJoint(const std::vector<std::string>& records)
{
    JointURLMasks masks;
    um_test::LoadMasks(masks, records);
    masks.Build();
    return masks;
}

TEST(UmMaskVariantsTest, WildcardRunsAreNormalised)
{
    const std::pair<const char*, const char*> cases[] = {
        {"**", "*"}, {"*?*?", "??*"}, {"a***b", "a*b"}, {"*?", "?*"}, {"?*", "?*"}, {"a\\**", "a**"}, {"", ""},
    };
    for (const auto& [mask, expected] : cases) {
        MatchCodes codes;
        um::ToMatchCodes(mask, mask + std::char_traits<char>::length(mask), codes);
        um::db::mask::NormalizeMaskCodes(codes);
        EXPECT_EQ(um_test::CodesText(codes), expected) << mask;
    }
    // An escaped star is the byte 42, not a wildcard.
    MatchCodes escaped;
    const std::string text = "a\\*b";
    um::ToMatchCodes(text.data(), text.data() + text.size(), escaped);
    um::db::mask::NormalizeMaskCodes(escaped);
    // CodesText prints the byte 42 and the star wildcard alike, so this has to compare the codes
    // themselves.
    EXPECT_EQ(escaped, (MatchCodes{'a', 42, 'b'}));
}

TEST(UmMaskVariantsTest, HostAndPathVariantsInTheirOrder)
{
    const std::pair<const char*, MaskPairs> cases[] = {
        {"x.y", {{"x.y", "*"}}},
        {"*.x.y/a", {{"*.x.y", "a/*"}, {"x.y", "a/*"}, {"*.x.y", "a"}, {"x.y", "a"}}},
        {".x.y.z/", {{"x.y.z", "*"}}},
        {".ab", {{"ab", "*"}}},
        {".a", {{".a", "*"}}},
        {"*.a", {{"*.a", "*"}, {"a", "*"}}},
        {"*.", {{"*.", "*"}}},
        {"h/*", {{"h", "*"}}},
        {"h//", {{"h", "*"}}},
        {"h/ab/", {{"h", "ab/*"}, {"h", "ab"}}},
        {"h/a*/", {{"h", "a*/"}}},
        {"h//*", {{"h", "/*"}, {"h", ""}}},
        {"h/a*/*", {{"h", "a*"}}},
        {"h/a/*", {{"h", "a/*"}, {"h", "a"}}},
        {"h/a*", {{"h", "a*"}}},
        {"h/ab", {{"h", "ab/*"}, {"h", "ab"}}},
        {"h/?", {{"h", "?/*"}, {"h", "?"}}},
        {"h/a/b", {{"h", "a/b/*"}, {"h", "a/b"}}},
        {"/p", {{"", "p/*"}, {"", "p"}}},
        {"*", {{"*", "*"}}},
    };
    for (const auto& [mask, pairs] : cases)
        EXPECT_EQ(PairsOf(mask), pairs) << mask;
}

TEST(UmJointURLMasksTest, HostsAndPathsAreJoined)
{
    // 0 x.y, 1 *.x.y/a, 2 .x.y.z/, 3 a\*b, 4 a*b/p
    const JointURLMasks masks = BuiltJoint({"x.y", "*.x.y/a", ".x.y.z/", "a\\*b", "a*b/p"});
    using Found = std::set<std::uint32_t>;
    EXPECT_EQ(JointMatches(masks, "x.y", ""), (Found{0}));
    EXPECT_EQ(JointMatches(masks, "x.y", "a"), (Found{0, 1}));
    EXPECT_EQ(JointMatches(masks, "x.y", "a/b/c"), (Found{0, 1}));
    EXPECT_EQ(JointMatches(masks, "b.x.y", "a"), (Found{1}));
    EXPECT_EQ(JointMatches(masks, "b.x.y", "ab"), (Found{}));
    EXPECT_EQ(JointMatches(masks, "x.y.z", "anything/at/all"), (Found{2}));
    EXPECT_EQ(JointMatches(masks, ".x.y.z", ""), (Found{}));
    EXPECT_EQ(JointMatches(masks, "a*b", ""), (Found{3}));
    EXPECT_EQ(JointMatches(masks, "axb", ""), (Found{}));
    for (const char* host : {"ab", "axb", "axxb"})
        EXPECT_EQ(JointMatches(masks, host, "p"), (Found{4})) << host;

    // Hosts by id: x.y, *.x.y, x.y.z, a\*b, a*b; the last entry starts the (empty) group of
    // the masks of any host.
    EXPECT_EQ(masks.hostStarts, (std::vector<std::uint32_t>{0, 3, 5, 6, 7, 9}));
    EXPECT_EQ(masks.records.size(), 9u);
    // x.y: the paths a/* and a of mask 1, ascending by path id, then any path for mask 0.
    const std::vector<std::pair<std::int32_t, std::uint32_t>> xy{{masks.records[0].pathId, masks.records[0].mask},
                                                                 {masks.records[1].pathId, masks.records[1].mask},
                                                                 {masks.records[2].pathId, masks.records[2].mask}};
    EXPECT_EQ(xy, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, 1}, {1, 1}, {JointURLMasks::kAnyPath, 0}}));
    // *.x.y: the same two paths for mask 1.
    EXPECT_EQ(masks.records[3].pathId, 0);
    EXPECT_EQ(masks.records[4].pathId, 1);
    EXPECT_EQ(masks.records[4].mask, 1u);
}

TEST(UmJointURLMasksTest, MasksThatMakeNoRecord)
{
    // * alone, and hosts that are empty, give no record; an empty record takes a number.
    const JointURLMasks masks = BuiltJoint({"*", "/abc", "", "x.y"});
    EXPECT_EQ(masks.maskCount(), 4u);
    EXPECT_EQ(masks.Text(1), "/abc");
    EXPECT_EQ(masks.Text(2), "");
    EXPECT_EQ(JointMatches(masks, "x.y", "abc"), (std::set<std::uint32_t>{3}));
    ASSERT_EQ(masks.records.size(), 1u);
    // Only x.y leaves a record, yet its mask number is still 3. Numbers index the loaded texts, so
    // masks without records must not shift them.
    EXPECT_EQ(masks.hostStarts, (std::vector<std::uint32_t>{0, 1}));

    const JointURLMasks none = BuiltJoint({"*", ""});
    EXPECT_FALSE(none.hostTrie.has_value());
    EXPECT_FALSE(none.pathTrie.has_value());
    EXPECT_TRUE(none.records.empty());
    // With no records there is not even the entry for the trailing group, which is why
    // JointMatches tests for an empty list before calling back().
    EXPECT_TRUE(none.hostStarts.empty());
    const JointURLMasks emptySet = BuiltJoint({});
    EXPECT_FALSE(emptySet.hostTrie.has_value());
    EXPECT_EQ(emptySet.textEnds, std::vector<std::uint32_t>{0});
}

TEST(UmJointURLMasksTest, TheTrailingGroupHoldsTheMasksOfAnyHost)
{
    // 0 */p, 1 q.r//*
    const JointURLMasks masks = BuiltJoint({"*/p", "q.r//*"});
    EXPECT_EQ(JointMatches(masks, "any.host", "p"), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(JointMatches(masks, "any.host", "p/x"), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(JointMatches(masks, "q.r", "/x"), (std::set<std::uint32_t>{1}));
    // One host: two entries, the second starting the trailing group of */p's two paths.
    ASSERT_EQ(masks.hostStarts.size(), 2u);
    EXPECT_EQ(masks.records.size() - masks.hostStarts[1], 2u);
    for (std::uint32_t r = masks.hostStarts[1]; r < masks.records.size(); ++r)
        EXPECT_EQ(masks.records[r].mask, 0u);
}

TEST(UmJointURLMasksTest, TheFirstMaskKeepsItsPair)
{
    const JointURLMasks masks = BuiltJoint({"a.b/c", "a.b/c", "*.a.b/c"});
    EXPECT_EQ(JointMatches(masks, "a.b", "c"), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(JointMatches(masks, "x.a.b", "c"), (std::set<std::uint32_t>{2}));
    // Mask 0 makes two pairs and mask 1 repeats both, adding nothing. Mask 2 makes four, but its
    // two for the bare host a.b are already taken by mask 0, so 2 + 2 records remain and a.b
    // reports only mask 0.
    EXPECT_EQ(masks.records.size(), 4u);
}

TEST(UmJointURLMasksTest, LoadsGoOnNumberingAndKeepTheirLinks)
{
    um::db::CategorySetEntry first{0}, second{1};
    struct Links final : um::db::CWSIInputIteratorI {
        um::db::CategorySetRef Current() const override { return refs[at]; }
        void Next() override { ++at; }
        std::vector<um::db::CategorySetRef> refs;
        std::size_t at = 0;
    } links;
    // One reference for each of the three masks, in load order. The same iterator serves both
    // loads, so the second must carry on at the third reference; after Build, mask 0 has set 1 and
    // mask 2 has set 0.
    links.refs = {&second, &first, &first};

    JointURLMasks masks;
    um::db::Section section;
    auto stream = um_test::MaskSection({"a.b", "c.d"}, section);
    masks.LoadWithLinks(section, stream, links);
    stream = um_test::MaskSection({"e.f"}, section);
    masks.LoadWithLinks(section, stream, links);
    // Nothing for an empty section: no link taken, nothing read.
    stream = um_test::MaskSection({}, section);
    masks.LoadWithLinks(section, stream, links);
    EXPECT_TRUE(stream->reads.empty());
    EXPECT_EQ(links.at, 3u);
    EXPECT_EQ(masks.links.size(), 3u);
    masks.Build();
    EXPECT_TRUE(masks.links.empty());
    ASSERT_NE(masks.categorySets, nullptr);
    EXPECT_EQ(masks.categorySets->Get(0), 1u);
    EXPECT_EQ(masks.categorySets->Get(2), 0u);
    EXPECT_EQ(JointMatches(masks, "e.f", ""), (std::set<std::uint32_t>{2}));
}

TEST(UmJointURLMasksTest, DamagedSections)
{
    um_test::TraceCapture trace;
    JointURLMasks masks;
    um::db::Section section;
    auto stream = um_test::MaskSection({"a.b", "c.d"}, section);
    // The section claims three records and holds two. The message numbers them from 0, so the
    // missing one is mask 2; the thrown error itself has an empty text.
    section.count = 3;
    try {
        masks.Load(section, stream);
        ADD_FAILURE() << "loaded a missing record";
    } catch (const um::db::Error& error) {
        EXPECT_EQ(error.code(), 2u);
        EXPECT_STREQ(error.what(), "");
    }
    EXPECT_EQ(trace.lines(), (std::vector<um_test::TracedLine>{{"DB Load: Mask 2 is out of range!", um::Warning()}}));
    // The masks before the failure stay.
    EXPECT_EQ(masks.maskCount(), 2u);

    // A record without its zero byte.
    stream = std::make_shared<um_test::MemoryInputStream>(std::string("x.y\0ab", 6));
    // The section is given as offset 0, size 6 and count 2. The message says mask 1, counted
    // within this section, although the set already holds two masks from the load before.
    section = {0, 6, 2};
    EXPECT_THROW(masks.Load(section, stream), um::db::Error);
    EXPECT_EQ(trace.texts().back(), "DB Load: Mask 1 is out of range!");

    for (const bool failing : {true, false}) {
        stream = um_test::MaskSection({"a.b"}, section);
        (failing ? stream->failingRead : stream->shortRead) = 1;
        try {
            masks.Load(section, stream);
            ADD_FAILURE() << failing;
        } catch (const um::intl::FileIOError& error) {
            // At this level a failed read has code 1 and a short one code 2; the tests of
            // Database::Load expect 3 and 2 for the same two faults.
            EXPECT_EQ(error.code(), failing ? 1u : 2u);
        }
    }
    // A section past the stream's end allocates nothing for it.
    stream = um_test::MaskSection({"a.b"}, section);
    // Nearly 4 GB is claimed for a tiny stream. The range has to be checked against the stream
    // before a buffer is made, and the empty list of reads shows that the refusal comes first.
    section.size = 0xFFFFFFF0;
    EXPECT_THROW(masks.Load(section, stream), um::intl::FileIOError);
    EXPECT_TRUE(stream->reads.empty());
}

}  // namespace
