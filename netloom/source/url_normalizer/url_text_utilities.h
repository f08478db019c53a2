// Small text functions of the URL normaliser's library: the URL character class and the scheme
// test of the URL splitter, the number conversions of ports, and helpers offered besides: a
// dotted IPv4 address parser, a wildcard matcher, a case-insensitive comparison and in-place
// lower-casing. Texts are 32-bit code points unless a function takes 8-bit characters. Failures
// are results; nothing is raised and nothing is allocated.
#pragma once

#include <cstdint>

namespace UrlNorm {

// The value of a text unit: a byte as 0 to 255, a code point as it is.
template <class Unit>
std::uint32_t UnitValue(Unit unit)
{
    if constexpr (sizeof(Unit) == 1)
        return static_cast<unsigned char>(unit);
    else
        return static_cast<std::uint32_t>(unit);
}

// ASCII letters and digits and "-._~!$&'()*+,;=%"; nothing above 0x7F.
bool IsUrlChar(std::uint32_t c);

inline bool IsAsciiLetter(std::uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What a scheme is made of: ASCII letters and digits, "+", "-" and ".".
inline bool IsSchemeChar(std::uint32_t c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// An ASCII character that a URL reader takes as part of a host wherever it stands: letters,
// digits and the unreserved and sub-delimiter characters "-._~!$&'()*+,;=". Any other one in a
// host that was decoded could read as structure ("/", "?", "#", "@", ":", "\", a space).
inline bool IsPlainHostChar(std::uint32_t c)
{
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return IsAsciiLetter(c) || (c >= '0' && c <= '9');
    }
}

// At most 5 units, all ASCII, equal to "http", "https", "ftp" or "ftps" in any ASCII case.
bool IsKnownScheme(const char* text, std::uint32_t count);
bool IsKnownScheme(const char32_t* text, std::uint32_t count);

// Writes `value` and a zero into the `room` code points at `output`: base 10 signed ("-5"),
// base 16 as "0x" and the unsigned value's upper-case digits ("0xFF"). 12 code points hold any
// value. 0; otherwise errno is set and returned: 22 (EINVAL) for a null output or another base,
// 34 (ERANGE) when the text and its zero do not fit (nothing is written then).
int IntToText(std::int32_t value, char32_t* output, std::uint32_t room, std::uint32_t base);

// A zero-terminated number between optional spaces: "0x" or "0X" and hexadecimal digits (never
// negated), or an optional "-" or "+", optional spaces and decimal digits; wraps modulo 2^32.
// 0 for a null or empty text and for a text with any other character.
std::int32_t TextToInt(const char32_t* text);

// Exactly four parts of one to three ASCII digits separated by "."; each part's decimal value in
// text order (999 is taken). A length of -1 measures the text up to its zero; a null text, a
// length of 0 or another negative length is no address.
bool ParseIpv4(const char* text, std::int32_t length, std::int32_t& a, std::int32_t& b,
               std::int32_t& c, std::int32_t& d);
bool ParseIpv4(const char32_t* text, std::int32_t length, std::int32_t& a, std::int32_t& b,
               std::int32_t& c, std::int32_t& d);
bool IsIpv4(const char* text, std::int32_t length);
bool IsIpv4(const char32_t* text, std::int32_t length);

// The whole zero-terminated text against the pattern: "*" any run, "?" any one character, "\"
// makes the next pattern character literal, everything else itself (case-sensitive). With
// `slash_ends`, a pattern that ends where the text goes on with "/" matches. A match that needs
// more than 1000 steps fails; null texts never match.
bool MatchWildcard(const char* pattern, const char* text, bool slash_ends);
bool MatchWildcard(const char32_t* pattern, const char32_t* text, bool slash_ends);

// The first `count` characters lowered with towlower: -1 when a's first differing one is the
// smaller, 1 when it is the larger, 0 when they are equal or both end (a null text is empty).
int CompareNoCase(const char32_t* a, const char32_t* b, std::uint32_t count);

// Lowers the zero-terminated text with towlower. 0; otherwise errno is set and returned: 22
// (EINVAL) for a null text, 34 (ERANGE) when `size` is below the text's length (the text is
// then unchanged).
int LowerInPlace(char32_t* text, std::uint32_t size);

// Lowers each multibyte character of the C library's current locale with towlower, in place.
// 0; otherwise errno is set and returned, and the text is unchanged: 22 for a null text, the
// conversion's errno (EILSEQ for a character cut off by the zero) when a character cannot be
// read or its lower-case form written, 34 (ERANGE) when a lower-case form takes another number
// of bytes than its character, which would overwrite what follows.
int LowerMultibyteInPlace(char* text);

}  // namespace UrlNorm
