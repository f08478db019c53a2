/*
 * Finds where the URL begins behind an optional prefix and builds a copy for traces with user
 * information and query cut out.
 */
#include "proxy_url.h"

#include <new>

#include "orx/text_conversion.h"

namespace netloom {
namespace {

constexpr char16_t kUrlPrefix[] = u"url:";
constexpr std::uint32_t kUrlPrefixLength = 4;

}  // namespace

const char16_t* UrlTextStart(const orx::string_t& url) noexcept
{
    // Keeps the loop from reading past the end of a short text.
    if (url.size() < kUrlPrefixLength)
        return url.begin();
    for (std::uint32_t i = 0; i < kUrlPrefixLength; ++i) {
        const char16_t unit = url[i];
        const char16_t lower = kUrlPrefix[i];
        // The colon has no upper case; without the exception, the control character 0x1A (0x3A -
        // 0x20) would match it.
        if (unit != lower && !(lower != u':' && unit == lower - (u'a' - u'A')))
            return url.begin();
    }
    return url.begin() + kUrlPrefixLength;
}

orx::string8_t UrlForTrace(const orx::string_t& url)
{
    const char16_t* start = UrlTextStart(url);
    orx::string_t shown;
    try {
        orx::network::UrlComponents parts;
        orx::network::ParseUrl(start, url.end(), parts);
        // The text as given, without the whole user information with the "@" that ends it,
        // and without "?" and the query.
        const orx::network::UrlRange user_information =
            orx::network::UserInformation(start, url.end(), parts);
        const char16_t* cut_begin = url.end();
        const char16_t* cut_end = url.end();
        if (user_information.begin) {
            cut_begin = user_information.begin;
            // One further than the range, to take the "@" along: "u:p@h/a?b" is shown as "h/a".
            cut_end = user_information.end + 1;
        }
        const char16_t* query_end = parts.query.begin ? parts.query.end : url.end();
        // One back, to take the "?" along. Without a query both ends are url.end() and nothing is
        // skipped.
        const char16_t* query_begin = parts.query.begin ? parts.query.begin - 1 : url.end();
        for (const char16_t* unit = url.begin(); unit != url.end(); ++unit) {
            if ((unit >= cut_begin && unit < cut_end) || (unit >= query_begin && unit < query_end))
                continue;
            shown.push_back(*unit);
        }
    } catch (const orx::network::UrlSyntaxError&) {
        // Unparsable text may hold secrets anywhere, so only the prefix, 0 or 4 units, is kept.
        shown.assign(url.begin(), static_cast<std::uint32_t>(start - url.begin()));
        shown.append(u"<hidden>", 8);
    }
    orx::string8_t text;
    if (orx::Failed(orx::text::Utf16ToUtf8(shown.begin(), shown.end(), text, 0)))
        throw std::bad_alloc();
    return text;
}

}  // namespace netloom
