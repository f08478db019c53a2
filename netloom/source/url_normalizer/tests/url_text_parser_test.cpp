#include "netloom/source/url_normalizer/url_text_parser.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx_test/heap_failures.h"
#include "static_tables.h"

namespace {

// What a failing call must leave in the result string.
constexpr char kSentinel[] = "sentinel text, longer than the inline room";

struct ParsedUrl {
    orx::result_t result;
    std::string text;
};

ParsedUrl ParseText(const std::string& url, orx::string8_t& out)
{
    urlnorm_test::UseStaticTables();
    const orx::result_t result = UrlNorm::ParseUrl(url.data(), url.data() + url.size(), out, 0);
    return {result, std::string(out.data(), out.size())};
}

ParsedUrl ParseText(const std::string& url)
{
    orx::string8_t out(kSentinel);
    return ParseText(url, out);
}

struct ParserCase {
    std::string url;
    // The normalised text, or null for a failure.
    const char* normalised;
    orx::result_t result = orx::sOk;
};

// Each case gives its text, or fails with its code and leaves the result string as it was.
template <std::size_t N>
void ExpectParsed(const ParserCase (&cases)[N])
{
    for (const ParserCase& c : cases) {
        const ParsedUrl parsed = ParseText(c.url);
        EXPECT_EQ(parsed.result, c.normalised ? orx::sOk : c.result) << c.url;
        EXPECT_EQ(parsed.text, c.normalised ? c.normalised : kSentinel) << c.url;
    }
}

constexpr orx::result_t kRefused = orx::eUnexpected;

TEST(ParseUrl, SplitsByTheGrammarAndWritesTheScheme)
{
    const ParserCase cases[] = {
        {"http://www.Host.A:80/a/./b/../c?x=1&y=2#frag", "http://host.a:80/a/c?x=1&y=2"},
        {"host.a", "http://host.a"},
        {"HTTP://u:p@h/p", "http://h/p"},
        {"a@b", "http://b"},
        {"mailto:x", "mailto:x"},
        {"news:g.h", "news:g.h"},
        {"news:a?b", "news:a?b"},
        // Scheme "Mailto" and host "a"; the lower-cased scheme takes the verbatim rule.
        {"Mailto:a", "mailto:a"},
        // User "MAILTO", password "a".
        {"MAILTO:a@b", "http://b"},
        // The splitter takes the mailto and news rules by prefix, the parser by the whole word.
        {"mail:x", "mail:///x"},
        {"n:abc", "n:///bc"},
        {"mailto:", "http://mailto"},
        {"a:", "http://a"},
        {"a:b:c", "a://b:c"},
        {"a:b:c@d", "a://d"},
        {"1a:b", "http://1a:b"},
        {"host:8080/p", "http://host:8080/p"},
        {"localhost:abc/x", "localhost://abc/x"},
        {"http:/x", "http://http/x"},
        {"http:8080", "http://0.0.31.144"},
        {"//host/path", "http:///host/path"},
        {"/path", "http:///path"},
        {"#f", "http://"},
        {"http://h\\p", "http://h/p"},
        {"http:\\\\h\\p", "http://h/p"},
        {"http://u:@h/p", "http://h/p"},
        {"", nullptr, kRefused},
        {"?q", nullptr, kRefused},
        {"a:/", nullptr, kRefused},
        {"a:b:", nullptr, kRefused},
        {"a:b:c:d", nullptr, kRefused},
        {"u:@h", nullptr, kRefused},
        {"http::1", nullptr, kRefused},
        {"http://h:1:2/", nullptr, kRefused},
        {"http://[::1]x/", nullptr, kRefused},
        {"http://[::1", nullptr, kRefused},
        {"http://[]/", nullptr, kRefused},
        {"1x://h/p", nullptr, kRefused},
        {"+x://h", nullptr, kRefused},
    };
    ExpectParsed(cases);
}

TEST(ParseUrl, DecodesLowersConvertsAndTrimsTheHost)
{
    const ParserCase cases[] = {
        {"http://.a..b../", "http://a.b"},
        {"http://www.x/", "http://x"},
        {"http://WWW.X/", "http://x"},
        {"http://www./", "http://www"},
        {"http://wwwx.y/", "http://wwwx.y"},
        {"http://..www.a.b/", "http://a.b"},
        {"http://./", "http://."},
        {"http://../", "http://."},
        // The decoded host is read as an IPv6 address without brackets.
        {"http://%3A%3A1/", "http://[::1]"},
        {"http://%41B/", "http://ab"},
        // The zone index is dropped.
        {"http://[fe80::1%3]/", "http://[fe80::1]"},
        {"http://3232235777/", "http://192.168.1.1"},
        {"http://0xC0A80101/", "http://192.168.1.1"},
        {"http://0300.0250.1.1/", "http://192.168.1.1"},
        {"http://256.1.1.1/", "http://256.1.1.1"},
        {"http://1.2.3.4.5/", "http://1.2.3.4.5"},
        {"http://0x/", "http://0.0.0.0"},
        {"http://bücher/", "http://xn--bcher-kva"},
        {"http://b%C3%BCcher/", "http://xn--bcher-kva"},
        // Only ASCII letters are lowered before the conversion.
        {"http://BÜCHER/", "http://xn--bcher-2pa"},
        {"http://\x80/", nullptr, orx::eInvalidArg},
        {"http://%80/", nullptr, orx::eInvalidArg},
        // U+4F8B U+5B50: the room estimate of the ASCII form is too small.
        {"http://\u4F8B\u5B50/", nullptr, orx::eUnspecifiedError},
    };
    ExpectParsed(cases);
}

// A decoded host is written so that it reads back as the same one host: what a URL reader would
// take for structure or end of text is escaped again, and a zero byte is refused.
TEST(ParseUrl, WritesTheDecodedHostEscapedWhereItCouldReadAsStructure)
{
    const ParserCase cases[] = {
        {"http://a%2Fb/", "http://a%2fb"},
        {"http://a%20b/c", "http://a%20b/c"},
        {"http://evil.test%3F.good.test/", "http://evil.test%3f.good.test"},
        {"http://a%40b%3A80/", "http://a%40b%3a80"},
        {"http://a%23b%5Cc/", "http://a%23b%5cc"},
        {"http://a%25b/", "http://a%25b"},
        {"http://a%0Ab%7F/", "http://a%0ab%7f"},
        // Raw bytes of the authority that the grammar lets through.
        {"http://a b\"c/", "http://a%20b%22c"},
        // Not an address: the brackets and the colons inside them stay.
        {"http://[fe80::1%25eth0]/", "http://[fe80::1%25eth0]"},
        {"http://[a%2Fb]/", "http://[a%2fb]"},
        {"http://a%5B%3A%3A1%5D/", "http://a%5b%3a%3a1%5d"},
        {"http://%5B%3A%3A1%5D/", "http://[::1]"},
        // The sub-delimiters stay.
        {"http://a!$&'()*+,;=b/", "http://a!$&'()*+,;=b"},
        {"http://a%00b/", nullptr, orx::eInvalidArg},
        {"http://%3A%3A1%00x/", nullptr, orx::eInvalidArg},
        {"http://b%C3%BC%00cher/", nullptr, orx::eInvalidArg},
    };
    ExpectParsed(cases);
}

TEST(ParseUrl, RemovesDotSegmentsAndEncodesPathAndQueryAgain)
{
    const ParserCase cases[] = {
        {"http://h:/x", "http://h/x"},
        {"http://h:PORT/x", "http://h:PORT/x"},
        // The "." became an empty segment, which the ".." removed.
        {"http://a/b/./../c", "http://a/b/c"},
        {"http://a/b/..", "http://a"},
        {"http://a/b/../../c", "http://a/c"},
        {"http://a/%2e%2E/b", "http://a/b"},
        {"http://a//b", "http://a/b"},
        {"http://a/", "http://a"},
        {"http://a?q", "http://a/?q"},
        {"http://a/b//?q", "http://a/b/?q"},
        {"http://h/a%00b", "http://h/a%00b"},
        {"http://a/b+c%2B%20d", "http://a/b%20c%20%20d"},
        {"http://h/a%zz", "http://h/a%25zz"},
        {"http://h/%41%42", "http://h/ab"},
        {"http://h/a*b", "http://h/a%2ab"},
        {"http://h/%e4%bd", "http://h/%e4%bd"},
        {"http://a/?x=1&&y=&=z&w", "http://a/?x=1&&y&=z&w"},
        {"http://h/?a*b=c?d", "http://h/?a%2ab=c%3fd"},
        {"http://a/?x=a+b%26c", "http://a/?x=a%20b%26c"},
        {"http://h/a?b#c?d", "http://h/a?b"},
        {"http://h/a/b/.%2e/x/%2E./y/%2e", "http://h/a/y"},
        {"http://h/a..b/...", "http://h/a..b/..."},
    };
    ExpectParsed(cases);
}

TEST(ParseUrl, RefusesANullOrEmptyRangeAndKeepsTheResult)
{
    orx::string8_t out(kSentinel);
    const char text[] = "http://h/";
    EXPECT_EQ(UrlNorm::ParseUrl(nullptr, text + 9, out, 0), orx::eUnexpected);
    EXPECT_EQ(UrlNorm::ParseUrl(text, text, out, 0), orx::eUnexpected);
    EXPECT_EQ(UrlNorm::ParseUrl(text + 9, text, out, 0), orx::eUnexpected);
    EXPECT_STREQ(out.c_str(), kSentinel);
}

TEST(ParseUrl, TheResultIsReplacedWholeAndEndsWithAZero)
{
    orx::string8_t out(kSentinel);
    ASSERT_EQ(ParseText("HOST.A/X", out).result, orx::sOk);
    EXPECT_EQ(out.size(), 15u);
    EXPECT_STREQ(out.c_str(), "http://host.a/x");
}

TEST(PercentCoding, DecodesWholeEscapesAndEncodesWithLowerCaseDigits)
{
    urlnorm_test::UseStaticTables();
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case decodes[] = {
        {"%41%2f%2F", "A//"},
        {"%4", "%4"},
        {"%", "%"},
        {"%%41", "%A"},
        {"%4g", "%4g"},
        // A byte above 0x7F is never a digit.
        {"%\xC3\xA9", "%\xC3\xA9"},
        {"%00", std::string(1, '\0')},
    };
    for (const Case& c : decodes) {
        UrlNorm::UrlByteBuffer out;
        UrlNorm::PercentDecode(c.text.data(), c.text.data() + c.text.size(), out);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded) << c.text;
    }
    const Case encodes[] = {
        {"AZaz09-._~:/?#[]@!$&'()*+,;=", "azaz09-._~:/%3f#[]@!$&'()*%20,;="},
        {std::string("\0 %\x7F\x80\xFF", 6), "%00%20%25%7f%80%ff"},
        {"a/b?c", "a/b%3fc"},
    };
    for (const Case& c : encodes) {
        UrlNorm::UrlByteBuffer out;
        UrlNorm::PercentEncode(c.text.data(), c.text.data() + c.text.size(), "?", out);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded) << c.text;
    }
}

