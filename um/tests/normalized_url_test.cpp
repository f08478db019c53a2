/*
 * Checks how a URL is turned into one lower-case text plus positions within it. The URL is first
 * split into ranges; Assign then drops scheme, user info, port, fragment and trailing host dots,
 * decodes and filters the rest, and records where host and path lie. The positions count
 * characters of the output, not of the input. Further tests cover a host given alone and the cut
 * of a range to its directory.
 */
#include "um/normalized_url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "um/error.h"

namespace {

struct Positions {
    std::string text;
    std::uint32_t hostBegin;
    std::uint32_t hostEnd;
    std::uint32_t length;
    std::uint32_t pathBegin;
};

Positions Normalize(const std::string& text, bool stopAtQuery)
{
    const um::ParsedTextURL url(text.begin(), text.end());
    um::NormalizedURL normalized;
    normalized.Assign(url, stopAtQuery);
    return {normalized.text, normalized.hostBegin, normalized.hostEnd, normalized.length,
            normalized.pathBegin};
}

void ExpectPositions(const Positions& actual, const Positions& expected)
{
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.hostBegin, expected.hostBegin);
    EXPECT_EQ(actual.hostEnd, expected.hostEnd);
    EXPECT_EQ(actual.length, expected.length);
    EXPECT_EQ(actual.pathBegin, expected.pathBegin);
}

TEST(UmNormalizedUrlTest, KeepsHostAndPathAndTheirPositions)
{
    struct Case {
        std::string url;
        bool stopAtQuery;
        Positions expected;
    };
    const Case cases[] = {
        {"x://u:p@Hh.:8080/A%2fB?q=1#top", false, {"hh/a/b?q=1", 0, 2, 10, 3}},
        {"x://u:p@Hh.:8080/A%2fB?q=1#top", true, {"hh/a/b", 0, 2, 6, 3}},
        {"WWW.Ab.Cd..//a/B/", false, {"www.ab.cd/a/b/", 4, 9, 13, 10}},
        {"http://h.com/", false, {"h.com/", 0, 5, 5, 5}},
        {"http://h.com", false, {"h.com", 0, 5, 5, 5}},
        {"http://www.x", false, {"www.x", 4, 5, 5, 5}},
        {"http://www./", false, {"www/", 0, 3, 3, 3}},
        {"http://www/x", false, {"www/x", 0, 3, 5, 4}},
        {"h.com?q", false, {"h.com?q", 0, 5, 7, 5}},
        {"h.com?q", true, {"h.com", 0, 5, 5, 5}},
        {"h.com#f", false, {"h.com", 0, 5, 5, 5}},
        {"h.com/a#b?c", true, {"h.com/a", 0, 5, 7, 6}},
        {"h.com/a?b#c", true, {"h.com/a", 0, 5, 7, 6}},
        // An escaped '#' or '?' does not end the path.
        {"h.com/a%23b%3Fc", true, {"h.com/a%u0023b?c", 0, 5, 16, 6}},
        // Only the first of the leading slashes is kept.
        {"h.com///a//b", false, {"h.com/a//b", 0, 5, 10, 6}},
        // A decoded slash in the host stays in the host.
        {"h.com%2F", false, {"h.com/", 0, 6, 6, 6}},
        // A path that ends with a decoded slash ends with '/' all the same.
        {"h/%2F", false, {"h//", 0, 1, 2, 2}},
        // The trailing dots are dropped before decoding.
        {"h.%2E./x", false, {"h../x", 0, 3, 5, 4}},
        {"", false, {"", 0, 0, 0, 0}},
        {"/x", false, {"/x", 0, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        // The comparison fails inside a shared helper, so the trace is what names the URL.
        SCOPED_TRACE(c.url + (c.stopAtQuery ? " stopping at the query" : ""));
        ExpectPositions(Normalize(c.url, c.stopAtQuery), c.expected);
    }
}

TEST(UmNormalizedUrlTest, FiltersEveryCharacter)
{
    struct Case {
        std::string path;
        std::string normalized;
    };
    // Escapes are decoded once, before lower-casing and escaping: %41 gives 'A' and then 'a',
    // while %2541 stops at "%41". Incomplete or non-hexadecimal escapes stay as they are.
    const Case cases[] = {
        {"%41", "a"},
        {"%2F", "/"},
        {"%2f", "/"},
        {"%20", "%u0020"},
        {" ", "%u0020"},
        {"\xC3\xA9", "%u00c3%u00a9"},
        {"%C3%a9", "%u00c3%u00a9"},
        {"%zz", "%zz"},
        {"%4", "%4"},
        {"%", "%"},
        {"%4g", "%4g"},
        {"%25", "%"},
        {"%2541", "%41"},
        {"ABC-xyz_09.~", "abc-xyz_09.~"},
        {"%7F", "%u007f"},
        {"%00", "%u0000"},
        {std::string(1, '\0'), "%u0000"},
        {"\"<>@[]^`{|}", "%u0022%u003c%u003e%u0040%u005b%u005d%u005e%u0060%u007b%u007c%u007d"},
        {"!$&'()*+,;=:", "!$&'()*+,;=:"},
    };
    for (const Case& c : cases) {
        const Positions result = Normalize("h/" + c.path, false);
        EXPECT_EQ(result.text, "h/" + c.normalized) << testing::PrintToString(c.path);
    }
}

TEST(UmNormalizedUrlTest, EscapesExactlyTheEscapeSet)
{
    const std::string escaped_punctuation = "\"#<>@[]^`{|}";
    for (int byte = 0; byte < 256; ++byte) {
        const bool escaped = byte <= 0x20 || byte >= 0x7F ||
                             escaped_punctuation.find(static_cast<char>(byte)) != std::string::npos;
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        // Through the host, decoded from an escape.
        const Positions result = Normalize(std::string("%") + hex, false);
        // 0xE9 is expected as "%u00e9", six characters with lower-case digits; 'A' as "a"; '%' as
        // itself.
        std::string expected;
        if (escaped) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "%%u00%02x", byte);
            expected = escape;
        } else if (byte >= 'A' && byte <= 'Z') {
            expected = std::string(1, static_cast<char>(byte - 'A' + 'a'));
        } else {
            expected = std::string(1, static_cast<char>(byte));
        }
        // A decoded '/' or '.' at the end of the host is part of it, unlike a raw one.
        EXPECT_EQ(result.text, expected) << byte;
        EXPECT_EQ(result.hostEnd, expected.size()) << byte;
    }
}

