// Keyword matches end to end: keyword sections written by the test writer, loaded and built by
// a parental-control check factory, matched through the matcher interface.
#include "um/par_ctl_keyword_matcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check_fixture.h"
#include "um/error.h"

namespace {

using um::easy::CheckKind;
using um::easy::MaskFormat;
using um_test::UfdbWriter;
using KeywordFinds = std::vector<std::string>;

// Each match as its code in hexadecimal, its decorated keyword and its offset: "01 02 *abc*@3".
KeywordFinds FoundTexts(const std::vector<um::easy::KeywordMatch>& matches)
{
    KeywordFinds texts;
    for (const um::easy::KeywordMatch& match : matches) {
        char code[8];
        std::snprintf(code, sizeof code, "%02x %02x ", match.first, match.second);
        texts.push_back(code + match.keyword + "@" + std::to_string(match.offset));
    }
    return texts;
}

class UmParCtlKeywordMatcherTest : public testing::Test {
protected:
    // A matcher over `keywords`, each with a category record of the code 01 and its number.
    um::easy::KeywordMatcherI& MatcherOf(const std::vector<std::u16string>& keywords)
    {
        UfdbWriter file;
        std::uint8_t number = 0;
        for (const std::u16string& keyword : keywords)
            file.AddKeyword(keyword, file.AddCategory({{1, number++}}));
        return MatcherOf(file);
    }

    um::easy::KeywordMatcherI& MatcherOf(const UfdbWriter& file)
    {
        factory_ = um_test::BuiltFactory(CheckKind::ParentalControl, MaskFormat::Joint, {file});
        matcher_ = factory_->CreateKeywordMatcher();
        return *matcher_;
    }

    KeywordFinds Match(um::easy::KeywordMatcherI& matcher, const std::string& text)
    {
        return FoundTexts(matcher.Match(text.data(), static_cast<std::uint32_t>(text.size())));
    }

