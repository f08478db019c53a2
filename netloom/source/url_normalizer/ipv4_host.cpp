#include "netloom/source/url_normalizer/ipv4_host.h"

#include <algorithm>

#include "orx/basic_string.h"
#include "orx/ip_text.h"
#include "orx/text_conversion.h"

namespace UrlNorm {

namespace {

constexpr std::uint64_t kMaxAddress = 0xFFFFFFFFu;

// One part of the notation, at most kMaxAddress.
bool ReadIpv4Part(const char32_t* first, const char32_t* last, std::uint64_t& value)
{
    if (first == last)
        return false;
    std::uint32_t base = 10;
    if (first[0] == U'0' && last - first >= 2 && (first[1] == U'x' || first[1] == U'X')) {
        base = 16;
        first += 2;
    } else if (first[0] == U'0') {
        base = 8;
        ++first;
    }
    std::uint64_t result = 0;
    for (const char32_t* p = first; p != last; ++p) {
        const int digit = *p < 0x80 ? orx::text::HexDigitValue(static_cast<char>(*p)) : -1;
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= base)
            return false;
        result = result * base + static_cast<std::uint32_t>(digit);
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

}  // namespace

bool ParseIpv4Host(const char32_t* begin, const char32_t* end, std::uint32_t& address)
{
    if (!begin)
        return false;
    std::uint64_t leading[3];
    std::uint32_t count = 0;
    const char32_t* part = begin;
    for (; count < 3; ++count) {
        const char32_t* dot = std::find(part, end, U'.');
        if (dot == end)
            break;
        if (!ReadIpv4Part(part, dot, leading[count]) || leading[count] > 255)
            return false;
        part = dot + 1;
    }
    std::uint64_t last = 0;
    if (!ReadIpv4Part(part, end, last) || last > (kMaxAddress >> (8 * count)))
        return false;
    std::uint64_t result = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        result |= leading[i] << (24 - 8 * i);
    address = static_cast<std::uint32_t>(result | last);
    return true;
}

void AppendIpv4Dotted(orx::string8_t& out, std::uint32_t address) { AppendDotted(out, address); }

void AppendIpv4Dotted16(orx::string_t& out, std::uint32_t address) { AppendDotted(out, address); }

}  // namespace UrlNorm