TEST(UmNormalizedUrlTest, AssignReusesTheObjectForTheNextUrl)
{
    um::NormalizedURL normalized;
    const std::string first = "http://www.first.example/path/to/page.html";
    normalized.Assign(um::ParsedTextURL(first.begin(), first.end()), false);
    EXPECT_EQ(normalized.text, "www.first.example/path/to/page.html");
    const std::string second = "b.c";
    normalized.Assign(um::ParsedTextURL(second.begin(), second.end()), true);
    EXPECT_EQ(normalized.text, "b.c");
    EXPECT_EQ(normalized.hostBegin, 0u);
    EXPECT_EQ(normalized.hostEnd, 3u);
    EXPECT_EQ(normalized.length, 3u);
    EXPECT_EQ(normalized.pathBegin, 3u);
}

TEST(UmNormalizedUrlTest, AssignHostTakesAHostAlone)
{
    um::NormalizedURL normalized;
    // Both trailing dots go, leaving 16 characters; with no path, length and pathBegin equal
    // hostEnd.
    const std::string name = "WWW.Name.Example..";
    normalized.AssignHost(name.begin(), name.end());
    EXPECT_EQ(normalized.text, "www.name.example");
    EXPECT_EQ(normalized.hostBegin, 4u);
    EXPECT_EQ(normalized.hostEnd, 16u);
    EXPECT_EQ(normalized.length, 16u);
    EXPECT_EQ(normalized.pathBegin, 16u);
    const std::string dots = "...";
    normalized.AssignHost(dots.begin(), dots.end());
    EXPECT_EQ(normalized.text, "");
    EXPECT_EQ(normalized.hostEnd, 0u);
}

TEST(UmCutToDirectoryTest, EndsTheDirectoryAtTheLastSlashBeforeTheQuery)
{
    struct Case {
        std::string range;
        std::ptrdiff_t cut;  // -1: the end of the range
    };
    // The cut is the last slash before the first '?', as 3 in "a/b/c.html" and 1 in "a/b?x/y".
    // Without such a slash, or when it is the last character of the range, the end is returned:
    // "a/b/" stays whole, but "a/b/?x" is cut at 3.
    const Case cases[] = {
        {"a/b/c.html", 3},
        {"a/b/", -1},
        {"a/b?x/y", 1},
        {"/a", 0},
        {"", -1},
        {"abc", -1},
        {"a/b/?x", 3},
        {"?/", -1},
        {"/", -1},
    };
    for (const Case& c : cases) {
        const char* begin = c.range.data();
        const char* end = begin + c.range.size();
        // With const char* operands EXPECT_EQ compares addresses, not characters, as needed here:
        // the result must point into the given range.
        EXPECT_EQ(um::CutToDirectory(begin, end), c.cut < 0 ? end : begin + c.cut) << c.range;
    }
}

}  // namespace
