/*
 * Follows a keyword block from its loaded section to the finished automaton. Load turns UTF-16LE
 * records into UTF-8 texts, turns one star on each side into anchor flags and links records of
 * equal text into a ring. Build then makes the automaton, which names a text by the first record
 * of its ring. Several loads may follow one another, but they come before Build, and links are set
 * between the two. The layout case reads the automaton's bytes directly, so it pins node sizes,
 * field order and offsets.
 */
#include "um/keyword_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "keyword_fixture.h"
#include "trace_capture.h"
#include "um/error.h"

namespace {

using um::KeywordRecord;

// (record, end) of every keyword the automaton reports in `text`.
std::vector<std::pair<std::uint32_t, std::size_t>> Reported(const um::KeywordBlock& block, const std::string& text)
{
    std::vector<std::pair<std::uint32_t, std::size_t>> found;
    block.automaton.Scan(text.data(), text.size(),
                         [&found](std::uint32_t record, std::size_t end) { found.emplace_back(record, end); });
    return found;
}

TEST(UmKeywordBlockTest, StarsBecomeAnchorFlags)
{
    um::KeywordBlock block;
    // A star at the front clears 0x101 from 0x303 and one at the back clears 0x202, so *abe is
    // left with 0x202. One star a side is taken, which is why **b** keeps the text *b*.
    um_test::LoadKeywords(block, {u"*abc*", u"abd", u"*abe", u"abf*", u"*a", u"**b**"});
    const std::pair<const char*, std::uint32_t> expected[] = {
        {"abc", 0}, {"abd", 0x303}, {"abe", 0x202}, {"abf", 0x101}, {"a", 0x202}, {"*b*", 0}};
    ASSERT_EQ(block.records.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(block.records[i].text, expected[i].first) << i;
        EXPECT_EQ(block.records[i].flags, expected[i].second) << i;
        EXPECT_EQ(block.records[i].next, i);
    }
}

TEST(UmKeywordBlockTest, RecordsOfOneTextFormARing)
{
    um::KeywordBlock block;
    um_test::LoadKeywords(block, {u"x", u"*abc*", u"y"});
    // A second load continues the numbering, so its records are 3 and 4, and both join the ring
    // begun by record 1.
    um_test::LoadKeywords(block, {u"*abc", u"abc*"});
    const std::vector<KeywordRecord>& records = block.records;
    ASSERT_EQ(records.size(), 5u);
    // The head, then the newest, then the one before it, back to the head.
    EXPECT_EQ(records[1].next, 4u);
    EXPECT_EQ(records[4].next, 3u);
    EXPECT_EQ(records[3].next, 1u);
    // The head's high byte gathers the bits of the whole ring while its low byte stays its own: 0
    // with 0x200 and 0x100 added gives 0x300.
    EXPECT_EQ(records[1].flags, 0x300u);
    EXPECT_EQ(records[3].flags, 0x202u);
    EXPECT_EQ(records[4].flags, 0x101u);
    block.Build();
    // The automaton names the head.
    EXPECT_EQ(Reported(block, "abc"), (std::vector<std::pair<std::uint32_t, std::size_t>>{{1, 2}}));
}

TEST(UmKeywordBlockTest, DamagedSections)
{
    um_test::TraceCapture trace;
    // A record that is empty, or empty once its stars are gone, stops the load, and so does a
    // count beyond the records present. The field kept is how many records were loaded before that
    // point.
    struct {
        std::vector<std::u16string> records;
        std::uint32_t count;
        const char* message;
        std::size_t kept;
    } const cases[] = {
        {{u"ok", u"*"}, 2, "DB Load: KW record 1 is empty!", 1},
        {{u"**"}, 1, "DB Load: KW record 0 is empty!", 0},
        {{u""}, 1, "DB Load: KW record 0 is empty!", 0},
        {{u"a", u"b"}, 3, "DB Load: KW record 2 is out of range!", 2},
    };
    for (const auto& c : cases) {
        um::KeywordBlock block;
        um::db::Section section;
        const auto stream = um_test::KeywordSection(c.records, section);
        section.count = c.count;
        trace.clear();
        try {
            block.Load(section, stream);
            ADD_FAILURE() << c.message;
        } catch (const um::db::Error& error) {
            EXPECT_EQ(error.code(), 2u);
        }
        EXPECT_EQ(trace.lines(), (std::vector<um_test::TracedLine>{{c.message, um::Warning()}}));
        // The records before the failure stay.
        EXPECT_EQ(block.records.size(), c.kept);
    }

    um::KeywordBlock block;
    um::db::Section section;
    auto stream = um_test::KeywordSection({u"abc"}, section);
    // The text abc and its zero take 8 bytes. An odd size cannot hold whole 16-bit units and is
    // refused before the stream is read.
    section.size = 7;
    trace.clear();
    EXPECT_THROW(block.Load(section, stream), um::db::Error);
    EXPECT_EQ(trace.texts(), std::vector<std::string>{"DB Load: Invalid KW block size!"});
    EXPECT_TRUE(stream->reads.empty());
    // A last unit without its zero.
    section.size = 6;
    EXPECT_THROW(block.Load(section, stream), um::db::Error);
    EXPECT_EQ(trace.texts().back(), "DB Load: KW record 0 is out of range!");

    for (const bool failing : {true, false}) {
        // Making the section again puts its size back to 8. The parentheses below make the chosen
        // member the target of the assignment; without them failingRead would be read but not set.
        stream = um_test::KeywordSection({u"abc"}, section);
        (failing ? stream->failingRead : stream->shortRead) = 1;
        try {
            block.Load(section, stream);
            ADD_FAILURE() << failing;
        } catch (const um::intl::FileIOError& error) {
            EXPECT_EQ(error.code(), failing ? 1u : 2u);
        }
    }
    // Nothing read for an empty section.
    stream = um_test::KeywordSection({}, section);
    block.Load(section, stream);
    stream = um_test::KeywordSection({u"abc"}, section);
    // The stream holds 8 bytes, but a count of zero alone must keep Load from reading them.
    section.count = 0;
    block.Load(section, stream);
    EXPECT_TRUE(stream->reads.empty());
}

TEST(UmKeywordBlockTest, UnitsBecomeUTF8)
{
    // The third row takes the limits of the UTF-8 lengths: 7F is one byte, 80 and 7FF are two, 800
    // and FFFF are three. For the pair, (0x3D << 10) + 0x200 + 0x10000 is 0x1F600. In a run of
    // pairs the units must be consumed two at a time from the left, or the low unit of one pair
    // would join the high unit of the next.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"caf\u00e9", "caf\xC3\xA9"},
        {u"\u4e2d", "\xE4\xB8\xAD"},
        {u"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        // U+1F600 as the usual pair, and with the low unit first.
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {std::u16string{0xDE00, 0xD83D}, "\xF0\x9F\x98\x80"},
        {std::u16string{0xDE00, 0xD83D, 0xDE01, 0xD83D}, "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
        {std::u16string{0xD83D, 0xDE00, 0xD83D, 0xDE01}, "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
        // A low unit alone gives nothing.
        {std::u16string{'a', 0xDE00, 'b'}, "ab"},
    };
    for (const auto& [units, utf8] : cases) {
        std::string bytes;
        // Splitting each unit low byte first gives UTF-16LE whatever the host's byte order. The
        // length passed below counts units, not bytes.
        for (const char16_t unit : units) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        EXPECT_EQ(um::KeywordUnitsToUTF8(reinterpret_cast<const std::uint8_t*>(bytes.data()), units.size()), utf8);
    }
    um::KeywordBlock block;
    um_test::LoadKeywords(block, {u"*\u00e9t\u00e9*"});
    EXPECT_EQ(block.records[0].text, "\xC3\xA9t\xC3\xA9");
}

TEST(UmKeywordBlockTest, AKeywordReachedThroughTheFailureChain)
{
    um::KeywordBlock block;
    um_test::LoadKeywords(block, {u"bc", u"abcd", u"ab", u"abc"});
    block.Build();
    const um::KeywordAutomaton& automaton = block.automaton;
    // Walk a, b, c, d from the root.
    std::uint32_t a = automaton.Next(0, 'a'), ab = automaton.Next(a, 'b'), abc = automaton.Next(ab, 'c');
    const std::uint32_t b = automaton.Next(0, 'b'), bc = automaton.Next(b, 'c');
    // A positive value is the record's index plus one: bc is record 0 and gives 1. Zero means that
    // no keyword ends here, neither at the node nor along its failures.
    EXPECT_EQ(automaton.Value(a), 0);
    EXPECT_EQ(automaton.Value(ab), 3);
    EXPECT_EQ(automaton.Value(abc), 4);
    EXPECT_EQ(automaton.Value(bc), 1);
    // Failure offsets count from the node itself and may be negative. The cast and the unsigned
    // sum wrap modulo 2^32, so the result is still the target's position.
    EXPECT_EQ(abc + static_cast<std::uint32_t>(automaton.FailureOffset(abc)), bc);

    um::KeywordBlock withoutAbc;
    um_test::LoadKeywords(withoutAbc, {u"bc", u"abcd"});
    withoutAbc.Build();
    const um::KeywordAutomaton& other = withoutAbc.automaton;
    a = other.Next(0, 'a');
    ab = other.Next(a, 'b');
    abc = other.Next(ab, 'c');
    // No keyword is abc itself, yet bc ends here too. The negative value marks such a node, where
    // a scan has to follow the failures to report anything.
    EXPECT_EQ(other.Value(abc), -1);
    EXPECT_EQ(other.Value(ab), 0);
    EXPECT_EQ(abc + static_cast<std::uint32_t>(other.FailureOffset(abc)), other.Next(other.Next(0, 'b'), 'c'));
    EXPECT_EQ(Reported(withoutAbc, "abcd"), (std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 2}, {1, 3}}));
}

TEST(UmKeywordBlockTest, TheFlatLayout)
{
    um::KeywordBlock block;
    um_test::LoadKeywords(block, {u"ab", u"ac", u"b"});
    block.Build();
    const um::KeywordAutomaton& automaton = block.automaton;
    // Pre-order: root, a, ab, ac, b; 24, 24, 12, 12 and 12 bytes.
    ASSERT_EQ(automaton.size(), 84u);
    const std::uint8_t* const bytes = automaton.bytes();
    auto word = [bytes](std::uint32_t at) {
        std::int32_t value;
        std::memcpy(&value, bytes + at, 4);
        return value;
    };
    // A node holds its value, failure offset and child count, then the child offsets, then the key
    // bytes padded to four. Offsets count from the node's own start: the root's 24 and 72 are the
    // places of a and b, while the 24 and 36 in a lead from 24 to 48 and 60.
    const std::vector<std::int32_t> root{0, 0, 2, 24, 72};
    for (std::uint32_t i = 0; i < root.size(); ++i)
        EXPECT_EQ(word(4 * i), root[i]) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 20), 4), std::string("ab\0\0", 4));
    const std::vector<std::int32_t> a{0, -24, 2, 24, 36};
    for (std::uint32_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(word(24 + 4 * i), a[i]) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 44), 4), std::string("bc\0\0", 4));
    // ab fails to b, ac and b to the root.
    EXPECT_EQ((std::vector<std::int32_t>{word(48), word(52), word(56)}), (std::vector<std::int32_t>{1, 24, 0}));
    EXPECT_EQ((std::vector<std::int32_t>{word(60), word(64), word(68)}), (std::vector<std::int32_t>{2, -60, 0}));
    EXPECT_EQ((std::vector<std::int32_t>{word(72), word(76), word(80)}), (std::vector<std::int32_t>{3, -72, 0}));
    // Only the key bytes need rounding up to a multiple of four: 5 children take 12 + 20 + 8 = 40
    // bytes.
    for (const std::uint32_t children : {0u, 1u, 3u, 4u, 5u, 255u})
        EXPECT_EQ(um::KeywordAutomaton::NodeSize(children), 12 + 4 * children + ((children + 3) & ~3u));
}

TEST(UmKeywordBlockTest, TheBuild)
{
    um::KeywordBlock empty;
    empty.Build();
    EXPECT_TRUE(empty.automaton.empty());
    EXPECT_TRUE(Reported(empty, "anything").empty());

    um::db::CategorySetEntry first{0}, second{2};
    um::KeywordBlock block;
    um_test::LoadKeywords(block, {u"one", u"two"});
    // The links stand in record order, so record 0 takes second and record 1 takes first, and Get
    // gives 2 and 0. They are set after the load and used up by Build.
    block.links = {&second, &first};
    block.Build();
    EXPECT_TRUE(block.links.empty());
    ASSERT_NE(block.categorySets, nullptr);
    EXPECT_EQ(block.categorySets->width(), 2u);
    EXPECT_EQ(block.categorySets->Get(0), 2u);
    EXPECT_EQ(block.categorySets->Get(1), 0u);
    EXPECT_EQ(block.automaton.size() % 4, 0u);
    EXPECT_EQ(Reported(block, "two one"), (std::vector<std::pair<std::uint32_t, std::size_t>>{{1, 2}, {0, 6}}));
}

}  // namespace
