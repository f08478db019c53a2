/*
 * Checks that UrlStorage keeps one normalised text together with ranges that say where each part
 * lies in it. Most tests parse through ParseInto, which prepares the static tables and checks that
 * the working buffers went back to their caches. The edits run on a parsed text and parse the
 * result again, so ranges, port number and scheme kind are compared after each of them. Other
 * tests build the text from raw parts, without a parse, to reach the range checks directly. A
 * storage is often reused within a test, so leftovers from an earlier URL would show.
 */
#include "netloom/source/url_normalizer/url_storage.h"

#include <gtest/gtest.h>

#include <string>

#include "code_point_text.h"
#include "orx/exception.h"
#include "shown_text.h"
#include "static_tables.h"

namespace {

using namespace UrlNorm;
using urlnorm_test::Shown;
using urlnorm_test::TextOf;
using urlnorm_test::ViewOf;

// DecodeEscapes, KeepScheme, KeepPath, KeepPort, KeepQuery, KeepWww, CleanUp,
// ConvertHostToAscii, SpaceAsEscape, KeepReservedEscapes.
constexpr NormalizationFlags kTechnical = 0x60773;

// Cuts the part out of the whole text by its half-open range instead of calling the part's getter,
// so that ranges and getters are checked independently. An empty range returns before the text
// pointer is used.
std::u32string TextOfPart(const UrlStorage& storage, UrlPartKind kind)
{
    const PartRange range = storage.RangeOf(kind);
    const CodePointView text = storage.GetText();
    return range.empty() ? std::u32string() : std::u32string(text.data + range.begin,
                                                              range.end - range.begin);
}

// Both ends of a range must be 0: a stale {5, 5} is empty too, but it is not the reset state. The
// loop covers the kinds from Scheme to Fragment; the separators after them are not asked for a
// range.
void ExpectReset(const UrlStorage& storage)
{
    EXPECT_EQ(storage.GetText().length, 0u);
    EXPECT_FALSE(storage.IsUrlValid());
    for (int kind = 1; kind <= 8; ++kind) {
        const PartRange range = storage.RangeOf(static_cast<UrlPartKind>(kind));
        EXPECT_EQ(range.begin, 0u) << kind;
        EXPECT_EQ(range.end, 0u) << kind;
    }
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kUnknown);
    EXPECT_EQ(storage.GetPortNumber(), 0);
}

struct Parsed {
    bool ok;
    std::u32string text;
};

// The static tables are set up before each parse. The counts of buffers in use must be back at 0
// whether the parse succeeded or returned false, since this helper serves both outcomes. The
// returned text is a string of its own and outlives the next parse.
Parsed ParseInto(UrlStorage& storage, const std::u32string& url, NormalizationFlags flags)
{
    urlnorm_test::UseStaticTables();
    const bool ok = storage.Parse(ViewOf(url), flags);
    EXPECT_EQ(storage.Caches().points.used(), 0u);
    EXPECT_EQ(storage.Caches().segments.used(), 0u);
    return {ok, TextOf(storage.GetText())};
}

