/*
 * Checks how code points become output text, first through the three encoders alone and then
 * through the writers that turn a whole UrlStorage into a URL. The storage is filled part by part
 * without the parser, so a test can hold hosts and ports in exactly the form it needs. Each stored
 * URL is written in the technical, the 8-bit and the UTF-16 user-friendly form, and the results
 * must agree up to the path. Encoders and writers append to their target, which is why some
 * targets start with text that has to survive.
 */
#include "netloom/source/url_normalizer/url_text_writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_point_text.h"
#include "netloom/source/url_normalizer/url_storage.h"
#include "orx/basic_string.h"
#include "shown_text.h"

namespace {

using namespace UrlNorm;
using urlnorm_test::Shown;
using urlnorm_test::ViewOf;

TEST(UrlTextEncoders, PercentEncodedUtf8Utf8AndUtf16)
{
    struct Case {
        std::u32string text;
        std::string technical;
        std::string utf8;
        std::u16string utf16;
    };
    // The rows sit on the borders of the UTF-8 lengths: U+0080 and U+07FF take two bytes, U+FFFF
    // three, U+10FFFF four. For UTF-16, U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D,
    // give D83D and its lower ten, 0x200, give DE00. An escape already in the text, "%2f", keeps
    // its percent sign and its case.
    const Case cases[] = {
        {U"a%2f~", "a%2f~", "a%2f~", u"a%2f~"},
        {U"\u00E9", "%C3%A9", "\xC3\xA9", u"\u00E9"},
        {U"\u0080\u07FF", "%C2%80%DF%BF", "\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
        {U"\u20AC\uFFFF", "%E2%82%AC%EF%BF%BF", "\xE2\x82\xAC\xEF\xBF\xBF", u"\u20AC\uFFFF"},
        {U"\U0001F600", "%F0%9F%98%80", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {U"\U0010FFFF", "%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        // A surrogate value is written as it stands.
        {std::u32string(1, 0xDC00), "%ED%B0%80", "\xED\xB0\x80", {0xDC00}},
        // Beyond the last code point: dropped.
        {std::u32string{U'a', 0x110000, 0xFFFFFFFF, U'b'}, "ab", "ab", u"ab"},
    };
    for (const Case& c : cases) {
        // The "<" shows that the encoder adds to the text it is given and does not replace it.
        orx::string8_t technical("<");
        AppendPercentEncodedUtf8(technical, ViewOf(c.text));
        EXPECT_EQ(technical.view(), "<" + c.technical) << Shown(c.text);
        orx::string8_t utf8;
        AppendUtf8(utf8, ViewOf(c.text));
        EXPECT_EQ(utf8.view(), c.utf8) << Shown(c.text);
        orx::string_t utf16;
        AppendUtf16(utf16, ViewOf(c.text));
        EXPECT_EQ(std::u16string(utf16.view()), c.utf16) << Shown(c.text);
    }
}

// A storage holding the parts as they are given: scheme, host, port (when not empty), path.
struct StoredUrl {
    // The default path ends in U+00E9, so each URL also shows which encoding the writer used after
    // the host.
    explicit StoredUrl(const std::u32string& host, const std::u32string& port = U"",
                       const std::u32string& path = U"/p\u00E9")
        : storage(0)
    {
        // The order of these calls is the order of the text; each part goes in behind the one
        // before.
        storage.AppendRawPart(UrlPartKind::Scheme, U"http");
        storage.AppendRawPart(UrlPartKind::SchemeSeparator, U"://");
        storage.AppendRawPart(UrlPartKind::Host, ViewOf(host));
        // The separator is stored together with the port, so a missing ":" in the output is the
        // writer's doing and not a gap in the storage.
        if (!port.empty()) {
            storage.AppendRawPart(UrlPartKind::PortSeparator, U":");
            storage.AppendRawPart(UrlPartKind::Port, ViewOf(port));
        }
        storage.AppendRawPart(UrlPartKind::Path, ViewOf(path));
    }

    std::string Technical() const
    {
        orx::string8_t out;
        WriteTechnical(storage, out);
        return std::string(out.view());
    }
    std::string UserFriendly8() const
    {
        orx::string8_t out;
        WriteUserFriendly8(storage, out);
        return std::string(out.view());
    }
    std::u16string UserFriendly16() const
    {
        orx::string_t out;
        WriteUserFriendly16(storage, out);
        return std::u16string(out.view());
    }

    UrlStorage storage;
};

// Copies byte by byte, which is right for ASCII only; the path with its accent is therefore added
// separately as UTF-16.
std::u16string Widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(UrlTextWriters, AnIpv4HostIsWrittenDottedAndAStarPortRightAfterTheHost)
{
    struct Case {
        std::u32string host;
        std::u32string port;
        // Before the path, in every form.
        std::string written;
    };
    // Short, hexadecimal and octal hosts are resolved: in "127.1" the last number fills the
    // remaining three bytes, 0x7f000001 splits into 7f 00 00 01, and 010 is 8. 256 does not fit
    // the last byte, so that host stays as written, as does one with five parts. Only a port of
    // exactly "*" loses its colon; "**" keeps it.
    const Case cases[] = {
        {U"127.1", U"", "http://127.0.0.1"},
        {U"0x7f000001", U"", "http://127.0.0.1"},
        {U"010.0.0.1", U"", "http://8.0.0.1"},
        {U"192.168.1.256", U"", "http://192.168.1.256"},
        {U"1.2.3.4.5", U"", "http://1.2.3.4.5"},
        {U"h", U"*", "http://h*"},
        {U"h", U"8080", "http://h:8080"},
        {U"h", U"**", "http://h:**"},
        {U"127.1", U"*", "http://127.0.0.1*"},
        {U"0x7f000001", U"81", "http://127.0.0.1:81"},
    };
    for (const Case& c : cases) {
        const StoredUrl url(c.host, c.port);
        EXPECT_EQ(url.Technical(), c.written + "/p%C3%A9") << Shown(c.host);
        EXPECT_EQ(url.UserFriendly8(), c.written + "/p\xC3\xA9") << Shown(c.host);
        EXPECT_EQ(url.UserFriendly16(), Widened(c.written) + u"/p\u00E9") << Shown(c.host);
    }
}

TEST(UrlTextWriters, WithoutAHostTheWholeTextIsEncodedAndWritersOnlyAppend)
{
    // No host part is stored, so neither the address rule nor the star-port rule has anything to
    // work on, and both stars come out in stored order.
    UrlStorage storage(0);
    storage.AppendRawPart(UrlPartKind::Path, U"/\u00E9*");
    storage.AppendRawPart(UrlPartKind::Port, U"*");
    orx::string8_t technical("kept:");
    WriteTechnical(storage, technical);
    EXPECT_EQ(technical.view(), "kept:/%C3%A9**");
    orx::string_t utf16(u"kept:");
    WriteUserFriendly16(storage, utf16);
    EXPECT_EQ(std::u16string(utf16.view()), u"kept:/\u00E9**");
}

}  // namespace
