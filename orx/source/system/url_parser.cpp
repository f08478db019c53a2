/*
 * Splits a UTF-16 URL text into scheme, user, password, host, port, path, query and fragment.
 * ParseUrl decides from the first delimiters whether the text opens with a scheme or an authority;
 * ParseAuthority cuts the authority off at the first '/', '?' or '#', and what follows goes to
 * ParsePathQueryFragment. The results are ranges into the caller's text, so that text must outlive
 * them. Parts the text lacks are mostly left untouched, so the result should come in freshly
 * constructed. Malformed text raises UrlSyntaxError, possibly after some parts were set.
 */
#include "orx/url_parser.h"

#include <algorithm>

#include "url_syntax_messages.h"

namespace orx::network {
namespace {

// The messages are matched by callers and tests as they stand.
constexpr const char* kNoAuthorityOrPath =
    "No authority information or path present after URL scheme";
using messages::kPasswordWithoutUser;
constexpr const char* kUnclosedIpv6 =
    "Host name is specified the IPv6 address, which is not closed by ']'";
constexpr const char* kColonWithoutPort =
    "If URL without scheme contains a colon after host it must contain a port after colon";
using messages::kPortWithoutHost;
constexpr const char* kUserWithoutHost =
    "URL string con not contain user information without a host name or address";

constexpr char16_t kMailto[] = u"mailto:";
// Counts the colon, which the scheme range later leaves out.
constexpr std::uint32_t kMailtoLength = 7;

bool IsDelimiter(char16_t unit)
{
    return unit == u':' || unit == u'?' || unit == u'/' || unit == u'@' || unit == u'#';
}

bool EndsAuthority(char16_t unit) { return unit == u'/' || unit == u'?' || unit == u'#'; }

bool IsAsciiLetter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Each letter of "mailto:" matches itself or its code minus 32.
bool StartsWithMailto(const char16_t* begin, const char16_t* end)
{
    if (end - begin < static_cast<std::ptrdiff_t>(kMailtoLength))
        return false;
    for (std::uint32_t i = 0; i < kMailtoLength; ++i) {
        if (begin[i] != kMailto[i] && begin[i] != kMailto[i] - 32)
            return false;
    }
    return true;
}

// A letter, then letters, digits, '+', '-' and '.'.
bool IsScheme(const char16_t* begin, const char16_t* end)
{
    if (begin == end || !IsAsciiLetter(*begin))
        return false;
    return std::all_of(begin + 1, end, [](char16_t unit) {
        return IsAsciiLetter(unit) || IsAsciiDigit(unit) || unit == u'+' || unit == u'-' ||
               unit == u'.';
    });
}

// Every '@' closes user information: what stands before it (from `start` on) is the user, up to
// a first ':' that starts the password. Returns where the host begins.
const char16_t* ParseUserInformation(const char16_t* start, const char16_t* end,
                                     UrlComponents& out)
{
    // Each round overwrites the one before, so the last piece wins: "a:b@c@h" first gives user "a"
    // with password "b", then user "c" with the password cleared, and the host starts at "h".
    for (const char16_t* at = std::find(start, end, u'@'); at != end;
         at = std::find(start, end, u'@')) {
        const char16_t* colon = std::find(start, at, u':');
        out.user = {start, colon};
        out.user_empty = out.user.empty();
        if (colon != at) {
            out.password = {colon + 1, at};
            out.password_empty = out.password.empty();
        } else {
            out.password = {};
            out.password_empty = 0;
        }
        // Checked in every round, so ":p@c@h" fails although "c" would follow. With both parts
        // empty, as in ":@h", only the two empty flags are set.
        if (out.user.empty() && !out.password.empty())
            throw UrlSyntaxError(kPasswordWithoutUser);
        start = at + 1;
    }
    return start;
}

void ParseHostAndPort(const char16_t* start, const char16_t* end, bool has_scheme,
                      UrlComponents& out)
{
    if (start == end)
        return;
    const char16_t* after_host;
    if (*start == u'[') {
        const char16_t* close = std::find(start + 1, end, u']');
        if (close == end)
            throw UrlSyntaxError(kUnclosedIpv6);
        // The brackets are left out: "[::1]:80" gives host "::1" and port "80". Searching for ']'
        // first keeps the colons of the address from being taken for the port's.
        out.host = {start + 1, close};
        after_host = close + 1;
        // Only a ':' right after the ']' starts a port; anything else there is ignored.
        if (after_host != end && *after_host != u':')
            after_host = end;
    } else {
        after_host = std::find(start, end, u':');
        out.host = {start, after_host};
    }
    if (after_host != end) {
        const UrlRange port{after_host + 1, end};
        if (port.empty() && !has_scheme)
            throw UrlSyntaxError(kColonWithoutPort);
        if (!port.empty())
            out.port = port;
    }
    if (out.host.empty() && !out.port.empty())
        throw UrlSyntaxError(kPortWithoutHost);
}

void ParseRest(const UrlRange& rest, UrlComponents& out)
{
    if (!rest.empty())
        ParsePathQueryFragment(rest.begin, rest.end, out);
}

void ParseFromAuthority(const char16_t* begin, const char16_t* end, UrlComponents& out)
{
    UrlRange rest;
    ParseAuthority(begin, end, !out.scheme.empty(), out, rest);
    ParseRest(rest, out);
}

}  // namespace

void ParseAuthority(const char16_t* begin, const char16_t* end, bool has_scheme,
                    UrlComponents& out, UrlRange& rest)
{
    rest = {};
    if (begin == end)
        return;
    const char16_t* authority_end = std::find_if(begin, end, EndsAuthority);
    rest = {authority_end, end};
    // A '/' is dropped, so "h/a?b" leaves "a?b" and the path has no leading slash. A '?' or '#'
    // stays, because ParsePathQueryFragment needs it to tell the parts apart.
    if (authority_end != end && *authority_end == u'/')
        ++rest.begin;
    // Text such as "/a" has no authority; `rest` is already set, so its path "a" is still parsed.
    if (authority_end == begin)
        return;
    const char16_t* host_start = ParseUserInformation(begin, authority_end, out);
    ParseHostAndPort(host_start, authority_end, has_scheme, out);
    if (out.host.empty() && !out.user.empty())
        throw UrlSyntaxError(kUserWithoutHost);
}

void ParsePathQueryFragment(const char16_t* begin, const char16_t* end, UrlComponents& out)
{
    const char16_t* question = std::find(begin, end, u'?');
    const char16_t* hash = std::find(begin, end, u'#');
    out.path = {begin, std::min(question, hash)};
    // A missing '?' or '#' is found at `end`, which makes the comparisons work without extra
    // cases. In "p#f?x" the '?' comes after the '#', so there is no query and the fragment is
    // "f?x".
    if (question < hash) {
        out.query = {question + 1, hash};
        out.query_empty = out.query.empty();
    }
    if (hash != end) {
        out.fragment = {hash + 1, end};
        out.fragment_empty = out.fragment.empty();
    }
}

// Gives the whole user information, including pieces that ParseUserInformation overwrote: for
// "a:b@c@h" the result is "a:b@c". `parts` must come from ParseUrl on this same text, since its
// pointers are compared with `end`.
UrlRange UserInformation(const char16_t* begin, const char16_t* end, const UrlComponents& parts)
{
    // Only an authority holds user information, and ParseUrl reads one from the text's start
    // or after the "://" of a scheme.
    if (!parts.user.begin)
        return {};
    // Tests the pointer rather than emptiness: "://u@h" has an empty scheme, yet its "://" must
    // still be skipped.
    const char16_t* const authority = parts.scheme.begin ? parts.scheme.end + 3 : begin;
    // The last piece of user information holds no "@": the first one after it ends it.
    return {authority, std::find(parts.user.begin, end, u'@')};
}

void ParseUrl(const char16_t* begin, const char16_t* end, UrlComponents& out)
{
    // Tested first because an address holds an '@': "mailto:a@b" would otherwise be read as user
    // "mailto" with password "a".
    if (StartsWithMailto(begin, end)) {
        out.scheme = {begin, begin + kMailtoLength - 1};
        ParseRest({begin + kMailtoLength, end}, out);
        return;
    }
    if (begin == end)
        throw UrlSyntaxError(kNoAuthorityOrPath);

    const char16_t* first = std::find_if(begin, end, IsDelimiter);
    if (first == end || *first != u':')
        return ParseFromAuthority(begin, end, out);

    if (end - first >= 3 && first[1] == u'/' && first[2] == u'/') {
        out.scheme = {begin, first};
        if (first + 3 == end)
            throw UrlSyntaxError(kNoAuthorityOrPath);
        return ParseFromAuthority(first + 3, end, out);
    }

    // A colon without "//": a port, a password, or the end of a scheme without authority.
    const char16_t* next = std::find_if(first + 1, end, IsDelimiter);
    // In "host:80/x" only digits stand before the '/', so 80 is a port, while "tel:abc" becomes
    // scheme "tel" with path "abc". An empty run counts as digits too, so "host:" reaches the
    // authority parser, which reports the missing port.
    const bool starts_port = (next == end || *next == u'/') &&
                             std::all_of(first + 1, next, IsAsciiDigit);
    // "u:p@h" is a user with a password. "1a:b" cannot start with a scheme, because of the digit,
    // and is read as host "1a" with port "b".
    if (starts_port || (next != end && *next == u'@') || !IsScheme(begin, first))
        return ParseFromAuthority(begin, end, out);
    out.scheme = {begin, first};
    ParseRest({first + 1, end}, out);
}

}  // namespace orx::network
