// URL checks end to end: database files written by the test writer, loaded and built by a
// check factory of each kind and format, checked through the checker interface.
#include "um/url_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "check_fixture.h"
#include "um/url_key.h"
#include "um/basic_url_checker.h"
#include "um/legacy_url_masks.h"

namespace {

using um::easy::CheckKind;
using um::easy::MaskFormat;
using um::easy::URLVerdict;
using um_test::BuiltFactory;
using um_test::MatchTexts;
using um_test::UfdbWriter;
using um::MakeUrlKey;
using Texts = std::vector<std::string>;

// One test parameter: the kind decides the candidates and when a check stops, the format decides
// how masks are built and matched.
struct CheckerCase {
    CheckKind kind;
    MaskFormat format;
};

std::string CheckerCaseText(const CheckerCase& c)
{
    return std::string(c.kind == CheckKind::ParentalControl ? "ParCtl" : "DAP") +
           (c.format == MaskFormat::Joint ? "Joint" : "Legacy");
}

// GoogleTest accepts just letters, digits and underscores in these names, so the text is joined
// without a separator, as in "ParCtlJoint".
std::string CheckerCaseName(const testing::TestParamInfo<CheckerCase>& info)
{
    return CheckerCaseText(info.param);
}

// GoogleTest finds this by argument-dependent lookup and uses it in its messages in place of a
// dump of the bytes, so it must stay in the namespace of CheckerCase.
void PrintTo(const CheckerCase& c, std::ostream* out)
{
    *out << CheckerCaseText(c);
}

// Every kind over every format.
class UmUrlCheckerTest : public testing::TestWithParam<CheckerCase> {
protected:
    bool ParentalControl() const { return GetParam().kind == CheckKind::ParentalControl; }

    // Checks `url` against a factory built from `files`; the factory lives until the next call.
    const um::easy::URLCheckResult& CheckAgainst(const std::vector<UfdbWriter>& files, const std::string& url,
                                                  um::easy::HostResolverI* resolver = nullptr)
    {
        // The result returned below belongs to checker_, which the next call replaces. A reference
        // kept from an earlier call must not be read after that.
        factory_ = BuiltFactory(GetParam().kind, GetParam().format, files);
        checker_ = factory_->CreateURLChecker();
        return checker_->Check(url, resolver);
    }

