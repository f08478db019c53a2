#include "um/normalized_url.h"

#include <array>
#include <limits>

#include "orx/text_conversion.h"
#include "um/error.h"

namespace um {
namespace {

// The bytes written as an escape: control characters and the space, the characters that
// delimit or quote URLs in text, and every byte beyond ASCII.
constexpr std::array<bool, 256> MakeEscapeSet()
{
    std::array<bool, 256> escaped{};
    for (int byte = 0x00; byte <= 0x20; ++byte)
        escaped[byte] = true;
    for (const unsigned char byte : {'"', '#', '<', '>', '@', '[', ']', '^', '`', '{', '|', '}'})
        escaped[byte] = true;
    for (int byte = 0x7F; byte <= 0xFF; ++byte)
        escaped[byte] = true;
    return escaped;
}

constexpr std::array<bool, 256> kEscapeSet = MakeEscapeSet();

// Filters the character at `at` (with the escape it starts) into `out`; returns the position
// after what it read.
TextIterator AppendFiltered(TextIterator at, TextIterator end, std::string& out)
{
    auto byte = static_cast<unsigned char>(*at);
    int high = -1;
    int low = -1;
    if (byte == '%' && end - at >= 3 && (high = orx::text::HexDigitValue(at[1])) >= 0 &&
        (low = orx::text::HexDigitValue(at[2])) >= 0) {
        byte = static_cast<unsigned char>(high * 16 + low);
        at += 3;
    } else {
        ++at;
    }
    if (byte >= 'A' && byte <= 'Z')
        byte = static_cast<unsigned char>(byte - 'A' + 'a');
    if (kEscapeSet[byte]) {
        static constexpr char kDigits[] = "0123456789abcdef";
        const char escape[] = {'%', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 0x0F]};
        out.append(escape, sizeof escape);
    } else {
        out.push_back(static_cast<char>(byte));
    }
    return at;
}

}  // namespace

void NormalizedURL::Assign(const ParsedTextURL& url, bool stopAtQuery)
{
    AssignHost(url.host.begin, url.host.end);
    TextIterator at = url.rest.begin;
    const TextIterator end = url.rest.end;
    // One leading '/' of a run.
    if (at != end && *at == '/') {
        while (end - at > 1 && at[1] == '/')
            ++at;
    }
    while (at != end && *at != '#' && !(stopAtQuery && *at == '?'))
        at = AppendFiltered(at, end, text);
    SetPositions();
}

void NormalizedURL::AssignHost(TextIterator begin, TextIterator end)
{
    while (end != begin && end[-1] == '.')
        --end;
    text.clear();
    for (TextIterator at = begin; at != end;)
        at = AppendFiltered(at, end, text);
    hostBegin = text.compare(0, 4, "www.") == 0 ? 4 : 0;
    hostEnd = TextLength();
    length = hostEnd;
    pathBegin = hostEnd;
}

void NormalizedURL::AppendPathOf(const NormalizedURL& url)
{
    text.append(url.text, url.hostEnd, url.length - url.hostEnd);
    length = TextLength();
    pathBegin = hostEnd + (length > hostEnd && text[hostEnd] == '/' ? 1 : 0);
}

void NormalizedURL::SetPositions()
{
    length = TextLength();
    if (length == hostEnd) {
        pathBegin = hostEnd;
        return;
    }
    if (text.back() == '/')
        --length;
    pathBegin = hostEnd + (text[hostEnd] == '/' && length > hostEnd ? 1 : 0);
}

std::uint32_t NormalizedURL::TextLength() const
{
    // Positions are 32-bit: a text that they cannot span is refused rather than cut.
    if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
        if (text.size() > std::numeric_limits<std::uint32_t>::max())
            throw OutOfRangeError();
    }
    return static_cast<std::uint32_t>(text.size());
}

const char* CutToDirectory(const char* begin, const char* end) noexcept
{
    const char* last_slash = end;
    for (const char* at = begin; at != end && *at != '?'; ++at) {
        if (*at == '/')
            last_slash = at;
    }
    // A slash that ends the range cuts nothing off.
    return last_slash != end && last_slash + 1 == end ? end : last_slash;
}

}  // namespace um
