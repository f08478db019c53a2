#include "orx/url_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orx::network::UrlComponents;
using orx::network::UrlRange;

// A part as text; "-" when it is absent (an empty part present in the text prints as "").
std::string PartText(const UrlRange& range, const std::u16string& text)
{
    if (!range.begin && !range.end)
        return "-";
    EXPECT_GE(range.begin, text.data());
    EXPECT_LE(range.end, text.data() + text.size());
    std::string out;
    for (const char16_t* unit = range.begin; unit != range.end; ++unit)
        out.push_back(static_cast<char>(*unit));
    return out;
}

// Every part in record order, then the four flags: "scheme|user|password|host|port|path|query|
// fragment|flags".
std::string Parsed(const std::u16string& text)
{
    UrlComponents parts;
    orx::network::ParseUrl(text.data(), text.data() + text.size(), parts);
    std::string out;
    for (const UrlRange* range : {&parts.scheme, &parts.user, &parts.password, &parts.host,
                                  &parts.port, &parts.path, &parts.query, &parts.fragment})
        out += PartText(*range, text) + "|";
    for (std::uint8_t flag :
         {parts.user_empty, parts.password_empty, parts.query_empty, parts.fragment_empty})
        out += flag ? "1" : "0";
    return out;
}

// The message of the syntax error, or "" when the text parsed.
std::string ErrorOf(const std::u16string& text)
{
    try {
        Parsed(text);
    } catch (const orx::network::UrlSyntaxError& error) {
        return error.what();
    }
    return "";
}

