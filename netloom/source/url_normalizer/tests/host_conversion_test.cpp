/*
 * Checks the conversion of host names between Unicode and the ASCII form with "xn--" labels, on
 * buffers whose size the caller gives. Small helpers run a conversion in a guarded buffer and
 * return its verdict, text and room, so the tests can compare them in one line. The room goes in
 * as the capacity and comes back as the length used, with the ending zero counted. The last test
 * covers ConvertHost, which chooses a direction and redirects the caller's view to the result.
 */
#include "netloom/source/url_normalizer/host_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/vector.h"
#include "shown_text.h"

namespace {

using UrlNorm::CodePointView;
using urlnorm_test::Shown;

std::uint32_t Count(const std::u32string& text) { return static_cast<std::uint32_t>(text.size()); }

// On success the text comes without its ending zero, while the room counts it. On failure the text
// is empty and the room is what the call left there.
struct Converted {
    bool ok;
    std::u32string text;
    std::uint32_t room;
};

// Converts into a buffer of exactly `room` entries followed by guards that must stay untouched.
Converted Convert(bool (*convert)(const char32_t*, std::uint32_t, char32_t*, std::uint32_t*),
                  const std::u32string& host, std::uint32_t room)
{
    // The four extra entries catch any write past the room that the function is told about.
    std::u32string buffer(room + 4, U'#');
    std::uint32_t given = room;
    const bool ok = convert(host.data(), Count(host), buffer.data(), &given);
    EXPECT_EQ(buffer.substr(room), U"####") << Shown(host);
    if (!ok) {
        EXPECT_EQ(given, room) << "the room changes only on success: " << Shown(host);
        return {false, {}, given};
    }
    // The room now counts the zero, so it is at least 1 and the zero sits at given - 1. For
    // "xn--bcher-kva.de" it is 17: 16 characters and the zero.
    EXPECT_GE(room, given);
    EXPECT_EQ(buffer[given - 1], U'\0') << Shown(host);
    return {true, buffer.substr(0, given - 1), given};
}

Converted ToAscii(const std::u32string& host, std::uint32_t room)
{
    return Convert(UrlNorm::HostToAscii, host, room);
}

// Gives the conversion exactly the room that HostToAsciiLength asks for, so a false result can
// also mean that the estimate was too small.
Converted ToAsciiWithEstimate(const std::u32string& host)
{
    return ToAscii(host, UrlNorm::HostToAsciiLength(host.data(), Count(host)));
}

Converted ToUnicode(const std::u32string& host, std::uint32_t room)
{
    return Convert(UrlNorm::HostToUnicode, host, room);
}

// The estimate adds up the labels, one for each full stop and one for the zero; empty labels add
// nothing, so ".." gives 3. It goes by length alone: "de" costs 9, just like two Chinese
// characters. The wide and ideographic full stops separate labels too.
TEST(HostToAsciiLength, EstimatesFromTheLengthsOfTheLabels)
{
    struct Case {
        std::u32string host;
        std::uint32_t length;
    };
    const Case cases[] = {
        {U"", 1},
        // 19 + 1 + 9 + 1
        {U"bücher.de", 30},
        {U"\u4F8B\u5B50", 10},
        {U"a\u3002b\uFF0E\uFF61", 1 + 7 + 1 + 7 + 1 + 1},
        {U"..", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlNorm::HostToAsciiLength(c.host.data(), Count(c.host)), c.length)
            << Shown(c.host);
}

// Labels with only ASCII are copied with their capitals, the others are encoded, and each kind of
// full stop in the rows comes out as ".".
TEST(HostToAscii, ConvertsEachLabelOnItsOwn)
{
    struct Case {
        std::u32string host;
        std::u32string ascii;
    };
    const Case cases[] = {
        {U"bücher.example", U"xn--bcher-kva.example"},
        {U"Bücher", U"xn--Bcher-kva"},
        {U"mañana\u3002Example", U"xn--maana-pta.Example"},
        {U"пример.рф", U"xn--e1afmkfd.xn--p1ai"},
        // Seven code points far above 0x7F get room enough.
        {U"\u4F8B\u5B50\u4F8B\u5B50\u4F8B\u5B50\u4F8B", U"xn--fsqaaa671mbab"},
        {U"a\uFF0E\uFF0Eb", U"a..b"},
        {U"Plain", U"Plain"},
    };
    for (const auto& c : cases) {
        const Converted converted = ToAsciiWithEstimate(c.host);
        EXPECT_TRUE(converted.ok) << Shown(c.host);
        EXPECT_EQ(Shown(converted.text), Shown(c.ascii));
    }
}

TEST(HostToAscii, ShortLabelsFarAboveAsciiGetTooLittleRoom)
{
    // "xn--fsqu00a" and its zero need 12 entries; the estimate gives 10.
    EXPECT_FALSE(ToAsciiWithEstimate(U"\u4F8B\u5B50").ok);
    // The same host succeeds with 12 entries, so the room is the only reason for the failure
    // above.
    EXPECT_EQ(ToAscii(U"\u4F8B\u5B50", 12).text, U"xn--fsqu00a");
    EXPECT_FALSE(ToAsciiWithEstimate(U"a\u4F8B").ok);
}

TEST(HostToAscii, RoomRules)
{
    const std::u32string host = U"bücher.de";
    // "xn--bcher-kva.de" is 16 characters.
    const Converted exact = ToAscii(host, 17);
    EXPECT_TRUE(exact.ok);
    EXPECT_EQ(exact.room, 17u);
    // 16 entries hold the characters but not the ending zero.
    EXPECT_FALSE(ToAscii(host, 16).ok);
    // Below the host's length it fails before writing anything.
    std::u32string untouched(8, U'#');
    // The host has 9 code points, so 8 is one too few.
    std::uint32_t room = 8;
    EXPECT_FALSE(UrlNorm::HostToAscii(host.data(), Count(host), untouched.data(), &room));
    EXPECT_EQ(untouched, std::u32string(8, U'#'));

    EXPECT_FALSE(UrlNorm::HostToAscii(nullptr, 3, untouched.data(), &room));
    EXPECT_FALSE(UrlNorm::HostToAscii(host.data(), 0, untouched.data(), &room));
    EXPECT_FALSE(UrlNorm::HostToAscii(host.data(), Count(host), nullptr, &room));
    EXPECT_FALSE(UrlNorm::HostToAscii(host.data(), Count(host), untouched.data(), nullptr));
}

// A label may have 256 code points but not 257, wherever it stands in the host. 256 times "ü"
// fails although 256 times "a" passes: the encoded form has to fit as well.
TEST(HostToAscii, LabelLimits)
{
    const std::u32string long_label(257, U'a');
    EXPECT_FALSE(ToAsciiWithEstimate(long_label).ok);
    EXPECT_FALSE(ToAsciiWithEstimate(U"bücher." + long_label).ok);
    EXPECT_FALSE(ToAsciiWithEstimate(std::u32string(256, U'ü')).ok);
    EXPECT_TRUE(ToAsciiWithEstimate(std::u32string(256, U'a')).ok);
}

TEST(HostToAscii, AZeroEndsTheHost)
{
    // The count of 12 takes in the zero and ".evil" behind it, so it is the zero and not the count
    // that ends the host.
    const std::u32string host(U"bücher\0.evil", 12);
    const Converted converted = ToAsciiWithEstimate(host);
    EXPECT_TRUE(converted.ok);
    EXPECT_EQ(converted.text, U"xn--bcher-kva");
}

TEST(HostToUnicode, DecodesAceLabels)
{
    const std::u32string host = U"xn--bcher-kva.example";
    const Converted decoded = ToUnicode(host, Count(host));
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(Shown(decoded.text), Shown(std::u32string(U"bücher.example")));
    // "bücher.example" has 14 characters, and the zero makes 15.
    EXPECT_EQ(decoded.room, 15u);

    EXPECT_EQ(ToUnicode(U"XN--bcher-kva", 13).text, U"bücher");
    // A bare prefix has nothing behind it to decode and stays as it is.
    EXPECT_EQ(ToUnicode(U"a.xn--.b", 9).text, U"a.xn--.b");
    EXPECT_EQ(ToUnicode(std::u32string(U"xn--bcher-kva\0.x", 16), 16).text, U"bücher");

    EXPECT_FALSE(ToUnicode(U"xn--bcher-k!a", 13).ok);
    // The low byte of U+0162 is 0x62, the letter "b"; code that narrowed the code point would
    // decode this label as "bücher".
    EXPECT_FALSE(ToUnicode(U"xn--\u0162cher-kva", 13).ok);
    // The prefix and 253 letters make 257, one above the label limit; the room of 300 is ample, so
    // only the limit can fail it.
    EXPECT_FALSE(ToUnicode(U"a.xn--" + std::u32string(253, U'a'), 300).ok);

    std::u32string out(4, U'#');
    std::uint32_t room = 0;
    EXPECT_FALSE(UrlNorm::HostToUnicode(host.data(), Count(host), out.data(), &room));
    room = 4;
    EXPECT_FALSE(UrlNorm::HostToUnicode(host.data(), 0, out.data(), &room));
    EXPECT_FALSE(UrlNorm::HostToUnicode(nullptr, 3, out.data(), &room));
}

// "xn--" labels whose punycode decodes to a code point that no shown name may hold.
const std::u32string kDisguisingLabels[] = {
    // "moc", U+202E (right-to-left override), "lapyap": shown as "moc" and "paypal" backwards.
    U"xn--moclapyap-ih0e",
    // U+0085, a control.
    U"xn--ab-qa",
    // U+2067, a right-to-left isolate.
    U"xn--abc-nx0a",
    // U+061C, U+200F: bidirectional marks.
    U"xn--ab-esd",
    U"xn--x-xgn",
    // U+2028, a line separator.
    U"xn--abcd-1c7a",
    // U+FDD0, U+FFFF: noncharacters.
    U"xn--x-v49h",
    U"xn--x-u10i",
    // U+3002, a full stop that would show one label as two.
    U"xn--paypal-rr3e",
};

TEST(HostToUnicode, ALabelThatWouldDisguiseTheNameKeepsItsAsciiForm)
{
    for (const std::u32string& label : kDisguisingLabels) {
        // The labels around it are decoded as ever.
        const std::u32string host = U"xn--bcher-kva." + label + U".example";
        // The host's own length is room enough here, because "xn--bcher-kva" shrinks from 13 to 6
        // characters and so makes place for the zero.
        const Converted converted = ToUnicode(host, Count(host));
        EXPECT_TRUE(converted.ok) << Shown(label);
        EXPECT_EQ(Shown(converted.text), Shown(U"bücher." + label + U".example"));
        // Alone, nothing shrinks: the host's own room leaves none for the zero.
        EXPECT_FALSE(ToUnicode(label, Count(label)).ok) << Shown(label);
        EXPECT_EQ(ToUnicode(label, Count(label) + 1).text, label);
    }
}

// "aXn--b.example" has 14 characters, and its prefix isn't at the start of a label, so nothing is
// decoded: 14 entries fail and 15 are enough.
TEST(HostToUnicode, ARoomOfTheHostsLengthLeavesNoPlaceForTheZeroWhenNothingShrinks)
{
    EXPECT_FALSE(ToUnicode(U"aXn--b.example", 14).ok);
    EXPECT_TRUE(ToUnicode(U"aXn--b.example", 15).ok);
    EXPECT_FALSE(ToUnicode(U"xn--", 4).ok);
}

TEST(AcePrefix, InAnyCaseAtAnyPosition)
{
    EXPECT_TRUE(UrlNorm::HasAcePrefix(U"xn--"));
    EXPECT_TRUE(UrlNorm::HasAcePrefix(U"XN--abc"));
    EXPECT_TRUE(UrlNorm::HasAcePrefix(U"xN--"));
    EXPECT_FALSE(UrlNorm::HasAcePrefix(U"xn-_"));
    // U+FF38 is the fullwidth X, which isn't folded to the ASCII letter.
    EXPECT_FALSE(UrlNorm::HasAcePrefix(U"\uFF38n--"));

    struct Case {
        std::u32string text;
        bool contains;
    };
    // ContainsAcePrefix also finds the prefix in the middle of a label, where HostToUnicode does
    // not decode it. A full stop inside the four characters breaks the match.
    const Case cases[] = {
        {U"aXn--b.example", true}, {U"xn--", true}, {U"a.b.xN--", true},
        {U"xn-", false},           {U"x.n--", false}, {U"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlNorm::ContainsAcePrefix(c.text.data(), Count(c.text)), c.contains)
            << Shown(c.text);
    EXPECT_FALSE(UrlNorm::ContainsAcePrefix(nullptr, 8));
    // The count bounds the search.
    EXPECT_FALSE(UrlNorm::ContainsAcePrefix(U"axn--", 4));
}

// 0x7F is the last code point that counts as ASCII and U+0080 the first that doesn't. The count
// bounds the search, so 3 stops just before U+0080.
TEST(HasNonAscii, AnyCodePointAboveTheAsciiRange)
{
    EXPECT_TRUE(UrlNorm::HasNonAscii(U"abc\u0080", 4));
    EXPECT_FALSE(UrlNorm::HasNonAscii(U"abc\u0080", 3));
    EXPECT_FALSE(UrlNorm::HasNonAscii(U"\x7F", 1));
    EXPECT_FALSE(UrlNorm::HasNonAscii(U"\u00FC", 0));
}

// The result is what the view shows after the call; where converted is false it equals the host.
struct HostCase {
    UrlNorm::NormalizationFlags flags;
    std::u32string host;
    bool converted;
    std::u32string result;
};

// With both flags, a host with code points outside ASCII goes to ASCII, and a pure ASCII host with
// an "xn--" label goes to Unicode. With one flag, a host that has nothing to convert that way is
// left alone.
TEST(ConvertHost, ChoosesTheDirectionFromTheFlagsAndTheHost)
{
    using UrlNorm::ConvertHostToAscii;
    using UrlNorm::ConvertHostToUnicode;
    // One code point above the label limit, which makes the ASCII direction fail.
    const std::u32string long_label(257, U'ü');
    const HostCase cases[] = {
        {ConvertHostToAscii, U"bücher.example", true, U"xn--bcher-kva.example"},
        {ConvertHostToAscii, U"xn--bcher-kva.example", false, U"xn--bcher-kva.example"},
        {ConvertHostToAscii | ConvertHostToUnicode, U"xn--bcher-kva.example", true,
         U"bücher.example"},
        {ConvertHostToUnicode, U"bücher.xn--bcher-kva", true, U"bücher.bücher"},
        // The ASCII direction fails: the Unicode one is not tried.
        {ConvertHostToAscii | ConvertHostToUnicode, U"xn--bcher-kva." + long_label, false,
         U"xn--bcher-kva." + long_label},
        {ConvertHostToAscii, U"\u4F8B\u5B50", false, U"\u4F8B\u5B50"},
        {ConvertHostToUnicode, U"aXn--b.example", false, U"aXn--b.example"},
        {ConvertHostToUnicode, U"xn--.example", false, U"xn--.example"},
        {ConvertHostToUnicode, U"xn--bcher-k!a", false, U"xn--bcher-k!a"},
        {0, U"bücher.xn--bcher-kva", false, U"bücher.xn--bcher-kva"},
        {ConvertHostToAscii | ConvertHostToUnicode, U"", false, U""},
    };
    for (const auto& c : cases) {
        orx::vector_t<char32_t> buffer;
        // Old content must not end up in front of the result: a converted host has to begin at the
        // first entry of the buffer.
        buffer.append(3, U'#');
        CodePointView host{c.host.data(), Count(c.host)};
        // Starts as true so that a call which leaves the flag unset fails the rows that expect
        // false.
        bool converted = true;
        UrlNorm::ConvertHost(c.flags, host, buffer, converted);
        EXPECT_EQ(converted, c.converted) << Shown(c.host);
        EXPECT_EQ(Shown(std::u32string(host.data, host.length)), Shown(c.result));
        if (converted) {
            // After a conversion the view points into the buffer, so it is valid only while the
            // buffer lives and isn't changed. The zero stands right behind the text and isn't part
            // of its length.
            EXPECT_EQ(host.data, buffer.data());
            EXPECT_EQ(host.data[host.length], U'\0');
        } else {
            // Without a conversion the view must still point at the caller's own text, not at a
            // copy of it.
            EXPECT_EQ(host.data, c.host.data());
        }
    }
}

}  // namespace