TEST(UrlStorage, KeepsTheNormalisedPartsWithTheirRanges)
{
    UrlStorage storage(kTechnical);
    // The user information and the fragment are dropped because their flags are not in kTechnical,
    // "." vanishes and ".." takes "B" with it. In the result the host is {7, 10}, the port {11,
    // 13}, the path {13, 17} and the query, with its "?", {17, 21}.
    const Parsed parsed =
        ParseInto(storage, U"HTTP://User:Pw@SRV:80/A/./B/../C?Q=1#F", kTechnical);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.text, U"http://srv:80/a/c?q=1");
    EXPECT_TRUE(storage.IsUrlValid());
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kHttp);
    EXPECT_EQ(storage.GetPortNumber(), 80);
    EXPECT_EQ(TextOfPart(storage, UrlPartKind::Scheme), U"http");
    EXPECT_EQ(TextOfPart(storage, UrlPartKind::Host), U"srv");
    EXPECT_EQ(TextOfPart(storage, UrlPartKind::Port), U"80");
    EXPECT_EQ(TextOfPart(storage, UrlPartKind::Path), U"/a/c");
    EXPECT_EQ(TextOfPart(storage, UrlPartKind::Query), U"?q=1");
    EXPECT_EQ(storage.RangeOf(UrlPartKind::User).end, 0u);
    EXPECT_EQ(storage.RangeOf(UrlPartKind::Fragment).end, 0u);
    EXPECT_EQ(TextOf(storage.GetHost()), U"srv");
    EXPECT_EQ(TextOf(storage.GetScheme()), U"http");
    EXPECT_EQ(TextOf(storage.GetPath()), U"/a/c");
    EXPECT_EQ(TextOf(storage.GetQuery(false)), U"?q=1");
    EXPECT_EQ(TextOf(storage.GetQuery(true)), U"q=1");
    EXPECT_EQ(storage.GetUser().length, 0u);
    EXPECT_EQ(storage.GetPassword().length, 0u);

    // The separator after the scheme goes with the scheme.
    ASSERT_TRUE(ParseInto(storage, U"HTTP://User:Pw@SRV:80/A/./B/../C?Q=1#F",
                          kTechnical & ~KeepScheme)
                    .ok);
    EXPECT_EQ(TextOf(storage.GetText()), U"srv:80/a/c?q=1");
    // The kind describes the scheme that was kept, so dropping the scheme also loses the kind,
    // although the URL named http.
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kUnknown);

    // The user with both separators, the password and the fragment.
    ASSERT_TRUE(ParseInto(storage, U"http://u:p@h/x#Frag",
                          kTechnical | KeepUser | KeepPassword | KeepFragment)
                    .ok);
    EXPECT_EQ(TextOf(storage.GetText()), U"http://u:p@h/x#frag");
    EXPECT_EQ(TextOf(storage.GetUser()), U"u");
    EXPECT_EQ(TextOf(storage.GetPassword()), U"p");
    EXPECT_EQ(TextOf(storage.GetFragment(false)), U"#frag");
    EXPECT_EQ(TextOf(storage.GetFragment(true)), U"frag");
}

// Each failure follows a successful parse or a reset, so the checks show that a false result
// clears the earlier text, ranges and port instead of leaving them readable.
TEST(UrlStorage, AFailedOrEmptyParseLeavesItReset)
{
    UrlStorage storage(kTechnical);
    ASSERT_TRUE(ParseInto(storage, U"http://h:81/p", kTechnical).ok);
    EXPECT_FALSE(ParseInto(storage, U"", kTechnical).ok);
    ExpectReset(storage);
    ASSERT_TRUE(ParseInto(storage, U"http://h:81/p", kTechnical).ok);
    // The splitter refuses it after the scheme and host were appended.
    EXPECT_FALSE(ParseInto(storage, U"http://h:1:2/", kTechnical).ok);
    ExpectReset(storage);
    EXPECT_FALSE(storage.Parse({nullptr, 3}, kTechnical));
    ExpectReset(storage);
    // Without LenientScheme the scheme before "://" must begin with a letter.
    EXPECT_FALSE(ParseInto(storage, U"1x://h/p", kTechnical).ok);
    EXPECT_THROW(storage.Parse(ViewOf(U"1x://h/p"), kTechnical | LenientScheme),
                 orx::ResultCodeException);
    // Nothing kept but an empty host.
    EXPECT_TRUE(ParseInto(storage, U"http:///x", DecodeEscapes).ok);
    // A true result from Parse does not imply a valid URL, so a caller that needs one has to ask
    // IsUrlValid as well.
    EXPECT_FALSE(storage.IsUrlValid());
}

