/*
 * Checks what becomes of one part of a URL, such as its host or path, under a given set of flags.
 * Most tests are tables of text, flags and expected text, run by a helper that sets up fresh
 * caches and an output buffer, normalises the part and returns either its text or a marker for a
 * dropped part. Refusals come as exceptions, which pass through that helper to the test that
 * expects them. The host tests build some of their labels with the Punycode encoder itself,
 * because a checked conversion might not produce them. The last test covers the copying of a view
 * into a buffer.
 */
#include "netloom/source/url_normalizer/part_normalizer.h"

#include <gtest/gtest.h>

#include <string>

#include "code_point_text.h"
#include "netloom/source/url_normalizer/punycode.h"
#include "orx/exception.h"
#include "shown_text.h"
#include "static_tables.h"

namespace {

using namespace UrlNorm;
using urlnorm_test::Shown;
using urlnorm_test::TextOf;
using urlnorm_test::ViewOf;

// Stands for an empty segment list, so that a row can tell a dropped part from one with text.
const std::u32string kDropped = U"(dropped)";

// The part as the storage gets it, or kDropped; every lease is back afterwards.
std::u32string NormalizedPart(UrlPartKind kind, const std::u32string& text,
                              NormalizationFlags flags)
{
    // Called for each part, so that no test relies on another having run first.
    urlnorm_test::UseStaticTables();
    UrlStorageCaches caches;
    // The segment in `out` points into this buffer, so the buffer has to live until the text has
    // been copied for the return value.
    CodePointBuffer output;
    SegmentList out;
    PartNormalizer(flags, output).Normalize(caches, kind, ViewOf(text), out);
    // Reached only when Normalize returns; a refused part throws past these checks.
    EXPECT_EQ(caches.points.used(), 0u);
    EXPECT_EQ(caches.segments.used(), 0u);
    if (out.empty())
        return kDropped;
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, output.data()) << "the segment is the output buffer's text";
    return TextOf(out[0]);
}

// One row of a table. The kind of part is not in it, since a whole table shares one kind.
struct PartCase {
    std::u32string text;
    NormalizationFlags flags;
    std::u32string normalized;
};

void ExpectParts(UrlPartKind kind, std::initializer_list<PartCase> cases)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the message names the
    // row by its text and flags.
    for (const PartCase& c : cases)
        EXPECT_EQ(NormalizedPart(kind, c.text, c.flags), c.normalized)
            << Shown(c.text) << " flags 0x" << std::hex << c.flags;
}

TEST(PartNormalizer, AKeptSchemeIsALetterAndLettersDigitsPlusMinusAndDots)
{
    // A kept scheme is lowered unless Opaque is set. The last row would be refused for its leading
    // digit if KeepScheme were set; without it the part is dropped and nothing is thrown.
    ExpectParts(UrlPartKind::Scheme, {
                                         {U"ftp+ssh.1", KeepScheme, U"ftp+ssh.1"},
                                         {U"a", KeepScheme, U"a"},
                                         {U"HTTP", KeepScheme, U"http"},
                                         {U"HTTP", KeepScheme | Opaque, U"HTTP"},
                                         // Dropped, and never checked.
                                         {U"1ab", DecodeEscapes, kDropped},
                                     });
    // Each scheme breaks the rule in one place: a digit or "-" in front, an underscore, a letter
    // outside ASCII, a percent sign. DecodeEscapes is not set, so "a%41" is judged as written and
    // does not become "aA".
    for (const std::u32string scheme : {U"1ab", U"h_t", U"h\u00E9", U"-a", U"a%41"}) {
        try {
            NormalizedPart(UrlPartKind::Scheme, scheme, KeepScheme);
            ADD_FAILURE() << Shown(scheme) << " was taken";
        } catch (const orx::ResultCodeException& refused) {
            EXPECT_EQ(refused.GetResult(), orx::eUnspecifiedError);
            EXPECT_EQ(std::u16string(refused.GetMessage().view()), u"URL scheme is invalid");
            // File and line are compared as fixed values, so any change to the place the exception
            // reports fails here.
            EXPECT_STREQ(refused.GetFile(), "netloom/source/url_normalizer/urlnorm");
            EXPECT_EQ(refused.GetLine(), 260);
        }
    }
}

