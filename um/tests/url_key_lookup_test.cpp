/*
 * Tests the search for a URL's keys in a sorted key list. A URL is parsed and normalized, and
 * pieces of its text are turned into keys and tried from the most exact to the widest until one is
 * listed. Record keeps the keys it tried so that SearchRecorded can try them on a second list,
 * while Search does the same walk without keeping anything. Hits add category matches to a vector
 * the caller owns, and a hit without a category set adds none.
 */
#include "um/url_key_lookup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "check_fixture.h"
#include "um/url_key.h"
#include "um/parsed_url.h"

namespace {

using um::easy::CategoryMatch;
using um::easy::UrlKeyLookup;

// With stopAtQuery the text ends before the "?", which is how the two kinds of checker come to
// differ in their first candidate.
um::NormalizedURL NormalizedOf(const std::string& url, bool stopAtQuery)
{
    const um::ParsedTextURL parsed(url.begin(), url.end());
    um::NormalizedURL normalized;
    normalized.Assign(parsed, stopAtQuery);
    return normalized;
}

// Candidates hold offsets into the normalized text, not copies, so this must be given the same URL
// they were recorded from. Each key is also compared with one made afresh from its text.
std::vector<std::string> RecordedTexts(const UrlKeyLookup& lookup, const um::NormalizedURL& url)
{
    std::vector<std::string> texts;
    for (const UrlKeyLookup::Candidate& candidate : lookup.candidates()) {
        texts.push_back(url.text.substr(candidate.begin, candidate.end - candidate.begin));
        EXPECT_EQ(candidate.key, um::MakeUrlKey(texts.back()));
    }
    return texts;
}

// A built database whose one category set holds the code 07 09, and a key list of `texts`
// each with that set.
struct KeyListFixture {
    explicit KeyListFixture(const std::vector<std::string>& texts)
    {
        // The high byte is the first number and the low byte the second, so 0x0709 reads back as 7
        // and 9. The range below covers that single code.
        database.categoryCodes = {0x0709};
        database.categorySetRanges = {{0, 1}};
        for (const std::string& text : texts)
            list.keys.push_back(um::MakeUrlKey(text));
        // Sorted before the sets are attached, because a set belongs to a position in the list and
        // the lookup needs the keys in order.
        std::sort(list.keys.begin(), list.keys.end());
        list.categorySets = std::make_unique<um::PackedIndexArray>(list.keys.size(), 0);
    }

    um::db::Database database;
    um::db::UrlKeyList list;
};

TEST(UmUrlKeyLookupTest, TheCandidatesInTheirOrder)
{
    struct {
        const char* url;
        bool stopAtQuery;
        std::vector<std::string> candidates;
    } const cases[] = {
        {"http://a.b.c.d/x/y/z.html?q=1", false, {"a.b.c.d/x/y/z.html?q=1", "a.b.c.d/x/y", "a.b.c.d", "c.d"}},
        {"http://a.b.c.d/x/y/z.html?q=1", true, {"a.b.c.d/x/y/z.html", "a.b.c.d/x/y", "a.b.c.d", "c.d"}},
        // "www." and two labels: the host twice, no directory and no suffix.
        {"https://www.ab.cd/", false, {"ab.cd", "ab.cd"}},
        {"ab.cd", false, {"ab.cd", "ab.cd"}},
        // A directory that is the host is not tried twice.
        {"a.b/x", false, {"a.b/x", "a.b"}},
        {"x.y.z/dir/", false, {"x.y.z/dir", "x.y.z", "y.z"}},
        {"x.y.z/a/b/", false, {"x.y.z/a/b", "x.y.z/a", "x.y.z", "y.z"}},
        // The directory ends before the query, which may hold slashes.
        {"a.b.c.d/x?y/z", false, {"a.b.c.d/x?y/z", "a.b.c.d", "c.d"}},
        {"www.a.b.c/p", false, {"a.b.c/p", "a.b.c", "b.c"}},
        // Only the last two labels, never a longer suffix.
        {"a.b.c.d.e", false, {"a.b.c.d.e", "a.b.c.d.e", "d.e"}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const um::NormalizedURL url = NormalizedOf(c.url, c.stopAtQuery);
        // With no keys listed nothing can hit, so Record runs to its end and the whole sequence of
        // candidates is left to compare.
        KeyListFixture keys({});
        UrlKeyLookup lookup;
        std::vector<CategoryMatch> matches;
        EXPECT_FALSE(lookup.Record(url, keys.list, keys.database, matches)) << c.url;
        EXPECT_EQ(RecordedTexts(lookup, url), c.candidates) << c.url;
        EXPECT_TRUE(matches.empty());
    }
}

TEST(UmUrlKeyLookupTest, RecordingStopsAtTheFirstKeyFound)
{
    const um::NormalizedURL url = NormalizedOf("a.b.c.d/x/y/z.html", false);
    // Both the host and its suffix are listed. The host is tried first, so the walk stops there
    // and "c.d" is neither recorded nor matched.
    KeyListFixture keys({"a.b.c.d", "c.d"});
    UrlKeyLookup lookup;
    std::vector<CategoryMatch> matches;
    EXPECT_TRUE(lookup.Record(url, keys.list, keys.database, matches));
    EXPECT_EQ(RecordedTexts(lookup, url), (std::vector<std::string>{"a.b.c.d/x/y/z.html", "a.b.c.d/x/y", "a.b.c.d"}));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].first, 7u);
    EXPECT_EQ(matches[0].second, 9u);
    EXPECT_EQ(matches[0].text, "a.b.c.d");
}