    std::shared_ptr<um::easy::CheckFactoryI> factory_;
    std::shared_ptr<um::easy::URLCheckerI> checker_;
};

INSTANTIATE_TEST_SUITE_P(, UmUrlCheckerTest,
                         testing::Values(CheckerCase{CheckKind::DeterministicAntiPhishing, MaskFormat::Legacy},
                                         CheckerCase{CheckKind::DeterministicAntiPhishing, MaskFormat::Joint},
                                         CheckerCase{CheckKind::ParentalControl, MaskFormat::Legacy},
                                         CheckerCase{CheckKind::ParentalControl, MaskFormat::Joint}),
                         CheckerCaseName);

TEST_P(UmUrlCheckerTest, AnEmptyDatabaseListsNothing)
{
    const auto& result = CheckAgainst({UfdbWriter()}, "http://a.example/p");
    EXPECT_EQ(result.verdict, URLVerdict::NotListed);
    EXPECT_TRUE(result.matches->empty());
}

TEST_P(UmUrlCheckerTest, TheCandidatesAreTriedInOrder)
{
    // Each candidate's key listed black with a category of its own; dropping the candidates
    // from the front shows which one a check tries next.
    const std::string url = "http://a.b.c.d/x/y/z.html?q=1";
    // The kinds differ in the first candidate alone: parental control cuts the query off, the
    // other keeps it. Directory, host and two-label suffix are the same.
    const Texts candidates = ParentalControl() ? Texts{"a.b.c.d/x/y/z.html", "a.b.c.d/x/y", "a.b.c.d", "c.d"}
                                               : Texts{"a.b.c.d/x/y/z.html?q=1", "a.b.c.d/x/y", "a.b.c.d", "c.d"};
    // With first = 2 the list holds "a.b.c.d" and "c.d" under codes 01 02 and 01 03. The host is
    // tried before the suffix, so the one match expected is "01 02 a.b.c.d".
    for (std::size_t first = 0; first < candidates.size(); ++first) {
        UfdbWriter file;
        for (std::size_t i = first; i < candidates.size(); ++i)
            file.AddBlackKey(MakeUrlKey(candidates[i]), file.AddCategory({{1, static_cast<std::uint8_t>(i)}}));
        // The other kind's first candidate, which this kind never tries.
        file.AddBlackKey(MakeUrlKey(ParentalControl() ? "a.b.c.d/x/y/z.html?q=1" : "a.b.c.d/x/y/z.html"),
                         file.AddCategory({{9, 9}}));
        const auto& result = CheckAgainst({file}, url);
        EXPECT_EQ(result.verdict, URLVerdict::Black);
        // A single match is expected although later candidates are listed too, so the search ends
        // at its first hit. The fixed "0" before the index works for indices below ten.
        EXPECT_EQ(MatchTexts(result), Texts{"01 0" + std::to_string(first) + " " + candidates[first]});
    }
}

TEST_P(UmUrlCheckerTest, WwwAndTwoLabelsAreTheBareHost)
{
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("ab.cd"), file.AddCategory({{2, 3}}));
    for (const char* url : {"https://www.ab.cd/", "ab.cd", "WWW.AB.CD"}) {
        const auto& result = CheckAgainst({file}, url);
        EXPECT_EQ(result.verdict, URLVerdict::Black) << url;
        EXPECT_EQ(MatchTexts(result), Texts{"02 03 ab.cd"}) << url;
    }
    // Neither the name with "www." nor a one-label suffix is a candidate.
    UfdbWriter other;
    other.AddBlackKey(MakeUrlKey("www.ab.cd"), other.AddCategory({{2, 3}}));
    other.AddBlackKey(MakeUrlKey("cd"), other.AddCategory({{2, 4}}));
    EXPECT_EQ(CheckAgainst({other}, "https://www.ab.cd/").verdict, URLVerdict::NotListed);
}

TEST_P(UmUrlCheckerTest, ABlackKeyGivesItsSetInCodeOrder)
{
    UfdbWriter file;
    // Added out of order on purpose. The matches come back sorted by first and then second number,
    // and 255 shows that the second fills a whole byte, printed as ff.
    file.AddBlackKey(MakeUrlKey("bad.example/login"), file.AddCategory({{2, 1}, {1, 5}, {0, 255}}));
    // User name, port and fragment are not part of the key and the host is lowered, so this
    // becomes "bad.example/login".
    const auto& result = CheckAgainst({file}, "http://user@BAD.example:8080/login#top");
    EXPECT_EQ(result.verdict, URLVerdict::Black);
    EXPECT_EQ(MatchTexts(result),
              (Texts{"00 ff bad.example/login", "01 05 bad.example/login", "02 01 bad.example/login"}));
}

TEST_P(UmUrlCheckerTest, AWhiteEntryWinsAndTheBlackListsAreNotConsulted)
{
    const std::string url = "http://192.0.2.7/shop/cart";
    UfdbWriter keys;
    const std::uint16_t category = keys.AddCategory({{4, 4}});
    // The white key covers the directory while the black key is the full path. The white one wins
    // although the black key is the more exact and would be tried earlier within a single list.
    keys.AddWhiteKey(MakeUrlKey("192.0.2.7/shop"));
    keys.AddBlackKey(MakeUrlKey("192.0.2.7/shop/cart"), category);
    keys.AddBlackMask("192.0.2.7", category);
    // The same outcome reached through a white mask, with no white key in the file.
    UfdbWriter mask;
    mask.AddWhiteMask("192.0.2.*");
    mask.AddBlackKey(MakeUrlKey("192.0.2.7/shop/cart"), mask.AddCategory({{4, 4}}));
    for (const UfdbWriter& file : {keys, mask}) {
        um_test::ScriptedResolver resolver;
        resolver.names["192.0.2.7"] = {"black.example"};
        const auto& result = CheckAgainst({file}, url, &resolver);
        EXPECT_EQ(result.verdict, URLVerdict::White);
        EXPECT_TRUE(result.matches->empty());
        // A white URL needs no names.
        EXPECT_TRUE(resolver.asked.empty());
    }
}

