/*
 * Feeds URLs to SplitUrl and checks the exact sequence of calls it makes on its sink.
 * RecordingSink turns each call into one string in a single list, so an expected list fixes the
 * parts, their text and their order together. The char32_t cases go through ExpectSplit32 with
 * default options, while the char cases run with both options set to 1. Refused URLs are compared
 * the same way, since the calls made before the refusal remain in the list.
 */
#include "netloom/source/url_normalizer/url_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netloom/source/url_normalizer/url_text_utilities.h"
#include "shown_text.h"

namespace {

using UrlNorm::UrlPartKind;
using urlnorm_test::Shown;
using Events = std::vector<std::string>;

const char* KindName(UrlPartKind kind)
{
    // The position in this table is the numeric value of the UrlPartKind, so the names must follow
    // the order of the enumerators. Value 0 and values past the end both read "?".
    static const char* const kNames[] = {
        "?",     "Scheme", "User",  "Password", "Host",           "Port",
        "Path",  "Query",  "Fragment", "SchemeSeparator", "UserInfoSeparator", "PortSeparator"};
    const auto index = static_cast<std::size_t>(kind);
    return index < std::size(kNames) ? kNames[index] : "?";
}

// Writes down every report as "<kind> <text>" and each notification as "news" or "mailto".
template <class Unit>
class RecordingSink final : public UrlNorm::UrlSplitSink<Unit> {
public:
    void Report(UrlPartKind kind, const Unit* start, std::uint32_t length) override
    {
        Record(kind, start, length);
    }
    void ReportSeparator(UrlPartKind kind, const Unit* text, std::uint32_t length) override
    {
        Record(kind, text, length);
    }
    // The notification goes into the same list as the parts, so a test also sees whether it came
    // before the scheme.
    void OnNewsScheme() override { events.push_back("news"); }
    void OnMailtoScheme() override { events.push_back("mailto"); }