// The scheme may be shorter than the name it matches, and the order of the names settles ties:
// "ht" begins both http and https and gives http, "n" begins both nntp and news and gives nntp.
// "httpx" is longer than http and begins none of the names.
TEST(UrlStorage, TheSchemeKindIsTheFirstNameTheSchemeBegins)
{
    struct Case {
        std::u32string url;
        SchemeKind kind;
    };
    const Case cases[] = {
        {U"http://h", SchemeKind::kHttp},    {U"ht://h", SchemeKind::kHttp},
        {U"HTTP://h", SchemeKind::kHttp},    {U"https://h", SchemeKind::kHttps},
        {U"ftp://h", SchemeKind::kFtp},      {U"ftps://h", SchemeKind::kFtps},
        {U"nn://h", SchemeKind::kNntp},      {U"n://h", SchemeKind::kNntp},
        {U"new://h", SchemeKind::kNews},     {U"mailt://h", SchemeKind::kMailto},
        {U"httpx://h", SchemeKind::kUnknown}, {U"gopher://h", SchemeKind::kUnknown},
    };
    UrlStorage storage(kTechnical);
    for (const Case& c : cases) {
        ASSERT_TRUE(ParseInto(storage, c.url, kTechnical).ok) << Shown(c.url);
        EXPECT_EQ(storage.GetSchemeKind(), c.kind) << Shown(c.url);
    }
}

// The flags are the ones that lower the case of other URLs, yet the group name and the address
// keep their capitals.
TEST(UrlStorage, NewsAndMailtoAreCopiedAsTheyStand)
{
    UrlStorage storage(kTechnical);
    ASSERT_TRUE(ParseInto(storage, U"news:Comp.Lang", kTechnical).ok);
    EXPECT_EQ(TextOf(storage.GetText()), U"news:Comp.Lang");
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kNews);
    // The address is kept as a query even where the word drops queries, with its escapes
    // decoded.
    ASSERT_TRUE(ParseInto(storage, U"mailto:John.Doe%40Example.COM", kTechnical & ~KeepQuery).ok);
    EXPECT_EQ(TextOf(storage.GetText()), U"mailto:John.Doe@Example.COM");
    EXPECT_EQ(TextOf(storage.GetQuery(true)), U"John.Doe@Example.COM");
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kMailto);
    // The word's own copy is not changed: the next parse lowers again.
    ASSERT_TRUE(ParseInto(storage, U"HTTP://H/P", kTechnical).ok);
    EXPECT_EQ(TextOf(storage.GetText()), U"http://h/p");
}

// The digits are read as decimal, so the leading zero of "08" does not make it octal. A port that
// is no number gives 0, the same value as after a reset, so 0 alone does not tell that the port is
// absent.
TEST(UrlStorage, ThePortNumberIsThePortTextReadAsANumber)
{
    UrlStorage storage(kTechnical);
    ASSERT_TRUE(ParseInto(storage, U"http://h:08/", kTechnical).ok);
    EXPECT_EQ(storage.GetPortNumber(), 8);
    ASSERT_TRUE(ParseInto(storage, U"http://h:PORT/x", kTechnical).ok);
    EXPECT_EQ(TextOf(storage.GetPort()), U"port");
    EXPECT_EQ(storage.GetPortNumber(), 0);
}