TEST_P(UmUrlCheckerTest, TheNamesOfAnIpLiteralHost)
{
    const std::string url = "http://192.0.2.7/login?x=1";
    um_test::ScriptedResolver resolver;
    resolver.names["192.0.2.7"] = {"one.example.", "www.two.example"};

    // The first name white: the URL is white.
    UfdbWriter white;
    white.AddWhiteKey(MakeUrlKey("one.example"));
    // The second name is black, but the first is white and settles the verdict, so no match may be
    // left in the result.
    white.AddBlackMask("two.example", white.AddCategory({{5, 1}}));
    const auto& whiteResult = CheckAgainst({white}, url, &resolver);
    EXPECT_EQ(whiteResult.verdict, URLVerdict::White);
    EXPECT_TRUE(whiteResult.matches->empty());
    EXPECT_EQ(resolver.asked, Texts{"192.0.2.7"});

    // Both names black in categories of their own, one by a key and one by a mask: the
    // deterministic checker stops at the first, the parental-control one takes both. A name
    // URL is the name (trailing dots and "www." dropped) with the URL's path.
    UfdbWriter black;
    // A name takes over the path of the URL, and the query too where the kind keeps it. The listed
    // key therefore depends on the kind under test.
    const std::string firstName = ParentalControl() ? "one.example/login" : "one.example/login?x=1";
    black.AddBlackKey(MakeUrlKey(firstName), black.AddCategory({{5, 1}}));
    black.AddBlackMask("two.example/login", black.AddCategory({{5, 2}}));
    // The resolver is shared by both checks and collects its questions, so the log is emptied to
    // count those of the second check alone.
    resolver.asked.clear();
    const auto& blackResult = CheckAgainst({black}, url, &resolver);
    EXPECT_EQ(blackResult.verdict, URLVerdict::Black);
    if (ParentalControl())
        EXPECT_EQ(MatchTexts(blackResult), (Texts{"05 01 " + firstName, "05 02 two.example/login"}));
    else
        EXPECT_EQ(MatchTexts(blackResult), Texts{"05 01 " + firstName});
    // One question brings all the names, so the address is asked for once even when both names are
    // searched.
    EXPECT_EQ(resolver.asked, Texts{"192.0.2.7"});

    // Without a resolver the names are not known.
    EXPECT_EQ(checker_->Check(url, nullptr).verdict, URLVerdict::NotListed);
}

TEST_P(UmUrlCheckerTest, TheNamesAfterABlackUrl)
{
    // The URL itself black by a key: the deterministic checker ends there, the
    // parental-control one skips the black masks and adds what the names reach, by key or by
    // a mask with a path (matched in the black set, whatever the white set made of the path).
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("192.0.2.7/login"), file.AddCategory({{6, 1}}));
    // Fits the URL itself. Its code 06 09 is missing from both expected lists, which shows that
    // these masks are not matched once a key has made the URL black.
    file.AddBlackMask("192.0.2.7", file.AddCategory({{6, 9}}));
    file.AddBlackKey(MakeUrlKey("named.example"), file.AddCategory({{6, 2}}));
    file.AddBlackMask("masked.example/login", file.AddCategory({{6, 3}}));
    file.AddWhiteMask("w.example/other");
    um_test::ScriptedResolver resolver;
    // The unlisted name stands between two listed ones: a name without a hit must not end the walk
    // over the rest.
    resolver.names["192.0.2.7"] = {"named.example", "unlisted.example", "masked.example"};
    const auto& result = CheckAgainst({file}, "http://192.0.2.7/login", &resolver);
    EXPECT_EQ(result.verdict, URLVerdict::Black);
    if (ParentalControl())
        EXPECT_EQ(MatchTexts(result),
                  (Texts{"06 01 192.0.2.7/login", "06 02 named.example", "06 03 masked.example/login"}));
    else
        EXPECT_EQ(MatchTexts(result), Texts{"06 01 192.0.2.7/login"});
}