TEST(PartNormalizer, AHostIsDecodedConvertedAndLosesWwwAndTrailingDots)
{
    constexpr NormalizationFlags kHost = DecodeEscapes | CleanUp;
    ExpectParts(UrlPartKind::Host,
                {
                    {U"WWW.Srv.Test", kHost, U"srv.test"},
                    {U"WWW.Srv.Test", kHost | KeepWww, U"www.srv.test"},
                    {U"wWw.x", kHost, U"x"},
                    {U"www.", kHost, U"www"},
                    {U"www.", DecodeEscapes, U"www."},
                    {U"wwwx.y", kHost, U"wwwx.y"},
                    {U"a.b...", kHost, U"a.b"},
                    {U"a.b...", DecodeEscapes, U"a.b..."},
                    {U".", kHost, U"."},
                    {U"..", kHost, kDropped},
                    {U"...", kHost, kDropped},
                    // Decoded once before the conversion, lowered by the transform.
                    {U"%41%2e%42", kHost, U"a.b"},
                    {U"%41%2e%42", CleanUp, U"%41%2e%42"},
                    {U"%41%2e%42", kHost | Opaque, U"A.B"},
                    {U"b\u00FCcher.example", kHost | ConvertHostToAscii, U"xn--bcher-kva.example"},
                    {U"B%C3%BCcher", kHost | ConvertHostToAscii, U"xn--bcher-kva"},
                    {U"b\u00FCcher.example", kHost, U"b\u00FCcher.example"},
                    {U"XN--bcher-kva.de", kHost | ConvertHostToUnicode, U"b\u00FCcher.de"},
                    // A host whose conversion fails goes on as it was.
                    {U"\u4F8B\u5B50", kHost | ConvertHostToAscii, U"\u4F8B\u5B50"},
                    {U"", kHost, kDropped},
                });
}

TEST(PartNormalizer, AHostNeverHoldsACharacterThatReadsAsStructure)
{
    constexpr NormalizationFlags kHost = DecodeEscapes | CleanUp;
    // If "%2F" were left decoded, "evil.test/.good.test" would read as the host evil.test with a
    // path behind it. The new escape follows the case rule, "%2f" normally and "%2F" under Opaque.
    // Brackets count as those of a literal only as a pair around the host: "%5B::1%5D" becomes
    // "[::1]", while the colon and bracket of "a:b]" are escaped.
    ExpectParts(UrlPartKind::Host,
                {
                    // Decoded, and escaped again.
                    {U"evil.test%2F.good.test", kHost, U"evil.test%2f.good.test"},
                    {U"evil.test%2F.good.test", kHost | Opaque, U"evil.test%2F.good.test"},
                    {U"a%40b", kHost, U"a%40b"},
                    {U"a%3Ab", kHost, U"a%3ab"},
                    {U"a%5Cb", kHost, U"a%5cb"},
                    {U"a%20b", kHost, U"a%20b"},
                    {U"a%3C%22%3E", kHost, U"a%3c%22%3e"},
                    // Never decoded.
                    {U"a%3Fb%23c", kHost, U"a%3fb%23c"},
                    {U"a%00b", kHost, U"a%00b"},
                    // As written in the text.
                    {U"a b\\c\x01", kHost, U"a%20b%5cc%01"},
                    {U"a[b", kHost, U"a%5bb"},
                    // What a host may hold stays.
                    {U"a-b_c~d!$&'()*+,;=e", kHost, U"a-b_c~d!$&'()*+,;=e"},
                    // A literal keeps its brackets and colons.
                    {U"[FE80::1]", kHost, U"[fe80::1]"},
                    {U"[::1%2F]", kHost, U"[::1%2f]"},
                    {U"[a%5Db]", kHost, U"[a%5db]"},
                    {U"%5B::1%5D", kHost, U"[::1]"},
                    {U"a:b]", kHost, U"a%3ab%5d"},
                });
    // The conversion keeps what the decoding made; the escapes come after it.
    const std::u32string converted = NormalizedPart(
        UrlPartKind::Host, U"\u00E9%2Fx", kHost | ConvertHostToAscii);
    // These checks do without the exact encoded label: the prefix shows that the conversion took
    // place, and the slash may appear only as its escape.
    EXPECT_EQ(converted.rfind(U"xn--", 0), 0u) << Shown(converted);
    EXPECT_EQ(converted.find(U'/'), std::u32string::npos) << Shown(converted);
    EXPECT_NE(converted.find(U"%2f"), std::u32string::npos) << Shown(converted);
}

