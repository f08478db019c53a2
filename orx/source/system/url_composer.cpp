/*
 * Joins the parts of a URL into one string and throws UrlSyntaxError for parts that contradict
 * each other. ComposeUrl writes the scheme, leaves user, host and port to ComposeAuthority, then
 * adds path, query and fragment. The "_empty" flags tell a part that is present but empty from an
 * absent one, so a flag set beside a non-empty part is an error. Parts are copied as they are,
 * with no escaping.
 */
#include "orx/url_composer.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "url_syntax_messages.h"

namespace orx::network {
namespace {

constexpr const char* kQueryFlagWithQuery =
    "URL query information is not consistent, empty query flag is set with non-empty query";
constexpr const char* kFragmentFlagWithFragment =
    "URL fragment information is not consistent, empty fragment flag is set with non-empty "
    "fragment";
using messages::kPasswordWithoutUser;
using messages::kPortWithoutHost;
constexpr const char* kUserInfoWithoutHost =
    "URL string can not contain user information without host information";
constexpr const char* kNothingAfterScheme =
    "URL scheme must be followed by authority or path, witch are both absent";
constexpr const char* kLoginFlagWithLogin =
    "URL login information is not consistent, empty login flag is set with non-empty login";
constexpr const char* kPasswordFlagWithPassword =
    "URL password information is not consistent, empty password flag is set with non-empty "
    "password";

void Append(string_t& text, const UrlRange& part)
{
    text.append(part.begin, part.size());
}

void Append(string_t& text, char16_t unit)
{
    text.push_back(unit);
}

template <std::size_t N>
void Append(string_t& text, const char16_t (&literal)[N])
{
    // N counts the literal's terminating zero, which must not get into the text.
    text.append(literal, N - 1);
}

// The scheme equals a lower-case ASCII literal, each unit as it is or as its capital.
bool SchemeIs(const UrlRange& scheme, std::u16string_view literal)
{
    if (scheme.size() != literal.size())
        return false;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char16_t unit = scheme.begin[i];
        const char16_t lower = literal[i];
        // Only letters have a capital form to accept: "FILE" and "File" both match u"file". No
        // locale is involved.
        const bool letter = lower >= u'a' && lower <= u'z';
        if (unit != lower && !(letter && unit == lower - (u'a' - u'A')))
            return false;
    }
    return true;
}

// Whether anything follows the authority.
bool HasTail(const UrlComponents& url)
{
    // An early return can skip a flag check further down. ComposeUrl still makes it, because with
    // a tail it calls AppendOptionalPart for both query and fragment.
    if (!url.path.empty())
        return true;
    if (!url.query.empty()) {
        if (url.query_empty)
            throw UrlSyntaxError(kQueryFlagWithQuery);
        return true;
    }
    if (url.query_empty)
        return true;
    if (!url.fragment.empty()) {
        if (url.fragment_empty)
            throw UrlSyntaxError(kFragmentFlagWithFragment);
        return true;
    }
    return url.fragment_empty != 0;
}

// "?" and the query, or "#" and the fragment; the separator alone for a present empty part.
void AppendOptionalPart(string_t& text, char16_t separator, const UrlRange& part, bool flag,
                        const char* inconsistency)
{
    // Query "a=1" gives "?a=1", an empty one with its flag set gives "?", and one without the flag
    // adds nothing.
    if (!part.empty()) {
        if (flag)
            throw UrlSyntaxError(inconsistency);
        Append(text, separator);
        Append(text, part);
    } else if (flag) {
        Append(text, separator);
    }
}

}  // namespace

// Appends straight to the caller's text, so an exception can leave part of the authority in it.
void ComposeAuthority(const UrlComponents& url, string_t& text)
{
    if (!url.user.empty()) {
        if (url.user_empty)
            throw UrlSyntaxError(kLoginFlagWithLogin);
        Append(text, url.user);
        if (!url.password.empty()) {
            if (url.password_empty)
                throw UrlSyntaxError(kPasswordFlagWithPassword);
            Append(text, u':');
            Append(text, url.password);
        } else if (url.password_empty) {
            // User "u" with a present but empty password gives "u:@".
            Append(text, u':');
        }
        Append(text, u'@');
    } else if (url.user_empty) {
        Append(text, u'@');
    }
    // A colon in the host would read as the start of the port, so "::1" becomes "[::1]". The host
    // must come without brackets, or they would be doubled.
    if (std::find(url.host.begin, url.host.end, u':') != url.host.end) {
        Append(text, u'[');
        Append(text, url.host);
        Append(text, u']');
    } else {
        Append(text, url.host);
    }
    if (!url.port.empty()) {
        Append(text, u':');
        Append(text, url.port);
    }
}

void ComposeUrl(const UrlComponents& url, string_t& out)
{
    // Built apart from out and moved there last, so an exception leaves out unchanged, and the
    // parts may even point into its old text.
    string_t text(out.allocator());
    if (!url.scheme.empty()) {
        Append(text, url.scheme);
        Append(text, u':');
    }
    const bool tail = HasTail(url);
    // ComposeAuthority looks at the password only when there is a user and would silently drop
    // this one.
    if (url.user.empty() && !url.password.empty())
        throw UrlSyntaxError(kPasswordWithoutUser);
    if (url.host.empty()) {
        if (!url.port.empty())
            throw UrlSyntaxError(kPortWithoutHost);
        if (!url.user.empty())
            throw UrlSyntaxError(kUserInfoWithoutHost);
        if (!tail)
            throw UrlSyntaxError(kNothingAfterScheme);
        if (SchemeIs(url.scheme, u"file"))
            Append(text, u"//");
    } else {
        // Without a scheme the text starts with the authority itself, as in "host/a".
        if (!url.scheme.empty())
            Append(text, u"//");
        ComposeAuthority(url, text);
    }
    if (tail) {
        // The slash is added here even when the path is empty, so host "h" with query "q" gives
        // "h/?q". The path is therefore passed without its leading slash. After "mailto:" the path
        // follows directly.
        if (!SchemeIs(url.scheme, u"mailto"))
            Append(text, u'/');
        Append(text, url.path);
        AppendOptionalPart(text, u'?', url.query, url.query_empty, kQueryFlagWithQuery);
        AppendOptionalPart(text, u'#', url.fragment, url.fragment_empty, kFragmentFlagWithFragment);
    }
    out = std::move(text);
}

}  // namespace orx::network