TEST_P(UmUrlCheckerTest, OnlyIpLiteralHostsAreResolved)
{
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("named.example"), file.AddCategory({{6, 2}}));
    um_test::ScriptedResolver resolver;
    // Both answers would lead to a black key, so a wrongly asked question would show in the
    // verdict as well as in the log.
    resolver.names["host.example"] = {"named.example"};
    resolver.names["1.2.3.4.5"] = {"named.example"};
    // A plain name, five numeric parts, which are too many for an IPv4 address, and an IPv6
    // literal: none of them may reach the resolver.
    for (const char* url : {"http://host.example/", "http://1.2.3.4.5/", "http://[::1]/"}) {
        EXPECT_EQ(CheckAgainst({file}, url, &resolver).verdict, URLVerdict::NotListed) << url;
    }
    EXPECT_TRUE(resolver.asked.empty());
    // Unusual forms of an address are still addresses.
    resolver.names["0x7f.1"] = {"named.example"};
    // Hexadecimal parts and fewer than four of them still make an IPv4 address, here 127.0.0.1.
    // The resolver gets the host as the URL spells it, hence the entry under "0x7f.1".
    EXPECT_EQ(CheckAgainst({file}, "http://0x7f.1/", &resolver).verdict, URLVerdict::Black);
    EXPECT_EQ(resolver.asked, Texts{"0x7f.1"});
}

TEST_P(UmUrlCheckerTest, AResolverThatThrowsEndsOnlyThatCheck)
{
    UfdbWriter file;
    file.AddBlackMask("192.0.2.*", file.AddCategory({{7, 7}}));
    factory_ = BuiltFactory(GetParam().kind, GetParam().format, {file});
    checker_ = factory_->CreateURLChecker();
    um_test::ScriptedResolver resolver;
    resolver.fail = true;
    // The exception passes through Check to the caller. It is thrown although a black mask fits
    // the address, so the names are asked for even where the masks alone would give black.
    EXPECT_THROW(checker_->Check("http://192.0.2.1/", &resolver), std::runtime_error);
    // The same checker is used again on purpose: the interrupted check must leave nothing behind
    // that changes the next one.
    const auto& result = checker_->Check("http://192.0.2.1/", nullptr);
    EXPECT_EQ(result.verdict, URLVerdict::Black);
    EXPECT_EQ(MatchTexts(result), Texts{"07 07 192.0.2.*"});
}

TEST_P(UmUrlCheckerTest, EmptyMaskSetsNeverMatch)
{
    // No masks in either list: the keys still work.
    UfdbWriter keys;
    keys.AddBlackKey(MakeUrlKey("k.example"), keys.AddCategory({{1, 1}}));
    EXPECT_EQ(CheckAgainst({keys}, "k.example").verdict, URLVerdict::Black);
    EXPECT_EQ(CheckAgainst({keys}, "other.example").verdict, URLVerdict::NotListed);
    // White masks empty, black masks present; and a mask section of empty records.
    UfdbWriter masks;
    masks.AddBlackMask("m.example", masks.AddCategory({{1, 2}}));
    EXPECT_EQ(CheckAgainst({masks}, "m.example/p").verdict, URLVerdict::Black);
    UfdbWriter emptyRecords;
    const std::uint16_t category = emptyRecords.AddCategory({{1, 3}});
    // An empty mask text is a record that matches nothing. Read as "matches everything" it would
    // turn "m.example" black, or white through the record below.
    emptyRecords.AddBlackMask("", category);
    emptyRecords.AddWhiteMask("");
    // The key shares its category with the empty mask and must still be found, so empty records do
    // not disturb the rest of the file.
    emptyRecords.AddBlackKey(MakeUrlKey("k.example"), category);
    EXPECT_EQ(CheckAgainst({emptyRecords}, "m.example").verdict, URLVerdict::NotListed);
    EXPECT_EQ(CheckAgainst({emptyRecords}, "k.example").verdict, URLVerdict::Black);
}

