#include "um/parsed_url.h"

#include "um/parsed_ip.h"

namespace um {
namespace {

// Character classes of the C locale, whatever locale the host program set.
bool IsSchemeLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeCharacter(char c)
{
    return IsSchemeLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-';
}

template <class Iterator, class Stop>
Iterator SkipUntil(Iterator at, Iterator end, Stop stop)
{
    while (at != end && !stop(*at))
        ++at;
    return at;
}

bool EndsAuthorityPart(char c)
{
    return c == '/' || c == '?' || c == '#';
}

}  // namespace

template <class Iterator>
ParsedURL<Iterator>::ParsedURL(Iterator begin, Iterator end)
    : scheme{end, end},
      authority{end, end},
      userInfo{end, end},
      host{end, end},
      port{end, end},
      rest{end, end}
{
    const Iterator authority_begin = ParseSchemePart(begin, end);
    const Iterator rest_begin = ParseAuthority(authority_begin, end);
    authority = {authority_begin, rest_begin};
    rest = {rest_begin, end};
    TestHostIsIP();
}

// Returns where the authority starts: after the scheme part, or at the begin when it failed.
template <class Iterator>
Iterator ParsedURL<Iterator>::ParseSchemePart(Iterator begin, Iterator end)
{
    Iterator at = begin;
    if (at != end && IsSchemeLetter(*at)) {
        for (++at; at != end && IsSchemeCharacter(*at); ++at) {
            // The bit is set before a ':' is known to follow, so "a-b.example" has SchemeSign
            // without Scheme.
            if (*at == '+' || *at == '-')
                properties |= Property::SchemeSign;
        }
        scheme = {begin, at};
    }
    // "a.example:80" stops at the '.', so the authority is read from the begin and 80 becomes the
    // port. In "host:80" the ':' follows the letters directly, so "host" is the scheme and "80"
    // the host.
    if (at == end || *at != ':')
        return begin;
    properties |= Property::Scheme;
    for (++at; at != end && *at == '/'; ++at)
        ++slashCount;
    return at;
}

// Returns where the rest starts.
template <class Iterator>
Iterator ParsedURL<Iterator>::ParseAuthority(Iterator begin, Iterator end)
{
    Iterator at = begin;
    const Iterator user_info_end =
        SkipUntil(at, end, [](char c) { return EndsAuthorityPart(c) || c == '@'; });
    userInfo = {at, user_info_end};
    // Without an '@' the position does not move, and the host is read from the same text as the
    // user info.
    if (user_info_end != end && *user_info_end == '@') {
        properties |= Property::UserInfo;
        at = user_info_end + 1;
    }

    // A bracketed host runs to the first ']' whatever stands between; without a ']' the
    // host is read afresh as a plain one.
    const Iterator closing =
        at != end && *at == '[' ? SkipUntil(at + 1, end, [](char c) { return c == ']'; }) : end;
    const Iterator host_end =
        closing != end ? closing + 1
                       : SkipUntil(at, end, [](char c) { return EndsAuthorityPart(c) || c == ':'; });
    host = {at, host_end};
    at = host_end;

    // After a bracketed host anything but ':' ends the authority: "[::1]x/p" leaves "x/p" as the
    // rest.
    if (at != end && *at == ':') {
        properties |= Property::Port;
        const Iterator port_begin = ++at;
        at = SkipUntil(at, end, EndsAuthorityPart);
        port = {port_begin, at};
        // An empty port, as in "h:/", sets Port but not PortNotNumeric.
        for (Iterator c = port_begin; c != at; ++c) {
            if (*c < '0' || *c > '9')
                properties |= Property::PortNotNumeric;
        }
    }
    return at;
}

template <class Iterator>
void ParsedURL<Iterator>::TestHostIsIP()
{
    const ParsedIP<Iterator> ip(host.begin, host.end);
    if (!ip.IsAddress())
        return;
    properties |= Property::HostIsIP;
    // "127.1" is an address in two decimal parts, so it gets both HostIsIP and UnusualIP.
    if (ip.exotic || ip.partCount != ParsedIP<Iterator>::kKeptParts)
        properties |= Property::UnusualIP;
}

// The member templates are defined in this source alone, so a further iterator type needs its own
// instantiation here.
template class ParsedURL<TextIterator>;

}  // namespace um