    std::shared_ptr<um::easy::CheckFactoryI> factory_;
    std::shared_ptr<um::easy::KeywordMatcherI> matcher_;
};

TEST_F(UmParCtlKeywordMatcherTest, AnEmptyTextMatchesNothing)
{
    auto& matcher = MatcherOf({u"*a*"});
    EXPECT_TRUE(matcher.Match("a", 0).empty());
    EXPECT_TRUE(matcher.Match(nullptr, 0).empty());
    EXPECT_EQ(Match(matcher, "a"), KeywordFinds{"01 00 *a*@0"});
    EXPECT_THROW(matcher.Match(nullptr, 1), um::Error);
}

TEST_F(UmParCtlKeywordMatcherTest, AnAnchoredKeywordStandsBetweenSpacesOrTheTextsEnds)
{
    auto& matcher = MatcherOf({u"abc"});
    const std::pair<const char*, KeywordFinds> cases[] = {
        {"x abc y", {"01 00 abc@2"}},
        {"abc", {"01 00 abc@0"}},
        {"abc y", {"01 00 abc@0"}},
        {"x abc", {"01 00 abc@2"}},
        {"xabc y", {}},
        {"x abcy", {}},
        {"x\tabc y", {}},
        {"abc abc", {"01 00 abc@0", "01 00 abc@4"}},
    };
    for (const auto& [text, found] : cases)
        EXPECT_EQ(Match(matcher, text), found) << text;
}

TEST_F(UmParCtlKeywordMatcherTest, TheWildcardsOfAKeyword)
{
    auto& matcher = MatcherOf({u"*abc*", u"*de", u"fg*"});
    EXPECT_EQ(Match(matcher, "xxabcxx"), KeywordFinds{"01 00 *abc*@2"});
    EXPECT_EQ(Match(matcher, "abcabc"), (KeywordFinds{"01 00 *abc*@0", "01 00 *abc*@3"}));
    // Anchored at the end only: any byte before it, a space or the end after it.
    EXPECT_EQ(Match(matcher, "xde y"), KeywordFinds{"01 01 *de@1"});
    EXPECT_EQ(Match(matcher, "xdey"), KeywordFinds{});
    EXPECT_EQ(Match(matcher, "x fgy"), KeywordFinds{"01 02 fg*@2"});
    EXPECT_EQ(Match(matcher, "xfgy"), KeywordFinds{});
}

TEST_F(UmParCtlKeywordMatcherTest, ARingDropsOnlyTheRecordsAnchoredAtAFailedBoundary)
{
    // One text twice: the head is anchored at its end, which makes the ring test the byte
    // after; the other record is not anchored.
    auto& matcher = MatcherOf({u"*abc", u"*abc*"});
    EXPECT_EQ(Match(matcher, "xabcx"), KeywordFinds{"01 01 *abc*@1"});
    EXPECT_EQ(Match(matcher, "xabc"), (KeywordFinds{"01 00 *abc@1", "01 01 *abc*@1"}));
    EXPECT_EQ(Match(matcher, "xabc y"), (KeywordFinds{"01 00 *abc@1", "01 01 *abc*@1"}));
    // Three records: from the head, the newest, then the one before it.
    auto& three = MatcherOf({u"*q*", u"q", u"*q"});
    EXPECT_EQ(Match(three, "q"), (KeywordFinds{"01 00 *q*@0", "01 02 *q@0", "01 01 q@0"}));
    EXPECT_EQ(Match(three, "xq"), (KeywordFinds{"01 00 *q*@1", "01 02 *q@1"}));
    EXPECT_EQ(Match(three, "xqx"), KeywordFinds{"01 00 *q*@1"});
}

TEST_F(UmParCtlKeywordMatcherTest, OccurrencesByEndLongestFirst)
{
    auto& matcher = MatcherOf({u"*bc*", u"*abcd*", u"*abc*"});
    // bc ends at byte 2 after abc, abcd ends at byte 3.
    EXPECT_EQ(Match(matcher, "abcd"), (KeywordFinds{"01 02 *abc*@0", "01 00 *bc*@1", "01 01 *abcd*@0"}));
    EXPECT_EQ(Match(matcher, "zzbcz"), KeywordFinds{"01 00 *bc*@2"});
}

TEST_F(UmParCtlKeywordMatcherTest, EveryCodeOfTheSetInItsOrder)
{
    UfdbWriter file;
    file.AddKeyword(u"*w*", file.AddCategory({{3, 1}, {0, 9}, {3, 0}}));
    EXPECT_EQ(Match(MatcherOf(file), "w"), (KeywordFinds{"00 09 *w*@0", "03 00 *w*@0", "03 01 *w*@0"}));
}

TEST_F(UmParCtlKeywordMatcherTest, OffsetsCountBytesOfUtf8)
{
    auto& matcher = MatcherOf({u"*\u00e9t\u00e9*", u"caf\u00e9"});
    EXPECT_EQ(Match(matcher, "un \xc3\xa9t\xc3\xa9 !"), KeywordFinds{"01 00 *\xc3\xa9t\xc3\xa9*@3"});
    EXPECT_EQ(Match(matcher, "au caf\xc3\xa9"), KeywordFinds{"01 01 caf\xc3\xa9@3"});
}

TEST_F(UmParCtlKeywordMatcherTest, ADatabaseWithoutKeywordsMatchesNothing)
{
    UfdbWriter file;
    file.AddBlackMask("a.example", file.AddCategory({{1, 1}}));
    EXPECT_EQ(Match(MatcherOf(file), "a.example and more"), KeywordFinds{});
}

TEST_F(UmParCtlKeywordMatcherTest, AMatcherKeepsItsListUntilTheNextMatch)
{
    auto& matcher = MatcherOf({u"*a*"});
    const std::vector<um::easy::KeywordMatch>& list = matcher.Match("a", 1);
    EXPECT_EQ(FoundTexts(list), KeywordFinds{"01 00 *a*@0"});
    const auto other = factory_->CreateKeywordMatcher();
    EXPECT_EQ(FoundTexts(other->Match("aa", 2)).size(), 2u);
    EXPECT_EQ(FoundTexts(list), KeywordFinds{"01 00 *a*@0"});
    EXPECT_EQ(&matcher.Match("b", 1), &list);
    EXPECT_TRUE(list.empty());
}

// A keyword whose set the block's sets do not cover is found and adds nothing.
TEST(UmParCtlKeywordMatcherSetsTest, AKeywordWithoutASetAddsNoEntry)
{
    UfdbWriter file;
    file.AddKeyword(u"*a*", file.AddCategory({{1, 1}}));
    file.AddKeyword(u"*b*", file.AddCategory({{1, 2}}));
    const auto built = um_test::BuiltDatabase(file, um::db::Database::LoadUrlLinks | um::db::Database::LoadKeywords);
    um::db::Database& database = *built;
    um::easy::ParCtlKeywordMatcher matcher(database.keywords, database);
    EXPECT_EQ(FoundTexts(matcher.Match("ab", 2)), (KeywordFinds{"01 01 *a*@0", "01 02 *b*@1"}));

    // Sets for the first record only; then a set number beyond the database's sets.
    database.keywords.categorySets = std::make_unique<um::PackedIndexArray>(1, 1);
    database.keywords.categorySets->Set(0, 1);
    EXPECT_EQ(FoundTexts(matcher.Match("ab", 2)), KeywordFinds{"01 02 *a*@0"});
    database.categorySetRanges.pop_back();
    EXPECT_EQ(FoundTexts(matcher.Match("ab", 2)), KeywordFinds{});
    database.keywords.categorySets.reset();
    EXPECT_EQ(FoundTexts(matcher.Match("ab", 2)), KeywordFinds{});
}

}  // namespace