TEST_P(UmUrlCheckerTest, BlackMasksInBothFormats)
{
    // Each URL, the texts of the masks it matches.
    struct {
        const char* url;
        std::set<std::string> masks;
    } const cases[] = {
        {"http://a.b.c/", {"a.b.c"}},
        {"a.b.c/x/y", {"a.b.c"}},
        {"x.a.b.c", {}},
        {"a.b.cd", {}},
        {"x.s.t", {"*.s.t"}},
        {"s.t/p", {"*.s.t"}},
        {"y.x.s.t", {"*.s.t"}},
        {"xs.t", {}},
        {"d.e/c", {"d.e/c"}},
        {"d.e/c/d", {"d.e/c"}},
        {"d.e/cd", {}},
        {"d.e", {}},
        {"g.h", {"g.h"}},
        {"g.h/x", {"g.h"}},
        {"any.host/login", {"*/login"}},
        {"any.host/login/x", {"*/login"}},
        {"any.host/logout", {}},
        {"abc.example", {"a?c.example"}},
        {"ac.example", {}},
        {"m.n.o/p/q", {"m.n.o", "*.n.o/p"}},
    };
    UfdbWriter file;
    std::uint8_t next = 0;
    // Every mask gets a category of its own, 03 00 to 03 07, so two masks matching one URL stay
    // two matches and cannot merge under a shared code.
    for (const char* mask : {"a.b.c", "*.s.t", "d.e/c", "g.h", "*/login", "a?c.example", "m.n.o", "*.n.o/p"})
        file.AddBlackMask(mask, file.AddCategory({{3, next++}}));
    factory_ = BuiltFactory(GetParam().kind, GetParam().format, {file});
    checker_ = factory_->CreateURLChecker();
    for (const auto& c : cases) {
        const auto& result = checker_->Check(c.url, nullptr);
        std::set<std::string> matched;
        for (const um::easy::CategoryMatch& match : *result.matches)
            matched.insert(match.text);
        EXPECT_EQ(matched, c.masks) << c.url;
        // The set above hides repeats, so the count is compared too: a mask reported twice would
        // pass the first check and fail here.
        EXPECT_EQ(result.matches->size(), c.masks.size()) << c.url;
        EXPECT_EQ(result.verdict, c.masks.empty() ? URLVerdict::NotListed : URLVerdict::Black) << c.url;
    }
}

TEST_P(UmUrlCheckerTest, TheLoneStarMatchesEverythingOnlyAsALegacyMask)
{
    UfdbWriter file;
    file.AddBlackMask("*", file.AddCategory({{8, 8}}));
    const auto& result = CheckAgainst({file}, "http://anything.example/at/all");
    // The same record gives a match in the legacy format and none in the joint one, so a file with
    // a lone star changes meaning with the format it is loaded for.
    if (GetParam().format == MaskFormat::Legacy) {
        EXPECT_EQ(result.verdict, URLVerdict::Black);
        EXPECT_EQ(MatchTexts(result), Texts{"08 08 *"});
    } else {
        EXPECT_EQ(result.verdict, URLVerdict::NotListed);
    }
}

TEST_P(UmUrlCheckerTest, TheQueryCountsOnlyForDeterministicAntiPhishing)
{
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("q.example/p?id=1"), file.AddCategory({{1, 1}}));
    // Without the query the URL is exactly this white key. With it the first candidate is the
    // black key, and "q.example/p" is not a candidate, since the directory step drops the last
    // path part.
    file.AddWhiteKey(MakeUrlKey("q.example/p"));
    const auto& result = CheckAgainst({file}, "http://q.example/p?id=1#frag");
    EXPECT_EQ(result.verdict, ParentalControl() ? URLVerdict::White : URLVerdict::Black);
}

