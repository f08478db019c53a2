/*
 * Checks the automaton's scan against a slow reference that compares each distinct keyword at each
 * position. Both sides give a list of (record, end) pairs, where end is the index of the
 * occurrence's last byte, so one equality also covers order and repeats. The budget case builds
 * the node tree itself to choose the table size; the others load a KeywordBlock and then build it.
 * Expected state counts follow from the trie: the root and one state for each distinct non-empty
 * prefix.
 */
#include "um/keyword_automaton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "keyword_fixture.h"
#include "um/keyword_block.h"

namespace {

using Occurrences = std::vector<std::pair<std::uint32_t, std::size_t>>;

// What a scan must report, found by comparing every keyword at every position: at each end, the
// texts that end there, longest first, each as the first record with that text.
Occurrences NaiveOccurrences(const std::vector<std::string>& keywords, const std::string& text)
{
    // emplace leaves an existing key alone, so a repeated text keeps its first index: {"ab", "c",
    // "ab"} gives ab 0 and c 1.
    std::map<std::string, std::uint32_t> heads;
    for (std::uint32_t i = 0; i < keywords.size(); ++i)
        heads.emplace(keywords[i], i);
    Occurrences found;
    for (std::size_t end = 0; end < text.size(); ++end) {
        std::vector<std::pair<std::size_t, std::uint32_t>> here;
        // The length test comes first because the start, end + 1 - size, is unsigned and would
        // wrap for a keyword longer than the text so far. With end 3 and a 3-byte keyword the
        // comparison starts at 1.
        for (const auto& [keyword, head] : heads) {
            if (keyword.size() <= end + 1 && text.compare(end + 1 - keyword.size(), keyword.size(), keyword) == 0)
                here.emplace_back(keyword.size(), head);
        }
        // Sorting through reverse iterators gives descending order. Two different texts of one
        // length cannot both end here, so the record number never decides.
        std::sort(here.rbegin(), here.rend());
        for (const auto& [length, head] : here)
            found.emplace_back(head, end);
    }
    return found;
}

Occurrences Scanned(const um::KeywordAutomaton& automaton, const std::string& text)
{
    Occurrences found;
    automaton.Scan(text.data(), text.size(),
                   [&found](std::uint32_t record, std::size_t end) { found.emplace_back(record, end); });
    return found;
}

std::string RandomText(std::mt19937& random, std::size_t length, const std::string& alphabet)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(alphabet[random() % alphabet.size()]);
    return text;
}

// A built keyword block over ASCII texts.
std::unique_ptr<um::KeywordBlock> AutomatonBlock(const std::vector<std::string>& texts)
{
    auto block = std::make_unique<um::KeywordBlock>();
    std::vector<std::u16string> records;
    for (const std::string& text : texts) {
        std::u16string units;
        for (const char c : text)
            units.push_back(static_cast<unsigned char>(c));
        records.push_back(units);
    }
    um_test::LoadKeywords(*block, records);
    block->Build();
    return block;
}

TEST(UmKeywordAutomatonTest, ScansFindWhatAComparisonAtEveryPositionFinds)
{
    std::mt19937 random(1158);
    // There is no '*' here: loading strips an outer star, and the block's texts would then differ
    // from the keywords given to the reference.
    const std::string alphabet = "abc -~";
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> keywords;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            keywords.push_back(RandomText(random, 1 + random() % 5, alphabet));
        const auto block = AutomatonBlock(keywords);
        for (int t = 0; t < 5; ++t) {
            const std::string text = RandomText(random, random() % 60, alphabet);
            ASSERT_EQ(Scanned(block->automaton, text), NaiveOccurrences(keywords, text)) << round << " " << text;
        }
    }
}

TEST(UmKeywordAutomatonTest, TheTableHasAClassForEveryKeyByteAndOneForTheOthers)
{
    um::KeywordBlock block;
    um_test::LoadKeywords(block, {u"he", u"she", u"his", u"hers", u"\u00e9t\u00e9"});
    block.Build();
    std::vector<std::string> keywords;
    for (const um::KeywordRecord& record : block.records)
        keywords.push_back(record.text);
    EXPECT_EQ(keywords.back(), "\xC3\xA9t\xC3\xA9");
    const um::KeywordAutomaton& automaton = block.automaton;
    // h e s r i \xC3 \xA9 t, and one class for every other byte.
    EXPECT_EQ(automaton.byteClasses(), 9u);
    // The root, 2 states for he, 3 for she, 2 more for his, 2 more for hers and 5 for the accented
    // word's bytes make 15, so the default budget must give each state a row.
    EXPECT_EQ(automaton.tableStates(), 15u);
    const std::string text = "ushers say his h\xC3\xA9t\xC3\xA9r\xC3\xA9t\xC3\xA9 she hers";
    const Occurrences expected = NaiveOccurrences(keywords, text);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Scanned(automaton, text), expected);
}

TEST(UmKeywordAutomatonLayoutTest, EveryBudgetScansTheSame)
{
    std::mt19937 random(5858);
    const std::string alphabet = "abcdefgh";
    std::vector<std::string> keywords;
    for (int i = 0; i < 60; ++i)
        keywords.push_back(RandomText(random, 1 + random() % 7, alphabet));
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i)
        texts.push_back(RandomText(random, 200, alphabet));

    // With all eight letters in use there are 9 classes, and at 4 bytes an entry a row takes 36
    // bytes. A budget of 400 therefore allows at most 11 rows, and one row is required even for a
    // budget of 0.
    std::size_t previousStates = 0;
    for (const std::size_t budget : {std::size_t{0}, std::size_t{36}, std::size_t{400}, std::size_t{4000},
                                     um::KeywordAutomaton::kDefaultTableBudget}) {
        // The build's failure links, then a layout of its own with this budget.
        um::utils::BasicAllocator allocator;
        um::intl::ac::NodeUP* const root = allocator.AllocateNode();
        // Values start at 1 because 0 marks a node without a keyword; the scan reports the value
        // less one. The keywords all go in before the failure links are made, since a node added
        // later would have none.
        for (std::uint32_t i = 0; i < keywords.size(); ++i)
            um::intl::ac::InsertKeyword(*root, allocator, keywords[i], static_cast<std::int32_t>(i + 1));
        um::intl::ac::MakeFailureLinks(*root);
        const um::KeywordAutomaton automaton(*root, budget);
        EXPECT_GE(automaton.tableStates(), std::max<std::size_t>(1, previousStates)) << budget;
        EXPECT_LE(automaton.tableStates() * automaton.byteClasses() * 4, std::max<std::size_t>(budget, 36)) << budget;
        previousStates = automaton.tableStates();
        for (const std::string& text : texts)
            ASSERT_EQ(Scanned(automaton, text), NaiveOccurrences(keywords, text)) << budget;
    }
}

}  // namespace

namespace {

TEST(UmKeywordAutomatonLayoutTest, ALongKeywordBuildsInTimeLinearInItsLength)
{
    // Every node of a^n fails to a^(n-1): rows made from the failure's row, not by walking the
    // failure chain for each byte, keep the build linear.
    const std::string longKeyword(20000, 'a');
    const auto block = AutomatonBlock({longKeyword, "b"});
    const std::string text = std::string(20001, 'a') + "b";
    // The run of 20001 a's holds the long keyword twice, ending at 19999 and 20000, and the b
    // follows at 20001.
    EXPECT_EQ(Scanned(block->automaton, text), (Occurrences{{0, 19999}, {0, 20000}, {1, 20001}}));
    EXPECT_EQ(block->automaton.tableStates(), 20002u);
}

}  // namespace
