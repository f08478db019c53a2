/*
 * Checks how a URL is split into ranges and how its host is recognised as an IPv4 address. The
 * ranges are iterators into the text that was parsed, so that string must outlive the parsed
 * object. Property bits are set alongside, and these, not a filled range, tell whether a part is
 * present. Dotted numbers are also parsed alone, to check their parts and the final verdict.
 */
#include "um/parsed_url.h"

#include <gtest/gtest.h>

#include <string>

#include "um/parsed_ip.h"

namespace {

using Url = um::ParsedTextURL;
using Property = Url::Property;

// A range as its text, or "<unset>" for the empty range at the end of the URL, which every
// range starts as.
std::string RangeText(const std::string& url, const um::MetaStringImpl<um::TextIterator>& range)
{
    if (range.begin == url.end() && range.end == url.end())
        return "<unset>";
    return range.str();
}

struct ParseCase {
    std::string url;
    const char* scheme;
    const char* userInfo;
    const char* host;
    const char* port;
    const char* rest;
    std::uint32_t slashCount;
    std::uint32_t properties;
};

TEST(UmParsedUrlTest, SplitsByTheGrammar)
{
    const std::uint32_t scheme = Property::Scheme;
    const std::uint32_t sign = Property::SchemeSign;
    const std::uint32_t user = Property::UserInfo;
    const std::uint32_t port = Property::Port;
    const std::uint32_t letters = Property::PortNotNumeric;
    const std::uint32_t ip = Property::HostIsIP;
    const std::uint32_t unusual = Property::UnusualIP;
    // A leading name before ':' is taken as the scheme, so in "host:8080/x" the host is 8080,
    // while "1a:b" starts with a digit and is split into host and port. The first '@' ends the
    // user info: "a@b@c" has the host "b@c". A port runs up to the rest, so "1:2" is one port,
    // marked as not numeric.
    const ParseCase cases[] = {
        // The scheme name matched, but no ':' follows: no Scheme, the range stays.
        {"ab.cd/p", "ab", "ab.cd", "ab.cd", "<unset>", "/p", 0, 0},
        {"x://u:p@Hh.:8080/A%2fB?q=1#top", "x", "u:p", "Hh.", "8080", "/A%2fB?q=1#top", 2,
         scheme | user | port},
        // The host 8080 is an address of one part.
        {"host:8080/x", "host", "8080", "8080", "<unset>", "/x", 0, scheme | ip | unusual},
        {"svn+ssh://h/", "svn+ssh", "h", "h", "<unset>", "/", 2, scheme | sign},
        {"a-b.c/x", "a-b", "a-b.c", "a-b.c", "<unset>", "/x", 0, sign},
        {"mailto:a@b", "mailto", "a", "b", "<unset>", "<unset>", 0, scheme | user},
        {"a@b@c", "a", "a", "b@c", "<unset>", "<unset>", 0, user},
        {"[::1]:80/x", "<unset>", "[::1]:80", "[::1]", "80", "/x", 0, port},
        {"[abc", "<unset>", "[abc", "[abc", "<unset>", "<unset>", 0, 0},
        {"[a/b]c/d", "<unset>", "[a", "[a/b]", "<unset>", "c/d", 0, 0},
        {"x://h:8a/", "x", "h:8a", "h", "8a", "/", 2, scheme | port | letters},
        {"x://h:/", "x", "h:", "h", "", "/", 2, scheme | port},
        {"h:8a/", "h", "8a", "8a", "<unset>", "/", 0, scheme},
        {"", "<unset>", "<unset>", "<unset>", "<unset>", "<unset>", 0, 0},
        // A ':' at the very start is a scheme part without a name.
        {"://h/p", "<unset>", "h", "h", "<unset>", "/p", 2, scheme},
        {"1a:b", "<unset>", "1a:b", "1a", "b", "<unset>", 0, port | letters},
        {"http:///p", "http", "p", "p", "<unset>", "<unset>", 3, scheme},
        {"http://h?q#f", "http", "h", "h", "<unset>", "?q#f", 2, scheme},
        {"http://u@h:1:2#x", "http", "u", "h", "1:2", "#x", 2, scheme | user | port | letters},
        {"x:@", "x", "", "<unset>", "<unset>", "<unset>", 0, scheme | user},
        // Bytes beyond ASCII are no letters, whatever the locale.
        {"\xC3\xA9:x", "<unset>", "\xC3\xA9:x", "\xC3\xA9", "x", "<unset>", 0, port | letters},
    };
    for (const ParseCase& c : cases) {
        const Url url(c.url.begin(), c.url.end());
        SCOPED_TRACE(c.url);
        EXPECT_EQ(RangeText(c.url, url.scheme), c.scheme);
        EXPECT_EQ(RangeText(c.url, url.userInfo), c.userInfo);
        EXPECT_EQ(RangeText(c.url, url.host), c.host);
        EXPECT_EQ(RangeText(c.url, url.port), c.port);
        EXPECT_EQ(RangeText(c.url, url.rest), c.rest);
        EXPECT_EQ(url.slashCount, c.slashCount);
        EXPECT_EQ(url.properties, c.properties);
        // The authority runs from after the scheme part to the rest.
        EXPECT_EQ(url.authority.end, url.rest.begin);
    }
}

TEST(UmParsedUrlTest, TheAuthorityHoldsUserInfoHostAndPort)
{
    const std::string text = "x://u:p@Hh.:8080/A";
    const Url url(text.begin(), text.end());
    EXPECT_EQ(url.authority.str(), "u:p@Hh.:8080");
    const std::string bare = "h/p";
    const Url plain(bare.begin(), bare.end());
    EXPECT_EQ(plain.authority.str(), "h");
    EXPECT_TRUE(plain.Has(Property::Scheme) == false && plain.properties == 0);
}

TEST(UmParsedUrlTest, TellsIPv4HostsAndTheirUnusualForms)
{
    const std::uint32_t ip = Property::HostIsIP;
    const std::uint32_t unusual = Property::UnusualIP;
    struct Case {
        const char* host;
        std::uint32_t properties;
    };
    const Case cases[] = {
        {"1.2.3.4", ip},
        {"255.255.255.255", ip},
        {"10.0.0.1", ip | unusual},
        {"0x7f.1", ip | unusual},
        {"017.0.0.1", ip | unusual},
        {"0.0.0.0", ip | unusual},
        {"0x7F.0xaB.0.1", ip | unusual},
        {"3232235777", ip | unusual},
        {"4294967295", ip | unusual},
        {"4294967296", 0},
        {"99999999999999999999", 0},
        {"0xffffffff", ip | unusual},
        {"0x100000000", 0},
        {"037777777777", ip | unusual},
        {"040000000000", 0},
        {"1.16777215", ip | unusual},
        {"1.16777216", 0},
        {"1.2.65535", ip | unusual},
        {"1.2.65536", 0},
        {"256.1.1.1", 0},
        {"1.256.1.1", 0},
        {"1.1.1.256", 0},
        {"1.2.3.4.5", 0},
        {"1.2.3.4.", 0},
        {".1.2.3", 0},
        {"1..2", 0},
        {"0X7f.0.0.1", 0},
        {"0x.1", 0},
        {"08.1.1.1", 0},
        {"1.2.3.4a", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        // Every host starts with no letter, so none is read as a scheme.
        const std::string text = std::string(c.host) + "/p";
        const Url url(text.begin(), text.end());
        // Other bits are masked out, since only the verdict on the host counts here.
        EXPECT_EQ(url.properties & (ip | unusual), c.properties) << c.host;
    }
    // The host alone is tested, not scheme, user info or port; brackets make no address.
    for (const std::string text : {"http://u@1.2.3.4:80/x", "1.2.3.4", "1.2.3.4?q", "[1.2.3.4]/x"}) {
        const Url url(text.begin(), text.end());
        EXPECT_EQ(url.properties & (ip | unusual), text[0] == '[' ? 0 : ip) << text;
    }
}

TEST(UmParsedIpTest, KeepsThePartsInTextOrder)
{
    const std::string text = "0x7f.010.9";
    const um::ParsedIP<um::TextIterator> ip(text.begin(), text.end());
    EXPECT_TRUE(ip.matchedAll);
    EXPECT_TRUE(ip.exotic);
    // Stops the test on a wrong count, before the parts are indexed.
    ASSERT_EQ(ip.partCount, 3u);
    EXPECT_EQ(ip.parts[0].str(), "0x7f");
    EXPECT_EQ(ip.parts[1].str(), "010");
    EXPECT_EQ(ip.parts[2].str(), "9");
    EXPECT_TRUE(ip.IsAddress());

    // Two decimal parts are not exotic, although a URL host of fewer than four parts is marked
    // unusual: the two marks differ.
    const std::string decimal = "1.2";
    const um::ParsedIP<um::TextIterator> plain(decimal.begin(), decimal.end());
    EXPECT_FALSE(plain.exotic);

    // A part that stops at a character of no form leaves the rest unmatched.
    const std::string trailing = "1.2.x";
    const um::ParsedIP<um::TextIterator> cut(trailing.begin(), trailing.end());
    // The parts read before the 'x' still count; it is the unread end that makes this no address.
    EXPECT_EQ(cut.partCount, 2u);
    EXPECT_FALSE(cut.matchedAll);
    EXPECT_FALSE(cut.IsAddress());

    const std::string many = "1.2.3.4.5.6";
    const um::ParsedIP<um::TextIterator> five(many.begin(), many.end());
    // Parts are counted past the four an address can have, so here the count, not unread text,
    // rules the address out.
    EXPECT_EQ(five.partCount, 6u);
    EXPECT_TRUE(five.matchedAll);
    EXPECT_FALSE(five.IsAddress());
}

}  // namespace
