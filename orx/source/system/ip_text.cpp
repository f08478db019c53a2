#include "orx/ip_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "orx/text_conversion.h"

namespace orx {

namespace {

// ---- Writing --------------------------------------------------------------------------------

// Appends formatted pieces to an IpText; the capacity holds every text these types produce.
class TextAppender {
public:
    explicit TextAppender(IpText& out) : out_(out) { out_.length = 0; out_.text[0] = 0; }

    template <class... Args>
    void Format(const char* format, Args... args)
    {
        const std::uint32_t room = IpText::kCapacity - out_.length;
        const int n = std::snprintf(out_.text + out_.length, room, format, args...);
        if (n > 0)
            out_.length += std::min(static_cast<std::uint32_t>(n), room - 1);
    }

    void Append(const char* text) { Format("%s", text); }
    void Put(char c) { Format("%c", c); }

    std::uint32_t length() const { return out_.length; }
    char last() const { return out_.length ? out_.text[out_.length - 1] : 0; }

private:
    IpText& out_;
};

void AppendDotted(TextAppender& out, std::uint32_t address)
{
    out.Format("%d.%d.%d.%d", static_cast<int>(address >> 24),
               static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
               static_cast<int>(address & 0xFF));
}

// Group g (0 first) of the text form.
std::uint32_t GroupOf(const ipv6_t& address, int g)
{
    const std::uint32_t word = address.words[3 - g / 2];
    return g % 2 == 0 ? word >> 16 : word & 0xFFFF;
}

// The address ends in dotted form: the sixth group is 0x5EFE, or the first four groups are zero
// and the fifth and sixth are 0,0 (with the last 32 bits above 0xFFFF), 0,0xFFFF or 0xFFFF,0.
bool EndsDotted(const ipv6_t& address)
{
    const std::uint32_t g4 = GroupOf(address, 4);
    const std::uint32_t g5 = GroupOf(address, 5);
    if (g5 == 0x5EFE)
        return true;
    if (address.words[3] != 0 || address.words[2] != 0)
        return false;
    return (g4 == 0 && g5 == 0 && address.words[0] > 0xFFFF) || (g4 == 0 && g5 == 0xFFFF) ||
           (g4 == 0xFFFF && g5 == 0);
}

// The walk over the eight groups; `pending` counts zero groups not yet written, -1 once the one
// compression has been used. `opened` is the length of what came before the address ("[" or
// nothing).
void AppendGroups(TextAppender& out, const ipv6_t& address, std::uint32_t opened)
{
    const bool dotted = EndsDotted(address);
    int pending = 0;
    for (int g = 0; g < 8; ++g) {
        const bool at_start = out.length() == opened;
        if (at_start ? pending >= 2 && out.last() != ':' : out.last() != ':')
            out.Put(':');
        if (dotted && g == 6) {
            if (pending >= 2) {
                out.Put(':');
                pending = -1;
            }
            AppendDotted(out, address.words[0]);
            return;
        }
        const std::uint32_t group = GroupOf(address, g);
        if (group != 0) {
            if (pending == 1) {
                out.Append("0:");
                pending = 0;
            } else if (pending >= 2) {
                out.Put(':');
                pending = -1;
            }
            out.Format("%x", group);
        } else if (pending == -1) {
            out.Put('0');
        } else {
            ++pending;
        }
    }
    if (pending == 1)
        out.Put('0');
    else if (pending > 1)
        out.Put(':');
}

// ---- Parsing --------------------------------------------------------------------------------

// The text up to its end or its first NUL.
class Cursor {
public:
    Cursor(const char* text, std::uint32_t length)
        : p_(text), end_(text + ::strnlen(text, length))
    {
    }

    // The character `ahead` places on, or 0 past the end (the text holds no NUL before it).
    char Peek(std::uint32_t ahead = 0) const
    {
        return static_cast<std::uint32_t>(end_ - p_) > ahead ? p_[ahead] : 0;
    }
    bool AtEnd() const { return p_ == end_; }
    void Skip(std::uint32_t n = 1) { p_ += n; }
    // Consumes `c` (not 0) when it comes next.
    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        ++p_;
        return true;
    }
    const char* position() const { return p_; }
    const char* end() const { return end_; }

private:
    const char* p_;
    const char* end_;
};

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint32_t kAnyDigitCount = 0xFFFFFFFFu;

// Up to `max_digits` digits of `base` (at least one unless `allow_none`), accumulated without
// overflow: a value above `limit` fails at once.
bool ParseNumber(Cursor& in, std::uint32_t base, std::uint32_t limit, std::uint32_t& value,
                 bool allow_none = false, std::uint32_t max_digits = kAnyDigitCount)
{
    std::uint32_t result = 0;
    std::uint32_t digits = 0;
    while (digits < max_digits) {
        const int digit = text::HexDigitValue(in.Peek());
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= base)
            break;
        if (result > (limit - static_cast<std::uint32_t>(digit)) / base)
            return false;
        result = result * base + static_cast<std::uint32_t>(digit);
        ++digits;
        in.Skip();
    }
    if (digits == 0 && !allow_none)
        return false;
    value = result;
    return true;
}

// One part of a dotted address: decimal (1-9 first), octal ("0" first, "0" alone is 0) or
// hexadecimal ("0x" or "0X" and at least one digit); at most 255.
bool ParseIpv4Part(Cursor& in, std::uint32_t& part)
{
    const char first = in.Peek();
    if (first >= '1' && first <= '9')
        return ParseNumber(in, 10, 255, part);
    if (first != '0')
        return false;
    if (in.Peek(1) == 'x' || in.Peek(1) == 'X') {
        in.Skip(2);
        return ParseNumber(in, 16, 255, part);
    }
    in.Skip();
    return ParseNumber(in, 8, 255, part, true);
}

