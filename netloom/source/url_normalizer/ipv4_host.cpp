/*
 * Reads a host written as an IPv4 number of one to four parts, each decimal, octal or hexadecimal,
 * and appends an address as text to several kinds of string. Each part before the last gives one
 * byte, and the last fills all the bytes that remain. One template serves both code points and
 * bytes, and the address is set only when the whole host is valid.
 */
#include "netloom/source/url_normalizer/ipv4_host.h"

#include <algorithm>

#include "netloom/source/url_normalizer/url_text_utilities.h"
#include "orx/basic_string.h"
#include "orx/ip_text.h"
#include "orx/text_conversion.h"

namespace UrlNorm {

namespace {

constexpr std::uint64_t kMaxAddress = 0xFFFFFFFFu;

// One part of the notation, at most kMaxAddress.
template <class Unit>
bool ReadIpv4Part(const Unit* first, const Unit* last, std::uint64_t& value)
{
    // Refuses "1..2" and a host that ends in a full stop.
    if (first == last)
        return false;
    std::uint32_t base = 10;
    // A "0x" with no digits after it reads as 0, and so does a lone "0", whose only digit is taken
    // as the octal prefix.
    if (first[0] == Unit('0') && last - first >= 2 &&
        (first[1] == Unit('x') || first[1] == Unit('X'))) {
        base = 16;
        first += 2;
    } else if (first[0] == Unit('0')) {
        base = 8;
        ++first;
    }
    std::uint64_t result = 0;
    for (const Unit* p = first; p != last; ++p) {
        const std::uint32_t c = UnitValue(*p);
        // The range is checked before narrowing to char; otherwise U+0130 could pass for "0", its
        // low byte.
        const int digit = c < 0x80 ? orx::text::HexDigitValue(static_cast<char>(c)) : -1;
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= base)
            return false;
        result = result * base + static_cast<std::uint32_t>(digit);
        // Checked after each digit, so the 64-bit result cannot overflow however long the part is.
        if (result > kMaxAddress)
            return false;
    }
    value = result;
    return true;
}

template <class String>
void AppendDotted(String& out, std::uint32_t address)
{
    orx::IpText text;
    orx::FormatIpv4(address, 0, text);
    for (std::uint32_t i = 0; i < text.length; ++i)
        out.push_back(static_cast<typename String::value_type>(text.text[i]));
}

template <class Unit>
bool ParseIpv4HostOf(const Unit* begin, const Unit* end, std::uint32_t& address)
{
    if (!begin)
        return false;
    std::uint64_t leading[3];
    std::uint32_t count = 0;
    const Unit* part = begin;
    // Stops after three full stops; a fourth stays in the last part and is refused there as no
    // digit.
    for (; count < 3; ++count) {
        const Unit* dot = std::find(part, end, Unit('.'));
        if (dot == end)
            break;
        if (!ReadIpv4Part(part, dot, leading[count]) || leading[count] > 255)
            return false;
        part = dot + 1;
    }
    std::uint64_t last = 0;
    // The limit shrinks with the parts before it: 0xFFFFFFFF for none, 0xFFFFFF for one, 0xFFFF
    // for two, 0xFF for three.
    if (!ReadIpv4Part(part, end, last) || last > (kMaxAddress >> (8 * count)))
        return false;
    std::uint64_t result = 0;
    // For "1.0x2.515" the leading parts give 0x01020000, and 515, which is 0x203, fills the low
    // half: 1.2.2.3.
    for (std::uint32_t i = 0; i < count; ++i)
        result |= leading[i] << (24 - 8 * i);
    address = static_cast<std::uint32_t>(result | last);
    return true;
}

}  // namespace

bool ParseIpv4Host(const char32_t* begin, const char32_t* end, std::uint32_t& address)
{
    return ParseIpv4HostOf(begin, end, address);
}

bool ParseIpv4Host(const char* begin, const char* end, std::uint32_t& address)
{
    return ParseIpv4HostOf(begin, end, address);
}

void AppendIpv4Dotted(orx::string8_t& out, std::uint32_t address) { AppendDotted(out, address); }

void AppendIpv4Dotted(UrlByteBuffer& out, std::uint32_t address) { AppendDotted(out, address); }

void AppendIpv4Dotted16(orx::string_t& out, std::uint32_t address) { AppendDotted(out, address); }

}  // namespace UrlNorm