TEST_P(UmUrlCheckerTest, EveryLoadedFileCounts)
{
    UfdbWriter first;
    first.AddBlackKey(MakeUrlKey("one.example"), first.AddCategory({{1, 1}}));
    first.AddWhiteMask("fine.example");
    UfdbWriter second;
    // No entry uses this set. It makes the two files number their sets differently, while both
    // black entries must still come out as 01 01.
    second.AddCategory({{9, 9}});
    second.AddBlackMask("two.example", second.AddCategory({{1, 1}}));
    second.AddWhiteKey(MakeUrlKey("also-fine.example"));
    // One factory takes both files, and the four checks below reach a key and a mask from each,
    // one black and one white per file.
    factory_ = BuiltFactory(GetParam().kind, GetParam().format, {first, second});
    checker_ = factory_->CreateURLChecker();
    EXPECT_EQ(MatchTexts(checker_->Check("one.example", nullptr)), Texts{"01 01 one.example"});
    EXPECT_EQ(MatchTexts(checker_->Check("two.example", nullptr)), Texts{"01 01 two.example"});
    EXPECT_EQ(checker_->Check("fine.example", nullptr).verdict, URLVerdict::White);
    EXPECT_EQ(checker_->Check("also-fine.example", nullptr).verdict, URLVerdict::White);
}

TEST_P(UmUrlCheckerTest, ACheckerKeepsItsResultUntilTheNextCheck)
{
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("one.example"), file.AddCategory({{1, 1}}));
    factory_ = BuiltFactory(GetParam().kind, GetParam().format, {file});
    checker_ = factory_->CreateURLChecker();
    // A second checker from the same factory: its check must not disturb the result held by the
    // first.
    const auto other = factory_->CreateURLChecker();
    const auto& result = checker_->Check("one.example", nullptr);
    // The address of the list is kept to show that a checker reuses one vector; callers may hold
    // the pointer, but its contents change with the next Check.
    const std::vector<um::easy::CategoryMatch>* const list = result.matches;
    EXPECT_EQ(other->Check("two.example", nullptr).verdict, URLVerdict::NotListed);
    EXPECT_EQ(result.verdict, URLVerdict::Black);
    EXPECT_EQ(MatchTexts(result), Texts{"01 01 one.example"});
    // The same result object comes back, so the earlier reference now reads the new verdict. A
    // caller that needs the old one has to copy it first.
    EXPECT_EQ(&checker_->Check("two.example", nullptr), &result);
    EXPECT_EQ(result.verdict, URLVerdict::NotListed);
    EXPECT_TRUE(result.matches->empty());
    EXPECT_EQ(result.matches, list);
}

// A black key whose entry the key list's sets do not cover: black, no matches.
TEST(UmUrlCheckerSetsTest, AKeyBeyondThePackedSetsIsBlackWithoutMatches)
{
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("one.example"), file.AddCategory({{1, 1}}));
    file.AddBlackKey(MakeUrlKey("two.example"), file.AddCategory({{1, 2}}));
    const auto built = um_test::BuiltDatabase(file, um::db::Database::LoadUrlLinks);
    um::db::Database& database = *built;
    um::easy::DAPUrlChecker<um::db::mask::LegacyURLMasks> checker(database);
    // Confirms that the key has its match while the sets are complete, so the empty list further
    // down comes from the change made in between.
    ASSERT_EQ(checker.Check("two.example", nullptr).matches->size(), 1u);

    // Replaces the sets with an array of one entry for two keys, leaving the key at position 1
    // without a set.
    database.blackKeys.categorySets = std::make_unique<um::PackedIndexArray>(1, 1);
    // Positions follow the order of the key values, not the order of adding, so the test looks up
    // which name holds position 0 and checks the other.
    const std::size_t covered = static_cast<std::size_t>(database.blackKeys.Find(MakeUrlKey("one.example")));
    const std::string uncovered = covered == 0 ? "two.example" : "one.example";
    const auto& result = checker.Check(uncovered, nullptr);
    EXPECT_EQ(result.verdict, URLVerdict::Black);
    EXPECT_TRUE(result.matches->empty());
}

}  // namespace
