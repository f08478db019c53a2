#include "proxy_url.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/basic_string.h"

namespace {

TEST(UrlForTrace, ShowsTheUrlWithoutItsUserInformationAndQuery)
{
    struct Case {
        std::u16string url;
        const char* shown;
    };
    const Case cases[] = {
        {u"http://h.test/p", "http://h.test/p"},
        {u"http://u:secret@h.test:81/p?token=t#f", "http://h.test:81/p#f"},
        // Every "@" of the authority closes user information; all of it goes.
        {u"http://u:secret@x@127.0.0.1/", "http://127.0.0.1/"},
        {u"HTTP://a@b:secret@c@[::1]:8/", "HTTP://[::1]:8/"},
        {u"http://u:secret@@/", "http:///"},
        {u"http://@h/", "http://h/"},
        // Without a scheme the authority starts the text, also behind the prefix.
        {u"u:secret@x@h.test:80/x", "h.test:80/x"},
        {u"URL:u:secret@h.test", "URL:h.test"},
        {u"url:https://u:secret@x@h.test/?q", "url:https://h.test/"},
        // An "@" after the authority is no user information.
        {u"http://h.test/a@b#c@d", "http://h.test/a@b#c@d"},
        {u"mailto:someone@h.test?subject=s", "mailto:someone@h.test"},
        // A text that does not parse shows nothing but its prefix.
        {u"url:http://u:secret@[::1/", "url:<hidden>"},
        {u"http://:secret@h/", "<hidden>"},
    };
    for (const Case& c : cases) {
        const orx::string_t url(c.url.data(), static_cast<std::uint32_t>(c.url.size()));
        EXPECT_EQ(std::string(netloom::UrlForTrace(url).view()), c.shown)
            << std::string(c.url.begin(), c.url.end());
    }
}

}  // namespace