TEST(UmUrlKeyLookupTest, TheRecordedKeysServeAnotherList)
{
    const um::NormalizedURL url = NormalizedOf("a.b.c.d/x/y/z.html", false);
    KeyListFixture white({});
    UrlKeyLookup lookup;
    std::vector<CategoryMatch> matches;
    // A miss is required here: a hit would cut the recording short and the second list would see
    // just part of the candidates.
    ASSERT_FALSE(lookup.Record(url, white.list, white.database, matches));

    // The suffix is listed too, but the directory was recorded earlier, so it is the one that
    // matches. The order comes from the URL, not from the list.
    KeyListFixture black({"c.d", "a.b.c.d/x/y"});
    EXPECT_TRUE(lookup.SearchRecorded(url, black.list, black.database, matches));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].text, "a.b.c.d/x/y");

    KeyListFixture other({"elsewhere"});
    // A miss leaves the vector as it was, so the match from the search before is still its single
    // element.
    EXPECT_FALSE(lookup.SearchRecorded(url, other.list, other.database, matches));
    // Forgets the recorded keys. The same list that matched a moment ago now gives nothing, and
    // the vector still holds one match.
    lookup.Clear();
    EXPECT_FALSE(lookup.SearchRecorded(url, black.list, black.database, matches));
    EXPECT_EQ(matches.size(), 1u);
}

TEST(UmUrlKeyLookupTest, ASearchRecordsNothing)
{
    const um::NormalizedURL url = NormalizedOf("p.q.r/s/t", false);
    // "q.r" is the last of the four candidates, after "p.q.r/s/t", "p.q.r/s" and "p.q.r", so the
    // search has to walk through all of them.
    KeyListFixture keys({"q.r"});
    UrlKeyLookup lookup;
    std::vector<CategoryMatch> matches;
    EXPECT_TRUE(UrlKeyLookup::Search(url, keys.list, keys.database, matches));
    EXPECT_TRUE(lookup.candidates().empty());
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].text, "q.r");
}

TEST(UmUrlKeyLookupTest, AKeyWithoutASetIsAHitWithoutMatches)
{
    const um::NormalizedURL url = NormalizedOf("p.q.r", false);
    // Shared by the three cases below, so one check at the end shows that none of them added a
    // match.
    std::vector<CategoryMatch> matches;
    {
        // The list's sets end before the key's position.
        KeyListFixture keys({"p.q.r"});
        keys.list.categorySets = std::make_unique<um::PackedIndexArray>(0, 0);
        EXPECT_TRUE(UrlKeyLookup::Search(url, keys.list, keys.database, matches));
    }
    {
        // A set number beyond the database's sets.
        KeyListFixture keys({"p.q.r"});
        keys.list.categorySets = std::make_unique<um::PackedIndexArray>(1, 5);
        // The database has one set, number 0, so 5 points past its end. The hit must still count,
        // without reading a range that does not exist.
        keys.list.categorySets->Set(0, 5);
        EXPECT_TRUE(UrlKeyLookup::Search(url, keys.list, keys.database, matches));
    }
    {
        // No sets at all, as in a white list.
        KeyListFixture keys({"p.q.r"});
        keys.list.categorySets.reset();
        EXPECT_TRUE(UrlKeyLookup::Search(url, keys.list, keys.database, matches));
    }
    EXPECT_TRUE(matches.empty());
}

}  // namespace