    Events events;

private:
    // Widens each unit to a code point without decoding, so one Shown serves both unit types: the
    // bytes C3 BC come out as "<C3><BC>", not as one letter. The text is copied here, so the
    // events do not depend on the pointer after the call.
    void Record(UrlPartKind kind, const Unit* text, std::uint32_t length)
    {
        std::u32string points;
        for (std::uint32_t i = 0; i < length; ++i)
            points.push_back(static_cast<char32_t>(UrlNorm::UnitValue(text[i])));
        // The space is added even for an empty text, which is why an empty port is expected as
        // "Port " with a trailing space.
        events.push_back(std::string(KindName(kind)) + " " + Shown(points));
    }
};

struct SplitCase {
    std::u32string url;
    bool accepted;
    Events events;
};

// The instance of the URL storage: "\" is no slash, a "/" after "://" starts the path.
void ExpectSplit32(const SplitCase& c, std::uint32_t lenient = 0)
{
    RecordingSink<char32_t> sink;
    const bool accepted = UrlNorm::SplitUrl(sink, UrlNorm::UrlSplitOptions{}, c.url.data(),
                                            static_cast<std::uint32_t>(c.url.size()), lenient);
    EXPECT_EQ(accepted, c.accepted) << Shown(c.url);
    EXPECT_EQ(sink.events, c.events) << Shown(c.url);
}

TEST(SplitUrl32, ReportsEveryPartWithItsSeparator)
{
    const SplitCase cases[] = {
        {U"http://u:p@h:8/p?q#f",
         true,
         {"Scheme http", "SchemeSeparator ://", "User u", "UserInfoSeparator :", "Password p",
          "UserInfoSeparator @", "Host h", "PortSeparator :", "Port 8", "Path /p", "Query ?q",
          "Fragment #f"}},
        // The host stays empty and the path begins with the third "/".
        {U"http:///x", true, {"Scheme http", "SchemeSeparator ://", "Path /x"}},
        // "\" is no slash: it stays inside the host, and after "http:" it fits nothing.
        {U"http://h\\p", true, {"Scheme http", "SchemeSeparator ://", "Host h\\p"}},
        {U"http:\\\\h", false, {}},
        // A ":" with nothing after it before the "@" reports the "@" alone.
        {U"http://u:@h",
         true,
         {"Scheme http", "SchemeSeparator ://", "User u", "UserInfoSeparator :",
          "UserInfoSeparator @", "Host h"}},
        {U"http://[::1]:80/",
         true,
         {"Scheme http", "SchemeSeparator ://", "Host [::1]", "PortSeparator :", "Port 80",
          "Path /"}},
        {U"h\u00FCst:8080/p",
         true,
         {"Host h<FC>st", "PortSeparator :", "Port 8080", "Path /p"}},
        {U"a:b:/x",
         true,
         {"Scheme a", "SchemeSeparator :", "Host b", "PortSeparator :", "Path /x"}},
        // An empty port before "#" is reported empty.
        {U"a:b:#f",
         true,
         {"Scheme a", "SchemeSeparator :", "Host b", "PortSeparator :", "Port ", "Fragment #f"}},
        {U"a:/x", true, {"Host a", "Path /x"}},
        {U"x@h:1/p",
         true,
         {"User x", "UserInfoSeparator @", "Host h", "PortSeparator :", "Port 1", "Path /p"}},
        // What was reported before the refused unit stays with the sink.
        {U"http://h:1:2/", false, {"Scheme http", "SchemeSeparator ://"}},
        {U"http://u@h@", false, {"Scheme http", "SchemeSeparator ://", "User u",
                                 "UserInfoSeparator @"}},
        // Nor is a second user information after a bracketed host.
        {U"z:r@[F]:@R", false, {"User z", "UserInfoSeparator :", "Password r",
                                "UserInfoSeparator @"}},
        {U"http://u@[::1]:8@h", false, {"Scheme http", "SchemeSeparator ://", "User u",
                                        "UserInfoSeparator @"}},
        {U"1x://h/p", false, {}},
        {U"", false, {}},
    };
    for (const SplitCase& c : cases)
        ExpectSplit32(c);
}

// A scheme counts here when it is a beginning of the word: "n" matches "news", "newsx" does not.
// After the news call the rest is one path, after the mailto call one query, where the same text
// would otherwise be read as a host.
TEST(SplitUrl32, NewsAndMailtoByPrefixAreToldBeforeTheScheme)
{
    const SplitCase cases[] = {
        {U"n:abc", true, {"news", "Scheme n", "SchemeSeparator :", "Path abc"}},
        {U"news:Comp.Lang", true, {"news", "Scheme news", "SchemeSeparator :", "Path Comp.Lang"}},
        {U"mailt:x", true, {"mailto", "Scheme mailt", "SchemeSeparator :", "Query x"}},
        {U"mailto:a b", true, {"mailto", "Scheme mailto", "SchemeSeparator :", "Query a b"}},
        // Compared with case.
        {U"NEWS:abc", true, {"Scheme NEWS", "SchemeSeparator :", "Host abc"}},
        {U"newsx:abc", true, {"Scheme newsx", "SchemeSeparator :", "Host abc"}},
    };
    for (const SplitCase& c : cases)
        ExpectSplit32(c);
}

TEST(SplitUrl32, ALenientSchemeIsNotChecked)
{
    // The two accepted calls pass different bits, 0x1000 and 1, and both lift the check of the
    // first character; 0 keeps it.
    ExpectSplit32({U"1x://h/p", true, {"Scheme 1x", "SchemeSeparator ://", "Host h", "Path /p"}},
                  0x1000);
    ExpectSplit32({U"+x://h", true, {"Scheme +x", "SchemeSeparator ://", "Host h"}}, 1);
    ExpectSplit32({U"+x://h", false, {}}, 0);
}

TEST(SplitUrl8, BackslashesAreSlashesAndSlashRunsAreSkipped)
{
    struct Case {
        std::string url;
        Events events;
    };
    // The separator is expected as "://" even where the URL has ":\\", so its text need not be a
    // piece of the input. The path keeps its own "\".
    const Case cases[] = {
        {"http:///x", {"Scheme http", "SchemeSeparator ://", "Host x"}},
        {"http:\\\\h\\p", {"Scheme http", "SchemeSeparator ://", "Host h", "Path \\p"}},
        {"\xC3\xBC:1", {"Host <C3><BC>", "PortSeparator :", "Port 1"}},
    };
    const UrlNorm::UrlSplitOptions options{1, 1};
    for (const Case& c : cases) {
        RecordingSink<char> sink;
        EXPECT_TRUE(UrlNorm::SplitUrl(sink, options, c.url.data(),
                                      static_cast<std::uint32_t>(c.url.size()), 0))
            << c.url;
        EXPECT_EQ(sink.events, c.events) << c.url;
    }
    RecordingSink<char> sink;
    // A null text is refused despite its length of 5. The unit type is spelled out because nullptr
    // gives nothing to deduce it from.
    EXPECT_FALSE(UrlNorm::SplitUrl<char>(sink, options, nullptr, 5, 0));
}

}  // namespace
