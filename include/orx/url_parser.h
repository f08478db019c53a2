// The framework's URL parser: splits a UTF-16 URL text into its parts without copying them. Each
// part is a range of the parsed text, so the text must outlive the record.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace orx::network {

// [begin, end) of the parsed text; both null when the part is absent. A part that is present
// but empty has begin == end, both inside the text.
struct UrlRange {
    const char16_t* begin = nullptr;
    const char16_t* end = nullptr;

    bool empty() const noexcept { return begin == end; }
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(end - begin); }
};

struct UrlComponents {
    // Without its ':'.
    UrlRange scheme;
    UrlRange user;
    UrlRange password;
    // An IPv6 literal without its square brackets.
    UrlRange host;
    // The text after the ':' that follows the host.
    UrlRange port;
    // Without the '/' that ends the authority.
    UrlRange path;
    // Without its '?'.
    UrlRange query;
    // Without its '#'.
    UrlRange fragment;
    // Set when the part stands in the text but is empty: "@" with nothing before it, ":" with
    // nothing after it before "@", "?" or "#" with nothing after it.
    std::uint8_t user_empty = 0;
    std::uint8_t password_empty = 0;
    std::uint8_t query_empty = 0;
    std::uint8_t fragment_empty = 0;
};

// A text that ParseUrl cannot split; the message says why.
class UrlSyntaxError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Splits [begin, end) into `out`, which the caller passes with every part absent. A text without
// a scheme is read from the authority on, as is a "name:digits" or "user:password@" beginning.
// Throws UrlSyntaxError (out may then hold the parts found so far).
void ParseUrl(const char16_t* begin, const char16_t* end, UrlComponents& out);

// The whole user information of [begin, end), which ParseUrl split into `parts`: from the start
// of the authority up to the last "@" before the host (without it). Every "@" of the authority
// closes user information, and `parts.user` and `parts.password` hold only what stands between
// the last two, so a text shown without its user information cuts this range. Absent (both
// null) when the authority holds no "@".
UrlRange UserInformation(const char16_t* begin, const char16_t* end, const UrlComponents& parts);

// The authority of [begin, end): user information, host and port into `out`, and the rest of
// the text after the authority (without the '/' that ends it) into `rest`. `has_scheme` decides
// whether a ':' after the host may stand without a port.
void ParseAuthority(const char16_t* begin, const char16_t* end, bool has_scheme,
                    UrlComponents& out, UrlRange& rest);

// Path, query and fragment of a non-empty [begin, end).
void ParsePathQueryFragment(const char16_t* begin, const char16_t* end, UrlComponents& out);

}  // namespace orx::network