TEST(ParseUrl, SplitsEveryPartIntoRangesOfTheText)
{
    struct Case {
        std::u16string text;
        const char* parts;
    };
    const Case cases[] = {
        {u"http://host/a/b?x#y", "http|-|-|host|-|a/b|x|y|0000"},
        // A '?' after the '#' belongs to the fragment.
        {u"http://host/a#b?c", "http|-|-|host|-|a|-|b?c|0000"},
        {u"https://user:pass@host:8443/p", "https|user|pass|host|8443|p|-|-|0000"},
        {u"http://u:p:q@host", "http|u|p:q|host|-|-|-|-|0000"},
        // A later '@' replaces the user information.
        {u"http://a:b@c@host", "http|c|-|host|-|-|-|-|0000"},
        {u"http://@host", "http||-|host|-|-|-|-|1000"},
        {u"http://u:@host", "http|u||host|-|-|-|-|0100"},
        {u"http://host/?#", "http|-|-|host|-||||0011"},
        {u"http://host?q", "http|-|-|host|-||q|-|0000"},
        {u"http://host#f", "http|-|-|host|-||-|f|0000"},
        {u"http://host/", "http|-|-|host|-|-|-|-|0000"},
        {u"http://host//x", "http|-|-|host|-|/x|-|-|0000"},
        {u"http:///path", "http|-|-|-|-|path|-|-|0000"},
        {u"http://[::1]:8443/", "http|-|-|::1|8443|-|-|-|0000"},
        // Only a ':' right after the ']' starts a port.
        {u"http://[::1]x:80/a", "http|-|-|::1|-|a|-|-|0000"},
        {u"http://[fe80::1]", "http|-|-|fe80::1|-|-|-|-|0000"},
        // With a scheme a ':' may stand without a port.
        {u"http://host:", "http|-|-|host|-|-|-|-|0000"},
        {u"http://host:99999", "http|-|-|host|99999|-|-|-|0000"},
        {u"http://host:abc", "http|-|-|host|abc|-|-|-|0000"},
        // Without a scheme the text is an authority and a path.
        {u"host", "-|-|-|host|-|-|-|-|0000"},
        {u"host:8080/x", "-|-|-|host|8080|x|-|-|0000"},
        {u"host:8080", "-|-|-|host|8080|-|-|-|0000"},
        {u"user:secret@host", "-|user|secret|host|-|-|-|-|0000"},
        {u"host/path?q", "-|-|-|host|-|path|q|-|0000"},
        {u"/path", "-|-|-|-|-|path|-|-|0000"},
        {u"?q", "-|-|-|-|-||q|-|0000"},
        {u"#f", "-|-|-|-|-||-|f|0000"},
        // A scheme without an authority: the rest is path, query and fragment.
        {u"urn:isbn:123", "urn|-|-|-|-|isbn:123|-|-|0000"},
        {u"news:comp.lang?x", "news|-|-|-|-|comp.lang|x|-|0000"},
        // Not a scheme (it starts with a digit): read as host and port text.
        {u"1ab:cd", "-|-|-|1ab|cd|-|-|-|0000"},
        {u"mailto:someone@example.org", "mailto|-|-|-|-|someone@example.org|-|-|0000"},
        {u"MAILTO:x", "MAILTO|-|-|-|-|x|-|-|0000"},
        {u"mailto:", "mailto|-|-|-|-|-|-|-|0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parsed(c.text), c.parts) << std::string(c.text.begin(), c.text.end());
}

TEST(ParseUrl, RefusesWhatItCannotSplitWithItsOwnMessages)
{
    struct Case {
        std::u16string text;
        const char* message;
    };
    const Case cases[] = {
        {u"", "No authority information or path present after URL scheme"},
        {u"http://", "No authority information or path present after URL scheme"},
        {u"http://:secret@host", "URL string can not contain password without a user name"},
        {u"http://[::1", "Host name is specified the IPv6 address, which is not closed by ']'"},
        {u"http://[::1/x]", "Host name is specified the IPv6 address, which is not closed by ']'"},
        {u"host:",
         "If URL without scheme contains a colon after host it must contain a port after colon"},
        {u"[::1]:",
         "If URL without scheme contains a colon after host it must contain a port after colon"},
        {u"http://:80", "URL string can not contain port without a host name or address"},
        {u":80", "URL string can not contain port without a host name or address"},
        {u"http://user@",
         "URL string con not contain user information without a host name or address"},
        {u"http://user@/path",
         "URL string con not contain user information without a host name or address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.text), c.message) << std::string(c.text.begin(), c.text.end());
}

TEST(UserInformation, RunsFromTheAuthorityToTheLastAtBeforeTheHost)
{
    struct Case {
        std::u16string text;
        // The user information, then the user of the record.
        const char* information;
        const char* user;
    };
    const Case cases[] = {
        {u"http://u:secret@x@127.0.0.1/", "u:secret@x", "x"},
        {u"HTTP://a@b:c@d:pw@[::1]:8/p@q", "a@b:c@d:pw", "d"},
        {u"http://u:pw@h/", "u:pw", "u"},
        {u"http://@h/", "", ""},
        {u"http://u:secret@@/", "u:secret@", ""},
        // Without a scheme the authority starts the text.
        {u"u:secret@x@h:80/p", "u:secret@x", "x"},
        {u"://u@h", "u", "u"},
        // An "@" after the authority is no user information.
        {u"http://h/p@q?r@s#t@u", "-", "-"},
        {u"mailto:someone@h", "-", "-"},
        {u"x:y/a@b", "-", "-"},
    };
    for (const Case& c : cases) {
        UrlComponents parts;
        const char16_t* const end = c.text.data() + c.text.size();
        orx::network::ParseUrl(c.text.data(), end, parts);
        EXPECT_EQ(PartText(orx::network::UserInformation(c.text.data(), end, parts), c.text),
                  c.information)
            << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(PartText(parts.user, c.text), c.user)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(ParseUrl, TheErrorIsALogicError)
{
    const std::u16string text = u"http://";
    UrlComponents parts;
    EXPECT_THROW(orx::network::ParseUrl(text.data(), text.data() + text.size(), parts),
                 std::logic_error);
}

}  // namespace