bool ParseIpv4Address(Cursor& in, std::uint32_t& address)
{
    std::uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && !in.Take('.'))
            return false;
        std::uint32_t part = 0;
        if (!ParseIpv4Part(in, part))
            return false;
        result = (result << 8) | part;
    }
    address = result;
    return true;
}

// ":" and at least one decimal digit, at most `limit`; nothing when the next character is
// another.
bool ParseSuffix(Cursor& in, char mark, std::uint32_t limit, std::uint32_t& value)
{
    value = 0;
    if (!in.Take(mark))
        return true;
    return IsDecimal(in.Peek()) && ParseNumber(in, 10, limit, value);
}

void SetGroup(ipv6_t& address, int g, std::uint32_t group)
{
    std::uint32_t& word = address.words[3 - g / 2];
    word = g % 2 == 0 ? (word & 0xFFFF) | (group << 16) : (word & 0xFFFF0000u) | group;
}

// The address from the cursor on: groups of 1 to 4 hexadecimal digits, one "::" that stands for
// as many zero groups as the colons leave room for, and an embedded dotted address in the last
// two groups.
bool ParseIpv6Address(Cursor& in, ipv6_t& address)
{
    int colons = 0;
    bool dotted = false;
    for (const char* p = in.position(); p != in.end() && *p != ']'; ++p) {
        colons += *p == ':';
        dotted = dotted || *p == '.';
    }
    if (colons > 7 || (colons == 7 && dotted))
        return false;

    ipv6_t result;
    bool compressed = false;
    int g = 0;
    while (g < 8) {
        if (g == 6 && dotted) {
            if (!ParseIpv4Address(in, result.words[0]))
                return false;
            break;
        }
        if (in.Peek() == ':' && !compressed) {
            if (g == 0 && in.Peek(1) != ':')
                return false;
            in.Skip(g == 0 ? 2 : 1);
            compressed = true;
            // The compression covers the current group and as many more as the colons leave
            // room for; the groups keep the zero they started with.
            g += (g == 0 ? 8 : 7) - colons - (dotted ? 1 : 0) + 1;
            if (g > 7)
                return false;
            if (text::HexDigitValue(in.Peek()) < 0)
                break;  // no group after "::": the rest is zero
            continue;
        }
        std::uint32_t group = 0;
        if (!ParseNumber(in, 16, 0xFFFF, group, false, 4))
            return false;
        if (text::HexDigitValue(in.Peek()) >= 0)
            return false;  // a fifth digit
        SetGroup(result, g, group);
        if (g == 7)
            break;
        if (!in.Take(':'))
            return false;
        ++g;
    }
    address = result;
    return true;
}

}  // namespace

void FormatIpv4(std::uint32_t address, std::uint16_t port, IpText& out)
{
    TextAppender text(out);
    AppendDotted(text, address);
    if (port != 0)
        text.Format(":%hu", port);
}

void FormatIpv6(const ipv6_t& address, std::uint32_t scope_id, std::uint16_t port, IpText& out)
{
    TextAppender text(out);
    if (port != 0)
        text.Put('[');
    const std::uint32_t opened = text.length();
    const ipv6_t zero;
    if (std::memcmp(address.words, zero.words, sizeof zero.words) == 0)
        text.Append("::");
    else
        AppendGroups(text, address, opened);
    if (scope_id != 0)
        text.Format("%%%u", scope_id);
    if (port != 0)
        text.Format("]:%hu", port);
}

bool ParseIpv4Endpoint(const char* text, std::uint32_t length, ipv4_endpoint_t& out)
{
    Cursor in(text, length);
    ipv4_endpoint_t result;
    std::uint32_t port = 0;
    if (!ParseIpv4Address(in, result.address.address) || !ParseSuffix(in, ':', 0xFFFF, port) ||
        !in.AtEnd())
        return false;
    result.port = static_cast<std::uint16_t>(port);
    out = result;
    return true;
}

bool ParseIpv6Endpoint(const char* text, std::uint32_t length, ipv6_endpoint_t& out)
{
    Cursor in(text, length);
    ipv6_endpoint_t result;
    const bool bracketed = in.Take('[');
    std::uint32_t port = 0;
    if (!ParseIpv6Address(in, result.address) ||
        !ParseSuffix(in, '%', 0xFFFFFFFFu, result.scope_id))
        return false;
    if (bracketed && (!in.Take(']') || !ParseSuffix(in, ':', 0xFFFF, port)))
        return false;
    if (!in.AtEnd())
        return false;
    result.port = static_cast<std::uint16_t>(port);
    out = result;
    return true;
}

bool ParseIpEndpoint(const char* text, std::uint32_t length, ip_endpoint_t& out)
{
    const std::uint32_t size = static_cast<std::uint32_t>(::strnlen(text, length));
    if (size == 0) {
        out.family = kIpFamilyNone;
        return true;
    }
    bool ipv6 = text[0] == ':';
    for (std::uint32_t i = 1; i <= 5 && i < size; ++i)
        ipv6 = ipv6 || text[i] == ':';
    if (ipv6) {
        ipv6_endpoint_t endpoint;
        if (!ParseIpv6Endpoint(text, size, endpoint))
            return false;
        out.v6 = endpoint;
        out.family = kIpFamilyV6;
        return true;
    }
    ipv4_endpoint_t endpoint;
    if (!ParseIpv4Endpoint(text, size, endpoint))
        return false;
    out.v4 = endpoint;
    out.family = kIpFamilyV4;
    return true;
}

}  // namespace orx