// The "xn--" form of `label`, encoded by the codec without any check.
std::u32string AceLabel(const std::u32string& label)
{
    char encoded[256];
    // Goes in as the room in `encoded` and comes back as the number of characters written, which
    // is why the string below is built from a range and needs no zero byte.
    std::uint32_t length = sizeof encoded;
    EXPECT_EQ(Punycode::Encode(static_cast<std::uint32_t>(label.size()), label.data(), nullptr,
                               &length, encoded),
              Punycode::kSuccess);
    return U"xn--" + std::u32string(encoded, encoded + length);
}

TEST(PartNormalizer, AHostLabelWhoseUnicodeFormHoldsARefusedCodePointStaysInItsAsciiForm)
{
    constexpr NormalizationFlags kUnicode = DecodeEscapes | CleanUp | ConvertHostToUnicode;
    // Decoded, the first would be a name whose last character the writers drop, the second
    // two surrogates that UTF-16 reads as one other character; the others would show a C1
    // control, or turn what follows them around so that the name reads as another.
    const std::u32string beyond = AceLabel(std::u32string(U"paypal") + char32_t{0x110000});
    const std::u32string surrogates = AceLabel({U'a', 0xD83D, 0xDE00});
    const std::u32string c1 = AceLabel(U"pay\u0085pal");
    const std::u32string override = AceLabel(U"\u202Elapyap");
    const std::u32string isolate = AceLabel(U"bank\u2067x");
    for (const std::u32string& label : {beyond, surrogates, c1, override, isolate}) {
        // The ending ".Test" is lowered all the same, so keeping a label does not stop the work on
        // the rest of the host.
        EXPECT_EQ(NormalizedPart(UrlPartKind::Host, label + U".Test", kUnicode), label + U".test")
            << Shown(label);
        // "%78" is "x", so the label shows its "xn--" prefix only after decoding; it has to be
        // refused then just as when written plainly.
        EXPECT_EQ(NormalizedPart(UrlPartKind::Host, U"%78" + label.substr(1) + U".test",
                                 kUnicode),
                  label + U".test")
            << Shown(label);
        // Label by label: the valid one beside it is decoded.
        EXPECT_EQ(NormalizedPart(UrlPartKind::Host, U"XN--bcher-kva." + label, kUnicode),
                  U"b\u00FCcher." + label)
            << Shown(label);
    }
    // The counterpart of `surrogates`: the same character as the single code point U+1F600 is
    // decoded, so it is the split into two surrogates that is refused.
    EXPECT_EQ(NormalizedPart(UrlPartKind::Host, AceLabel(U"a😀") + U".test", kUnicode),
              U"a😀.test");
}

TEST(PartNormalizer, AHostHoldingAZeroCharacterIsRefused)
{
    // The conversions would end the host at it and drop the rest.
    const std::u32string host(U"\u00E9\0evil.test", 11);
    // The length 11 counts the first letter, the zero and the nine characters of "evil.test";
    // without it the string would end at the zero. The second round sets no flags at all, so the
    // refusal can't depend on a conversion being asked for.
    for (NormalizationFlags flags : {DecodeEscapes | ConvertHostToAscii, NormalizationFlags{0}}) {
        try {
            NormalizedPart(UrlPartKind::Host, host, flags);
            ADD_FAILURE() << "taken with flags " << flags;
        } catch (const orx::InvalidArgumentException& refused) {
            EXPECT_EQ(refused.GetResult(), orx::eInvalidArg);
        }
    }
}