TEST(DotLength, OneForADotThreeForAnEncodedDot)
{
    struct Case {
        std::string text;
        std::uint32_t length;
    };
    const Case cases[] = {{".", 1},   {"..", 1},  {".x", 1}, {"%2E", 3}, {"%2e.", 3},
                          {"%2", 0},  {"%2F", 0}, {"x.", 0}, {"", 0},    {"%3E", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(UrlNorm::DotLength(c.text.data(), static_cast<std::uint32_t>(c.text.size())),
                  c.length)
            << c.text;
    }
}

TEST(ParseUrl, MemoryRunningOutIsACodeForTheHostAndAnExceptionElsewhere)
{
    urlnorm_test::UseStaticTables();
    // 120 code points of two bytes fit inline; the room of their ASCII form does not.
    std::string idn_host = "http://";
    for (int i = 0; i < 120; ++i)
        idn_host += "\xC3\xA9";
    idn_host += "/";
    orx::string8_t out(kSentinel);
    orx_test::FailNextMalloc();
    EXPECT_EQ(ParseText(idn_host, out).result, orx::eOutOfMemory);
    EXPECT_STREQ(out.c_str(), kSentinel);
    const ParsedUrl converted = ParseText(idn_host, out);
    ASSERT_EQ(converted.result, orx::sOk);
    EXPECT_EQ(converted.text.rfind("http://xn--", 0), 0u);

    // The output buffer's growth.
    const std::string long_path = "http://h/" + std::string(300, 'a');
    orx_test::FailNextMalloc();
    EXPECT_THROW(ParseText(long_path, out), std::bad_alloc);
    EXPECT_EQ(std::string(out.c_str()), converted.text);

    // The result string's own growth: it keeps what it held.
    orx::string8_t short_result("kept");
    orx_test::FailNextMalloc();
    EXPECT_THROW(ParseText("http://a-longer-host.example/", short_result), std::bad_alloc);
    EXPECT_STREQ(short_result.c_str(), "kept");
}

// An ordinary URL leaves the heap alone: the working buffers hold 256 units inline.
TEST(ParseUrl, AUrlOfAtMost256BytesTakesNoHeapBlock)
{
    const std::string long_path = "http://Bücher.example:8080/" + std::string(200, 'p') + "?q=%41";
    const std::string slashes(256, '/');
    std::string escapes = "http://h/";
    while (escapes.size() < 250)
        escapes += "%2e/a%2Bb";
    escapes += "?x=1";
    const std::string urls[] = {
        "http://www.B%C3%BCcher.Example:80/a/./b/../c%20d?x=1&y=a+b#frag",
        long_path.substr(0, 256),
        slashes,
        escapes.substr(0, 256),
    };
    for (const std::string& url : urls) {
        ASSERT_LE(url.size(), 256u);
        orx::string8_t out;
        out.reserve_extra(1024);
        urlnorm_test::UseStaticTables();
        const unsigned long before = orx_test::MallocCalls();
        EXPECT_EQ(UrlNorm::ParseUrl(url.data(), url.data() + url.size(), out, 0), orx::sOk) << url;
        EXPECT_EQ(orx_test::MallocCalls(), before) << url;
    }
    // The count does see the parser's blocks: a longer output needs one.
    const std::string longer = "http://h/" + std::string(300, 'a');
    orx::string8_t out;
    out.reserve_extra(1024);
    const unsigned long before = orx_test::MallocCalls();
    EXPECT_EQ(UrlNorm::ParseUrl(longer.data(), longer.data() + longer.size(), out, 0), orx::sOk);
    EXPECT_GT(orx_test::MallocCalls(), before);
}

// The path rules over a list of segments: a "." keeps its place as an empty segment, a ".."
// removes the last segment kept, and empty segments are left out.
std::string ModelPath(const std::vector<std::string>& segments)
{
    std::vector<std::string> kept;
    for (const std::string& segment : segments) {
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else {
            kept.push_back(segment == "." ? "" : segment);
        }
    }
    std::string path;
    for (const std::string& segment : kept) {
        if (!segment.empty())
            path += "/" + segment;
    }
    return path;
}

TEST(ParseUrl, LongUrlsMoveToTheHeapAndGiveWhatTheRulesGive)
{
    std::vector<std::string> segments;
    std::string path;
    for (int i = 0; i < 1000; ++i) {
        const std::string segment = i % 7 == 3    ? ".."
                                    : i % 11 == 5 ? "."
                                    : i % 13 == 0 ? ""
                                                  : "seg" + std::to_string(i);
        segments.push_back(segment);
        path += "/" + segment;
    }
    std::string query;
    std::string model_query;
    for (int i = 0; i < 300; ++i) {
        query += (i ? "&P" : "?P") + std::to_string(i) + "=V%20" + std::to_string(i);
        model_query += (i ? "&p" : "?p") + std::to_string(i) + "=v%20" + std::to_string(i);
    }
    const std::string host(300, 'H');
    const std::string url = "HTTP://" + host + ".example:81" + path + query + "#f";
    ASSERT_GT(url.size(), 4096u);
    const ParsedUrl parsed = ParseText(url);
    ASSERT_EQ(parsed.result, orx::sOk);
    EXPECT_EQ(parsed.text, "http://" + std::string(300, 'h') + ".example:81" +
                               ModelPath(segments) + model_query);
}

}  // namespace