TEST(UrlStorage, ReplacingAPartParsesTheEditedText)
{
    UrlStorage storage(kTechnical);
    ASSERT_TRUE(ParseInto(storage, U"http://srv:80/x", kTechnical).ok);
    const std::u32string port = U"8080";
    // The new port is longer than the old one, so the path moves by two units; parsing the edited
    // text again sets the ranges anew.
    ASSERT_TRUE(storage.ReplacePart(storage.RangeOf(UrlPartKind::Port), ViewOf(port), false));
    EXPECT_EQ(TextOf(storage.GetText()), U"http://srv:8080/x");
    EXPECT_EQ(storage.GetPortNumber(), 8080);

    ASSERT_TRUE(ParseInto(storage, U"http://srv:80/x", kTechnical).ok);
    ASSERT_TRUE(storage.SetPort(8080));
    EXPECT_EQ(TextOf(storage.GetText()), U"http://srv:8080/x");
    EXPECT_EQ(storage.GetPortNumber(), 8080);
    // The number is written out as text and read back without a range check, so a negative port
    // survives the round trip.
    ASSERT_TRUE(storage.SetPort(-5));
    EXPECT_EQ(TextOf(storage.GetPort()), U"-5");
    EXPECT_EQ(storage.GetPortNumber(), -5);

    ASSERT_TRUE(storage.SetScheme(SchemeKind::kFtps));
    EXPECT_EQ(TextOf(storage.GetText()), U"ftps://srv:-5/x");
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kFtps);
    // A refused kind leaves the text alone but still sets the stored kind to unknown, so
    // afterwards the kind no longer matches the "ftps" in the text.
    EXPECT_FALSE(storage.SetScheme(static_cast<SchemeKind>(8)));
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kUnknown);
    EXPECT_EQ(TextOf(storage.GetText()), U"ftps://srv:-5/x");

    // A host replaced by itself with the part's own text.
    ASSERT_TRUE(storage.ReplacePart(storage.RangeOf(UrlPartKind::Host), storage.GetHost(), true));
    EXPECT_EQ(TextOf(storage.GetText()), U"ftps://srv:-5/x");

    ASSERT_TRUE(ParseInto(storage, U"http://srv/x", kTechnical).ok);
    // An edit replaces a part and cannot insert one: without a port its range is empty, and both
    // calls fail. {3, 99} fails because the text has 12 units. None of the three changes the text.
    EXPECT_FALSE(storage.ReplacePart(storage.RangeOf(UrlPartKind::Port), ViewOf(port), false));
    EXPECT_FALSE(storage.SetPort(8080));
    EXPECT_FALSE(storage.ReplacePart({3, 99}, ViewOf(port), false));
    EXPECT_EQ(TextOf(storage.GetText()), U"http://srv/x");
    ASSERT_TRUE(ParseInto(storage, U"srv/x", kTechnical).ok);
    EXPECT_FALSE(storage.SetScheme(SchemeKind::kHttp));
}

TEST(UrlStorage, ReplacingWithoutPlusDecodingDecodesNoPlusAgain)
{
    constexpr NormalizationFlags kUserFriendly = 0xAB73;
    UrlStorage storage(kUserFriendly);
    ASSERT_TRUE(ParseInto(storage, U"http://h:1/?a+b%2Bc", kUserFriendly).ok);
    EXPECT_EQ(TextOf(storage.GetText()), U"http://h:1/?a b+c");
    // After the first parse the "+" in the query is a literal one that came from "%2B". Decoding
    // plus signs again during this edit would turn "a b+c" into "a b c".
    ASSERT_TRUE(storage.SetPort(2));
    EXPECT_EQ(TextOf(storage.GetText()), U"http://h:2/?a b+c");
    const std::u32string query = U"?x+y";
    // With true the plus signs are decoded, as suits a query that has not been through a parse
    // yet.
    ASSERT_TRUE(storage.ReplacePart(storage.RangeOf(UrlPartKind::Query), ViewOf(query), true));
    EXPECT_EQ(TextOf(storage.GetText()), U"http://h:2/?x y");
}

TEST(UrlStorage, TheQueryAndTheFragmentWithoutTheirSeparators)
{
    UrlStorage storage(0);
    storage.AppendRawPart(UrlPartKind::Fragment, U"#");
    EXPECT_EQ(TextOf(storage.GetFragment(false)), U"#");
    EXPECT_EQ(storage.GetFragment(true).length, 0u);
    storage.AppendRawPart(UrlPartKind::Query, U"?a");
    EXPECT_EQ(TextOf(storage.GetQuery(true)), U"a");
    // Appending a kind again adds to the text and moves the range to the newest piece. At the end
    // of this test the text is "#?a?ab@c" and the query is {4, 8}.
    storage.AppendRawPart(UrlPartKind::Query, U"?");
    EXPECT_EQ(storage.GetQuery(true).length, 0u);
    // A mailto address has no separator of its own to drop.
    storage.AppendRawPart(UrlPartKind::Query, U"ab@c");
    EXPECT_EQ(TextOf(storage.GetQuery(true)), U"ab@c");
}

