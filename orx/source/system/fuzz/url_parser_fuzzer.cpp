// The URL parser over arbitrary UTF-16 units (the input's bytes in pairs): every text is split
// or refused with UrlSyntaxError, never read past its end, and every part it finds is a range
// inside the text, in text order; the whole user information ends at an "@" before the host and
// holds the user.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orx/url_parser.h"

namespace {

void CheckInside(const orx::network::UrlRange& range, const char16_t* begin, const char16_t* end)
{
    if (!range.begin && !range.end)
        return;
    if (!range.begin || !range.end || range.begin > range.end || range.begin < begin ||
        range.end > end)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t count = size / 2;
    if (count > 0x7FFF)
        return 0;
    // A copy of exactly the input's length, so that a read past it is seen.
    auto* text = static_cast<char16_t*>(std::malloc(count ? count * 2 : 1));
    if (!text)
        return 0;
    std::memcpy(text, data, count * 2);
    orx::network::UrlComponents parts;
    try {
        orx::network::ParseUrl(text, text + count, parts);
        const orx::network::UrlRange* ranges[] = {&parts.scheme, &parts.user,  &parts.password,
                                                  &parts.host,   &parts.port,  &parts.path,
                                                  &parts.query,  &parts.fragment};
        for (const orx::network::UrlRange* range : ranges)
            CheckInside(*range, text, text + count);
        if (!parts.host.empty() && !parts.path.empty() && parts.path.begin < parts.host.end)
            std::abort();
        const orx::network::UrlRange information =
            orx::network::UserInformation(text, text + count, parts);
        CheckInside(information, text, text + count);
        if (information.begin &&
            (information.end == text + count || *information.end != u'@' ||
             parts.user.begin < information.begin || parts.user.end > information.end ||
             (parts.host.begin && parts.host.begin <= information.end)))
            std::abort();
    } catch (const orx::network::UrlSyntaxError&) {
    }
    std::free(text);
    return 0;
}
