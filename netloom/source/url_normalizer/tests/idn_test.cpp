/*
 * Checks the host conversions on wide strings, which report a result code and write to a string
 * instead of a buffer with fixed room. Each case gives the code and the exact output, for failures
 * as well: the labels finished before the failing one stay in the output, each with its dot. The
 * same helper runs the tables of both directions.
 */
#include "netloom/source/url_normalizer/idn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shown_text.h"

namespace {

using urlnorm_test::Shown;

// The output is compared for failed conversions too, so it must hold the part written up to the
// failure.
struct IdnCase {
    std::wstring input;
    orx::result_t result;
    std::wstring output;
};

void ExpectConversions(orx::result_t (*convert)(const std::wstring&, std::wstring&),
                       const std::vector<IdnCase>& cases)
{
    for (const auto& c : cases) {
        // Text from before the call must be gone afterwards, even when the first label already
        // fails and the expected output is empty.
        std::wstring output = L"held before";
        EXPECT_EQ(convert(c.input, output), c.result) << Shown(c.input);
        EXPECT_EQ(Shown(output), Shown(c.output)) << Shown(c.input);
    }
}

// One character above the limit of 256 for a label.
const std::wstring kLong257(257, L'a');

TEST(IdnHostToAscii, LabelsWithCharactersOutsideAsciiAreEncoded)
{
    ExpectConversions(Idn::HostToAscii, {
        {L"bücher", orx::sOk, L"xn--bcher-kva"},
        // No case folding: the capital stays.
        {L"Bücher", orx::sOk, L"xn--Bcher-kva"},
        {L"mañana", orx::sOk, L"xn--maana-pta"},
        {L"www.bücher.Example", orx::sOk, L"www.xn--bcher-kva.Example"},
        {L"пример.рф", orx::sOk, L"xn--e1afmkfd.xn--p1ai"},
        {L"Plain.ASCII", orx::sOk, L"Plain.ASCII"},
        {L"", orx::sOk, L""},
    });
}

// Each full stop gives exactly one dot, so the four in a row in the third case leave three empty
// labels between the names.
TEST(IdnHostToAscii, EveryFullStopBecomesADot)
{
    ExpectConversions(Idn::HostToAscii, {
        {L"bücher\u3002de", orx::sOk, L"xn--bcher-kva.de"},
        {L"a\uFF0Eb\uFF61c.d", orx::sOk, L"a.b.c.d"},
        {L"例\u3002\uFF0E\uFF61.子", orx::sOk, L"xn--fsq....xn--i8s"},
        {L"\u3002a\u3002", orx::sOk, L".a."},
    });
}

// The two codes tell the cases apart: a label with more than 256 characters in the input gives
// eOutOfSpace, while one that only grows too long by encoding gives eUnspecifiedError.
TEST(IdnHostToAscii, Limits)
{
    const std::wstring long_unicode(257, L'ü');
    // 256 code points of one kind encode to far more than 256 characters.
    const std::wstring long_encoding(256, L'ü');
    ExpectConversions(Idn::HostToAscii, {
        {kLong257, orx::eOutOfSpace, L""},
        {L"bücher." + kLong257, orx::eOutOfSpace, L"xn--bcher-kva."},
        {long_unicode, orx::eOutOfSpace, L""},
        {L"a." + long_encoding + L".b", orx::eUnspecifiedError, L"a."},
        {std::wstring(256, L'a') + L".b", orx::sOk, std::wstring(256, L'a') + L".b"},
    });
}

// The prefix matches in any case, and capitals in the rest of the label stay. Since U+3002 ends no
// label here, it becomes part of the punycode and makes the label fail.
TEST(IdnHostToUnicode, AceLabelsInAnyCaseAreDecoded)
{
    ExpectConversions(Idn::HostToUnicode, {
        {L"XN--bcher-kva.example", orx::sOk, L"bücher.example"},
        {L"xn--bcher-kva.example", orx::sOk, L"bücher.example"},
        {L"www.Xn--Bcher-kva.EXAMPLE", orx::sOk, L"www.Bücher.EXAMPLE"},
        {L"xn--e1afmkfd.xn--p1ai", orx::sOk, L"пример.рф"},
        {L"xn--.example", orx::sOk, L"xn--.example"},
        {L"xn-", orx::sOk, L"xn-"},
        // Only U+002E ends a label on this way.
        {L"xn--bcher-kva\u3002de", orx::eUnspecifiedError, L""},
        {L"a..b.", orx::sOk, L"a..b."},
        {L"", orx::sOk, L""},
    });
}

// This is no failure: the result stays sOk, the label comes back exactly as written, capitals
// included, and its neighbours are decoded.
TEST(IdnHostToUnicode, ALabelThatWouldDisguiseTheNameKeepsItsAsciiForm)
{
    // Decoded, these would hold U+202E (which shows "lapyap" as "paypal"), the control U+0085,
    // the isolate U+2067 and the full stop U+3002.
    ExpectConversions(Idn::HostToUnicode, {
        {L"xn--moclapyap-ih0e.example", orx::sOk, L"xn--moclapyap-ih0e.example"},
        {L"xn--bcher-kva.xn--ab-qa", orx::sOk, L"bücher.xn--ab-qa"},
        {L"XN--abc-nx0a.xn--bcher-kva", orx::sOk, L"XN--abc-nx0a.bücher"},
        {L"xn--paypal-rr3e.example", orx::sOk, L"xn--paypal-rr3e.example"},
    });
}

// In "ok.xn--a!b.example" the second label fails, so the output ends after "ok." and "example" is
// not reached.
TEST(IdnHostToUnicode, Failures)
{
    ExpectConversions(Idn::HostToUnicode, {
        {L"ok.xn--a!b.example", orx::eUnspecifiedError, L"ok."},
        {L"xn--999999999999", orx::eUnspecifiedError, L""},
        {L"a." + kLong257, orx::eOutOfSpace, L"a."},
        // A code point outside ASCII makes the label no punycode, whatever its low byte:
        // U+0162 is not "b".
        {L"xn--\u0162cher-kva", orx::eUnspecifiedError, L""},
        {L"xn--bcher-kv\u00E1", orx::eUnspecifiedError, L""},
    });
}

// Passing one string as both arguments would lose the name if the output were emptied before the
// input had been read.
TEST(Idn, TheInputMayBeTheOutput)
{
    std::wstring name = L"bücher.example";
    EXPECT_EQ(Idn::HostToAscii(name, name), orx::sOk);
    EXPECT_EQ(Shown(name), "xn--bcher-kva.example");
    EXPECT_EQ(Idn::HostToUnicode(name, name), orx::sOk);
    EXPECT_EQ(Shown(name), Shown(std::wstring(L"bücher.example")));
}

}  // namespace
