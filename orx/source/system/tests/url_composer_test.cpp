#include "orx/url_composer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orx::network::UrlComponents;
using orx::network::UrlRange;

// A record built from texts; "-" leaves a part absent, "" makes it present and empty.
struct Record {
    const char16_t* scheme = u"-";
    const char16_t* user = u"-";
    const char16_t* password = u"-";
    const char16_t* host = u"-";
    const char16_t* port = u"-";
    const char16_t* path = u"-";
    const char16_t* query = u"-";
    const char16_t* fragment = u"-";
    // user, password, query, fragment
    const char* flags = "0000";
};

UrlRange Range(const char16_t* text)
{
    if (std::u16string_view(text) == u"-")
        return {};
    return {text, text + std::char_traits<char16_t>::length(text)};
}

UrlComponents Components(const Record& record)
{
    UrlComponents url;
    url.scheme = Range(record.scheme);
    url.user = Range(record.user);
    url.password = Range(record.password);
    url.host = Range(record.host);
    url.port = Range(record.port);
    url.path = Range(record.path);
    url.query = Range(record.query);
    url.fragment = Range(record.fragment);
    url.user_empty = record.flags[0] == '1';
    url.password_empty = record.flags[1] == '1';
    url.query_empty = record.flags[2] == '1';
    url.fragment_empty = record.flags[3] == '1';
    return url;
}

std::u16string Composed(const Record& record)
{
    orx::string_t out;
    orx::network::ComposeUrl(Components(record), out);
    return std::u16string(out.view());
}

TEST(ComposeUrl, PlacesTheSeparatorsOfEachPart)
{
    struct Case {
        Record record;
        std::u16string url;
    };
    const Case cases[] = {
        {{u"http", u"-", u"-", u"a"}, u"http://a"},
        {{u"http", u"-", u"-", u"::1"}, u"http://[::1]"},
        {{u"-", u"-", u"-", u"::1"}, u"[::1]"},
        {{u"file", u"-", u"-", u"-", u"-", u"x"}, u"file:///x"},
        {{u"FiLE", u"-", u"-", u"", u"-", u"x"}, u"FiLE:///x"},
        {{u"mailto", u"-", u"-", u"-", u"-", u"p"}, u"mailto:p"},
        {{u"MAILTO", u"-", u"-", u"-", u"-", u"p"}, u"MAILTO:p"},
        {{u"news", u"-", u"-", u"-", u"-", u"g.h"}, u"news:/g.h"},
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"q=1"}, u"http://h/?q=1"},
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"-", u"-", "0010"}, u"http://h/?"},
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"-", u"-", "0001"}, u"http://h/#"},
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"-", u"f"}, u"http://h/#f"},
        {{u"http", u"u", u"p", u"h", u"81", u"a/b", u"x", u"y"}, u"http://u:p@h:81/a/b?x#y"},
        {{u"http", u"u", u"-", u"h", u"-", u"-", u"-", u"-", "0100"}, u"http://u:@h"},
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"-", u"-", "1000"}, u"http://@h"},
        // With the empty-login flag the password part is not looked at.
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"-", u"-", "1100"}, u"http://@h"},
        {{u"-", u"-", u"-", u"-", u"-", u"x"}, u"/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Composed(c.record), c.url) << std::string(c.url.begin(), c.url.end());
}

TEST(ComposeUrl, RecomposesWhatTheParserSplit)
{
    for (std::u16string text : {u"http://u:p@host:8080/a/b?x=1#frag",
                                u"https://[2001:db8::1]:443/x", u"ftp://@h/?#",
                                u"file:///etc/hosts"}) {
        UrlComponents url;
        orx::network::ParseUrl(text.data(), text.data() + text.size(), url);
        orx::string_t out;
        orx::network::ComposeUrl(url, out);
        EXPECT_EQ(std::u16string(out.view()), text) << std::string(text.begin(), text.end());
    }
}

TEST(ComposeUrl, RefusesInconsistentRecordsInTheCheckingOrderAndKeepsTheOutput)
{
    struct Case {
        Record record;
        const char* message;
    };
    const Case cases[] = {
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"q", u"-", "0010"},
         "URL query information is not consistent, empty query flag is set with non-empty query"},
        {{u"http", u"-", u"-", u"h", u"-", u"-", u"-", u"f", "0001"},
         "URL fragment information is not consistent, empty fragment flag is set with non-empty "
         "fragment"},
        // A path makes the fragment check of the tail decision unnecessary; the fragment step
        // then finds the inconsistency.
        {{u"http", u"-", u"-", u"h", u"-", u"p", u"-", u"f", "0001"},
         "URL fragment information is not consistent, empty fragment flag is set with non-empty "
         "fragment"},
        // The empty-login flag does not excuse a password; checked before the authority.
        {{u"http", u"-", u"pw", u"h", u"-", u"-", u"-", u"-", "1000"},
         "URL string can not contain password without a user name"},
        {{u"http", u"-", u"-", u"-", u"80", u"x"},
         "URL string can not contain port without a host name or address"},
        {{u"http", u"u", u"-", u"-", u"-", u"x"},
         "URL string can not contain user information without host information"},
        {{u"http"}, "URL scheme must be followed by authority or path, witch are both absent"},
        {{u"http", u"u", u"-", u"h", u"-", u"-", u"-", u"-", "1000"},
         "URL login information is not consistent, empty login flag is set with non-empty login"},
        {{u"http", u"u", u"p", u"h", u"-", u"-", u"-", u"-", "0100"},
         "URL password information is not consistent, empty password flag is set with non-empty "
         "password"},
        // Several faults: the first in checking order is reported.
        {{u"http", u"-", u"pw", u"-", u"80", u"-", u"q", u"-", "0010"},
         "URL query information is not consistent, empty query flag is set with non-empty query"},
        {{u"http", u"-", u"pw", u"-", u"80"},
         "URL string can not contain password without a user name"},
    };
    for (const Case& c : cases) {
        orx::string_t out(u"kept");
        try {
            orx::network::ComposeUrl(Components(c.record), out);
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const orx::network::UrlSyntaxError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(std::u16string(out.view()), u"kept");
    }
}

TEST(ComposeAuthority, AppendsToTheTextUnderConstruction)
{
    orx::string_t text(u"x:");
    orx::network::ComposeAuthority(Components({u"-", u"u", u"-", u"h", u"8"}), text);
    EXPECT_EQ(std::u16string(text.view()), u"x:u@h:8");
}

}  // namespace
