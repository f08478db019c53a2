#include "um/parsed_ip.h"

#include <cstdint>

#include "orx/text_conversion.h"

namespace um {
namespace {

enum class IPPartForm { kNone, kDecimal, kHexadecimal, kOctal };

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

bool IsHexDigit(char c)
{
    return orx::text::HexDigitValue(c) >= 0;
}

// Matches one part at `at` (decimal, then hexadecimal, then octal) and moves past it.
template <class Iterator>
IPPartForm MatchIPPart(Iterator& at, Iterator end)
{
    if (at == end)
        return IPPartForm::kNone;
    if (*at >= '1' && *at <= '9') {
        for (++at; at != end && IsDecimalDigit(*at);)
            ++at;
        return IPPartForm::kDecimal;
    }
    if (*at != '0')
        return IPPartForm::kNone;
    Iterator digits = at + 1;
    if (digits != end && *digits == 'x' && ++digits != end && IsHexDigit(*digits)) {
        for (at = digits; at != end && IsHexDigit(*at);)
            ++at;
        return IPPartForm::kHexadecimal;
    }
    for (++at; at != end && IsOctalDigit(*at);)
        ++at;
    return IPPartForm::kOctal;
}

constexpr std::uint64_t kLargestIPPart = 0xFFFFFFFFu;

// The part's value in the base its form gives; above kLargestIPPart when it does not fit.
template <class Iterator>
std::uint64_t IPPartValue(const MetaStringImpl<Iterator>& part)
{
    Iterator at = part.begin;
    std::uint64_t base = 10;
    if (*at == '0') {
        base = 8;
        if (part.size() > 1 && at[1] == 'x') {
            base = 16;
            at += 2;
        }
    }
    std::uint64_t value = 0;
    for (; at != part.end; ++at) {
        value = value * base + static_cast<std::uint64_t>(orx::text::HexDigitValue(*at));
        if (value > kLargestIPPart)
            return value;
    }
    return value;
}

}  // namespace

template <class Iterator>
ParsedIP<Iterator>::ParsedIP(Iterator begin, Iterator end)
{
    // A dot that no part follows is not part of the match.
    Iterator matched_end = begin;
    for (Iterator at = begin;;) {
        const Iterator part_begin = at;
        const IPPartForm form = MatchIPPart(at, end);
        if (form == IPPartForm::kNone)
            break;
        if (partCount < kKeptParts)
            parts[partCount] = MetaStringImpl<Iterator>{part_begin, at};
        ++partCount;
        exotic = exotic || form != IPPartForm::kDecimal;
        matched_end = at;
        if (at == end || *at != '.')
            break;
        ++at;
    }
    matchedAll = partCount > 0 && matched_end == end;
}

template <class Iterator>
bool ParsedIP<Iterator>::IsAddress() const
{
    // The largest value of the last part, by the number of parts: it fills the bytes left.
    static constexpr std::uint64_t kLastPartLimit[kKeptParts + 1] = {0, 0xFFFFFFFFu, 0xFFFFFFu,
                                                                     0xFFFFu, 0xFFu};
    if (!matchedAll || partCount == 0 || partCount > kKeptParts)
        return false;
    for (std::size_t i = 0; i < partCount; ++i) {
        const std::uint64_t limit = i + 1 < partCount ? 0xFFu : kLastPartLimit[partCount];
        if (IPPartValue(parts[i]) > limit)
            return false;
    }
    return true;
}

template class ParsedIP<TextIterator>;

}  // namespace um
