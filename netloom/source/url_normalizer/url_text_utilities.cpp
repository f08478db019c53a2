/*
 * Offers its text helpers in 8-bit and 32-bit forms by forwarding overloads to shared templates.
 * The scheme test and the address parser read units through UnitValue, so a byte above 0x7F never
 * counts as negative. Parsers and matchers answer with a plain false or 0, while functions that
 * return an error code set errno to it through Fail. Those functions check before they write, so a
 * failed call leaves the caller's buffer as it was. No state is kept between calls, but
 * lower-casing with towlower and the multibyte conversions depend on the C library's current
 * locale.
 */
#include "netloom/source/url_normalizer/url_text_utilities.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace UrlNorm {

namespace {

// The most passes of the wildcard matcher, over the call and all its nested attempts.
constexpr std::uint32_t kMaxWildcardSteps = 1000;

bool IsAsciiDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

std::uint32_t AsciiLower(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The limit of five units is the length of "https" and also keeps the writes inside `lowered`.
// "HTTP" with count 4 is lowered to "http" and matches; the text needs no terminating zero.
template <class Unit>
bool IsKnownSchemeOf(const Unit* text, std::uint32_t count)
{
    static constexpr const char* kKnown[] = {"http", "https", "ftp", "ftps"};
    if (!text || count == 0 || count > 5)
        return false;
    char lowered[5];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t c = UnitValue(text[i]);
        if (c > 0x7F)
            return false;
        lowered[i] = static_cast<char>(AsciiLower(c));
    }
    // Comparing lengths first keeps "ftp" from matching "ftps" and keeps memcmp within both texts.
    for (const char* known : kKnown) {
        if (std::strlen(known) == count && std::memcmp(known, lowered, count) == 0)
            return true;
    }
    return false;
}

// Returning the code it stores lets a caller report a failure in one statement. Fail(errno) passes
// on what a C library call has just set.
int Fail(int code)
{
    errno = code;
    return code;
}

// The C library's lower-case form in its current locale.
template <class Char>
std::uint32_t WideLower(Char c)
{
    return static_cast<std::uint32_t>(std::towlower(static_cast<std::wint_t>(c)));
}

template <class Unit>
std::size_t MeasuredLength(const Unit* text)
{
    return std::char_traits<Unit>::length(text);
}

template <class Unit>
bool ParseDottedQuad(const Unit* text, std::int32_t length, std::int32_t (&parts)[4])
{
    if (!text || length == 0 || length < -1)
        return false;
    const std::size_t count = length == -1 ? MeasuredLength(text) : std::size_t(length);
    std::int32_t values[4] = {};
    std::uint32_t part = 0;
    std::uint32_t digits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = UnitValue(text[i]);
        if (IsAsciiDigit(c)) {
            // At most three digits keep a part at 999 or below, so the multiplication cannot
            // overflow.
            if (++digits > 3)
                return false;
            values[part] = values[part] * 10 + static_cast<std::int32_t>(c - '0');
        } else if (c == '.') {
            // No digits before a dot means a leading or doubled dot, as in "1..2"; part 3 means
            // that this would be a fourth dot.
            if (digits == 0 || part == 3)
                return false;
            ++part;
            digits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || part != 3)
        return false;
    for (std::uint32_t i = 0; i < 4; ++i)
        parts[i] = values[i];
    return true;
}

template <class Unit>
bool ParseIpv4Of(const Unit* text, std::int32_t length, std::int32_t& a, std::int32_t& b,
                 std::int32_t& c, std::int32_t& d)
{
    std::int32_t parts[4];
    if (!ParseDottedQuad(text, length, parts))
        return false;
    a = parts[0];
    b = parts[1];
    c = parts[2];
    d = parts[3];
    return true;
}

template <class Unit>
bool IsIpv4Of(const Unit* text, std::int32_t length)
{
    std::int32_t parts[4];
    return ParseDottedQuad(text, length, parts);
}

// Only unescaped stars are left: each matches the empty run.
template <class Unit>
bool OnlyStarsLeft(const Unit* pattern)
{
    while (*pattern == Unit('*'))
        ++pattern;
    return *pattern == Unit(0);
}

// Walks both texts in step and calls itself for what follows a star. `steps` is shared by
// reference, so the limit bounds the total work and the nesting depth together. With "a*c" and
// "abc", the star first tries "c" against "bc", then against "c", which matches.
template <class Unit>
bool MatchFrom(const Unit* pattern, const Unit* text, bool slash_ends, std::uint32_t& steps)
{
    for (;;) {
        if (++steps > kMaxWildcardSteps)
            return false;
        // The end of the text is tested before the end of the pattern, so "ab*" still matches
        // "ab".
        if (*text == Unit(0))
            return OnlyStarsLeft(pattern);
        // With `slash_ends`, the pattern "/a" matches "/a/b" but not "/ab".
        if (*pattern == Unit(0))
            return slash_ends && *text == Unit('/');
        if (*pattern == Unit('*')) {
            for (const Unit* at = text;; ++at) {
                if (MatchFrom(pattern + 1, at, slash_ends, steps))
                    return true;
                // The position at the terminating zero is tried too, because the star may take the
                // whole rest. Once the steps are used up, the outer stars stop as well instead of
                // trying further positions.
                if (*at == Unit(0) || steps > kMaxWildcardSteps)
                    return false;
            }
        }
        bool any = false;
        // Skipping the backslash makes the next character compare literally, so "\?" matches a
        // question mark alone. A backslash at the very end of the pattern stands for itself.
        if (*pattern == Unit('\\') && pattern[1] != Unit(0))
            ++pattern;
        else if (*pattern == Unit('?'))
            any = true;
        if (!any && *pattern != *text)
            return false;
        ++pattern;
        ++text;
    }
}

template <class Unit>
bool MatchWildcardOf(const Unit* pattern, const Unit* text, bool slash_ends)
{
    if (!pattern || !text)
        return false;
    std::uint32_t steps = 0;
    return MatchFrom(pattern, text, slash_ends, steps);
}

// Reads and lowers each character of `text`; with `write` puts each lowered form in place of
// its character, which the caller has checked to be of the same length in a pass without it.
int LowerMultibyteWalk(char* text, bool write)
{
    const std::size_t length = std::strlen(text);
    std::mbstate_t read_state{};
    std::mbstate_t write_state{};
    for (std::size_t at = 0; at < length;) {
        wchar_t wide = 0;
        const std::size_t used = std::mbrtowc(&wide, text + at, length - at, &read_state);
        if (used == static_cast<std::size_t>(-1))
            return Fail(errno);
        // mbrtowc gives -2 for a character cut off by the end of the text and sets no errno for
        // it, so the code is supplied here.
        if (used == static_cast<std::size_t>(-2))
            return Fail(EILSEQ);
        if (used == 0)
            break;
        char lowered[MB_LEN_MAX];
        const std::size_t written =
            std::wcrtomb(lowered, static_cast<wchar_t>(WideLower(wide)), &write_state);
        if (written == static_cast<std::size_t>(-1))
            return Fail(errno);
        // A form of another length would shift or overwrite the bytes that follow, and `at`
        // advances by the length read.
        if (written != used)
            return Fail(ERANGE);
        if (write)
            std::memcpy(text + at, lowered, written);
        at += used;
    }
    return 0;
}

}  // namespace