TEST(UrlStorage, RawPartsAndRangesAreTakenOnlyInsideTheText)
{
    UrlStorage storage(0);
    storage.AppendRawPart(UrlPartKind::Scheme, U"ftp");
    storage.AppendRawPart(UrlPartKind::SchemeSeparator, U"://");
    storage.AppendRawPart(UrlPartKind::Host, U"H");
    // An empty view and a null pointer both add nothing, so the text ends after "H" and neither
    // part gets a range.
    storage.AppendRawPart(UrlPartKind::Port, ViewOf(U""));
    storage.AppendRawPart(UrlPartKind::Path, static_cast<const char32_t*>(nullptr));
    EXPECT_EQ(TextOf(storage.GetText()), U"ftp://H");
    EXPECT_EQ(storage.GetSchemeKind(), SchemeKind::kFtp);
    EXPECT_EQ(TextOf(storage.GetHost()), U"H");
    EXPECT_EQ(storage.GetPort().length, 0u);

    // The text has 7 units. {6, 8} reaches past the end and {5, 5} is empty, so both are ignored,
    // while {6, 7} may end exactly at the length. Ranges are not compared with each other: the
    // path now covers the host.
    storage.SetPartRange(UrlPartKind::Path, {6, 8});
    storage.SetPartRange(UrlPartKind::Path, {5, 5});
    EXPECT_TRUE(storage.RangeOf(UrlPartKind::Path).empty());
    storage.SetPartRange(UrlPartKind::Path, {6, 7});
    EXPECT_EQ(TextOf(storage.GetPath()), U"H");
    const std::u32string kept = U"kept";
    CodePointView view = ViewOf(kept);
    // On failure the output view keeps what it held, so the result must be checked before the view
    // is used.
    EXPECT_FALSE(storage.GetPartView({2, 9}, view));
    EXPECT_EQ(TextOf(view), U"kept");
    EXPECT_TRUE(storage.GetPartView({0, 3}, view));
    EXPECT_EQ(TextOf(view), U"ftp");

    SegmentList segments;
    const std::u32string tail = U"/tail";
    segments.push_back(ViewOf(tail));
    // Segments with a null pointer or a zero length are skipped, whatever the other field says.
    // Just the 5 units of "/tail" are added, which gives {7, 12}.
    segments.push_back({nullptr, 4});
    segments.push_back({tail.data(), 0});
    PartRange range;
    storage.AppendSegments(segments, range);
    EXPECT_EQ(range.begin, 7u);
    EXPECT_EQ(range.end, 12u);
    storage.AppendPart(UrlPartKind::Fragment, segments);
    EXPECT_EQ(TextOf(storage.GetFragment(false)), U"/tail");
    EXPECT_EQ(TextOf(storage.GetText()), U"ftp://H/tail/tail");
}

TEST(UrlStorage, ReservesThePowerOfTwoOfTheLengthInTheTextAndTheFirstBuffer)
{
    UrlStorage storage(kTechnical);
    // 100 is rounded up to 128. The buffer that is enlarged must be back in the cache afterwards,
    // so that the next Take hands it out with its room and without content.
    storage.Reserve(100);
    EXPECT_EQ(storage.Caches().points.used(), 0u);
    const VectorCache<char32_t>::Lease first = storage.Caches().points.Take();
    EXPECT_GE(first->capacity(), 128u);
    EXPECT_TRUE(first->empty());
}

TEST(UrlStorage, AHostWithAZeroCharacterThrowsAndAResetStorageIsUsableAgain)
{
    UrlStorage storage(kTechnical);
    const std::u32string url(U"http://a\0b/x", 12);
    EXPECT_THROW(storage.Parse(ViewOf(url), kTechnical), orx::InvalidArgumentException);
    // The buffers must return to the caches while the exception unwinds too, not just on a normal
    // return.
    EXPECT_EQ(storage.Caches().points.used(), 0u);
    EXPECT_EQ(storage.Caches().segments.used(), 0u);
    storage.Reset();
    ExpectReset(storage);
    EXPECT_TRUE(ParseInto(storage, U"http://a/x", kTechnical).ok);
}

}  // namespace