TEST(PartNormalizer, APathLosesDuplicateSlashesDotSegmentsAndTrailingSlashes)
{
    constexpr NormalizationFlags kPath = DecodeEscapes | KeepPath | CleanUp;
    // Each ".." takes away the segment before it: in "/a/b/../../c" the first removes b, the
    // second a, and "/c" is left. At the root there is nothing to remove, so "/../../a" gives
    // "/a". A path whose dot segments leave nothing is dropped, though a plain "/" stays. Dots
    // inside a longer name, as in "/a..b", are ordinary characters.
    ExpectParts(UrlPartKind::Path,
                {
                    {U"//a///b//", kPath, U"/a/b"},
                    {U"//a///b//", kPath | KeepTrailingSlash, U"/a/b/"},
                    {U"/a/./b/.", kPath, U"/a/b"},
                    {U"/a/b/../../c", kPath, U"/c"},
                    {U"/A/./B/../C", kPath, U"/a/c"},
                    {U"/b/./../c", kPath, U"/c"},
                    {U"/a/b/..", kPath, U"/a"},
                    {U"/a//b/../c/", kPath | KeepTrailingSlash, U"/a/c/"},
                    {U"/../../a", kPath, U"/a"},
                    {U"/..", kPath, kDropped},
                    {U"/./.", kPath, kDropped},
                    {U"/a..b/", kPath, U"/a..b"},
                    {U"/..a/b..", kPath, U"/..a/b.."},
                    {U"/.a/b.", kPath, U"/.a/b."},
                    {U"/", kPath, U"/"},
                    {U"//", kPath, U"/"},
                    {U"/a/", kPath, U"/a"},
                    // A news path has no leading "/".
                    {U"x/../y", kPath, U"/y"},
                    // Without the clean-up only the characters are transformed.
                    {U"//A/./b/../", DecodeEscapes | KeepPath, U"//a/./b/../"},
                    {U"/a", DecodeEscapes, kDropped},
                });
}

TEST(PartNormalizer, TheFlagsKeepOrDropEachKindOfPart)
{
    struct KindCase {
        UrlPartKind kind;
        NormalizationFlags keeps;
    };
    // The separator after the user information is listed twice because either flag alone keeps it.
    const KindCase kinds[] = {
        {UrlPartKind::User, KeepUser},
        {UrlPartKind::Password, KeepPassword},
        {UrlPartKind::Port, KeepPort},
        {UrlPartKind::Query, KeepQuery},
        {UrlPartKind::Fragment, KeepFragment},
        {UrlPartKind::SchemeSeparator, KeepScheme},
        {UrlPartKind::UserInfoSeparator, KeepUser},
        {UrlPartKind::UserInfoSeparator, KeepPassword},
        {UrlPartKind::PortSeparator, KeepPort},
    };
    // All of the low nineteen bits except the six keep flags of the table, so a part that is
    // dropped under it shows that no other flag can keep it.
    constexpr NormalizationFlags kEverythingElse =
        0x7FFFF & ~(KeepUser | KeepPassword | KeepPort | KeepQuery | KeepFragment | KeepScheme);
    for (const KindCase& k : kinds) {
        // Without PlusAsSpace the plus stays as it is; the letters are lowered.
        EXPECT_EQ(NormalizedPart(k.kind, U"A+B", k.keeps | DecodeEscapes), U"a+b")
            << static_cast<int>(k.kind);
        EXPECT_EQ(NormalizedPart(k.kind, U"A+B", kEverythingElse), kDropped)
            << static_cast<int>(k.kind);
    }
    // The plus and the escaped space both end as a space.
    EXPECT_EQ(NormalizedPart(UrlPartKind::Query, U"?A+B%20C",
                             DecodeEscapes | KeepQuery | PlusAsSpace),
              U"?a b c");
    // A kind outside the table is dropped even with all nineteen bits set, and an empty text is
    // dropped although its keep flag is set.
    EXPECT_EQ(NormalizedPart(static_cast<UrlPartKind>(12), U"x", 0x7FFFF), kDropped);
    EXPECT_EQ(NormalizedPart(UrlPartKind::Query, U"", KeepQuery), kDropped);
}

TEST(CopyViewToBuffer, TheViewComesToReferToACopyInTheBuffer)
{
    const std::u32string text = U"abc";
    CodePointBuffer buffer;
    // The buffer starts with other text to show that the copy replaces what it holds and is not
    // appended.
    buffer.push_back(U'x');
    CodePointView view = ViewOf(text);
    CopyViewToBuffer(view, buffer);
    EXPECT_EQ(TextOf(buffer), U"abc");
    EXPECT_EQ(view.data, buffer.data());
    EXPECT_EQ(view.length, 3u);

    // With nothing to copy the buffer is still cleared, and the view still comes to point at it.
    CodePointView empty;
    CopyViewToBuffer(empty, buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(empty.data, buffer.data());
    EXPECT_EQ(empty.length, 0u);
}

}  // namespace