bool IsUrlChar(std::uint32_t c) { return IsPlainHostChar(c) || c == '%'; }

bool IsKnownScheme(const char* text, std::uint32_t count) { return IsKnownSchemeOf(text, count); }

bool IsKnownScheme(const char32_t* text, std::uint32_t count)
{
    return IsKnownSchemeOf(text, count);
}

int IntToText(std::int32_t value, char32_t* output, std::uint32_t room, std::uint32_t base)
{
    if (!output || (base != 10 && base != 16))
        return Fail(EINVAL);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char32_t text[12];
    std::uint32_t length = 0;
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (base == 16) {
        text[length++] = U'0';
        text[length++] = U'x';
    } else if (value < 0) {
        text[length++] = U'-';
        // Negating as unsigned also works for the lowest value: -2147483648 gives the magnitude
        // 2147483648 without signed overflow.
        magnitude = 0u - magnitude;
    }
    char32_t digits[10];
    std::uint32_t digit_count = 0;
    // The digits come out last first and are reversed below. Testing after the division makes 0
    // yield one digit.
    do {
        digits[digit_count++] = static_cast<char32_t>(kDigits[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    while (digit_count > 0)
        text[length++] = digits[--digit_count];
    // Equality fails too, because the zero needs a place: "-5" takes 3 code points.
    if (room <= length)
        return Fail(ERANGE);
    std::memcpy(output, text, length * sizeof(char32_t));
    output[length] = 0;
    return 0;
}

std::int32_t TextToInt(const char32_t* text)
{
    if (!text)
        return 0;
    const char32_t* begin = text;
    while (*begin == U' ')
        ++begin;
    const char32_t* end = begin + MeasuredLength(begin);
    while (end != begin && end[-1] == U' ')
        --end;
    if (begin == end)
        return 0;
    std::uint32_t base = 10;
    bool negative = false;
    // More than two characters are required, so a bare "0x" is read as decimal and gives 0 at the
    // "x".
    if (end - begin > 2 && begin[0] == U'0' && (begin[1] == U'x' || begin[1] == U'X')) {
        base = 16;
        begin += 2;
    } else if (*begin == U'-' || *begin == U'+') {
        negative = *begin == U'-';
        ++begin;
        while (begin != end && *begin == U' ')
            ++begin;
    }
    std::uint32_t value = 0;
    for (const char32_t* p = begin; p != end; ++p) {
        const std::uint32_t c = *p;
        std::uint32_t digit = 0;
        if (IsAsciiDigit(c))
            digit = c - '0';
        else if (base == 16 && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f')
            digit = AsciiLower(c) - 'a' + 10;
        else
            return 0;
        // Unsigned arithmetic makes overflow wrap: "4294967295" comes back as -1.
        value = value * base + digit;
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

bool ParseIpv4(const char* text, std::int32_t length, std::int32_t& a, std::int32_t& b,
               std::int32_t& c, std::int32_t& d)
{
    return ParseIpv4Of(text, length, a, b, c, d);
}

bool ParseIpv4(const char32_t* text, std::int32_t length, std::int32_t& a, std::int32_t& b,
               std::int32_t& c, std::int32_t& d)
{
    return ParseIpv4Of(text, length, a, b, c, d);
}

bool IsIpv4(const char* text, std::int32_t length) { return IsIpv4Of(text, length); }

bool IsIpv4(const char32_t* text, std::int32_t length) { return IsIpv4Of(text, length); }

bool MatchWildcard(const char* pattern, const char* text, bool slash_ends)
{
    return MatchWildcardOf(pattern, text, slash_ends);
}

bool MatchWildcard(const char32_t* pattern, const char32_t* text, bool slash_ends)
{
    return MatchWildcardOf(pattern, text, slash_ends);
}

int CompareNoCase(const char32_t* a, const char32_t* b, std::uint32_t count)
{
    static constexpr char32_t kEmpty[] = U"";
    if (!a)
        a = kEmpty;
    if (!b)
        b = kEmpty;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t lower_a = WideLower(a[i]);
        const std::uint32_t lower_b = WideLower(b[i]);
        if (lower_a != lower_b)
            return lower_a < lower_b ? -1 : 1;
        // Both texts end here, since the lowered characters are equal; going on would read past
        // their zeros.
        if (lower_a == 0)
            return 0;
    }
    return 0;
}

int LowerInPlace(char32_t* text, std::uint32_t size)
{
    if (!text)
        return Fail(EINVAL);
    const std::size_t length = MeasuredLength(text);
    // A size equal to the length is enough, because the terminating zero is not rewritten.
    if (size < length)
        return Fail(ERANGE);
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char32_t>(WideLower(text[i]));
    return 0;
}

int LowerMultibyteInPlace(char* text)
{
    if (!text)
        return Fail(EINVAL);
    // The first pass changes nothing and finds any failure, so the second does not stop halfway
    // through a changed text.
    const int checked = LowerMultibyteWalk(text, false);
    return checked != 0 ? checked : LowerMultibyteWalk(text, true);
}

}  // namespace UrlNorm
