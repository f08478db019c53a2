/*
 * Lays the lower-case forms of three code point ranges end to end in one flat array, taken from a
 * locale's ctype facet, and finds an entry again by subtracting a fixed offset per range. Lookups
 * read the shared CaseMapTable without testing it, so it must be built before the first one.
 */
#include "netloom/source/url_normalizer/case_map_table.h"

#include "netloom/source/url_normalizer/url_static_tables.h"
#include "orx/vector.h"

namespace UrlNorm {

namespace {

struct CaseMapRange {
    std::uint32_t first;
    std::uint32_t count;
};

constexpr CaseMapRange kCaseMapRanges[] = {{0x0000, 11507}, {0xA640, 363}, {0xFF21, 26}};

static_assert(kCaseMapRanges[0].count + kCaseMapRanges[1].count + kCaseMapRanges[2].count ==
              kCaseMapEntries);

}  // namespace

void BuildCaseMapTable(orx::vector_t<std::uint32_t>& table, const std::locale& locale)
{
    orx::vector_t<std::uint32_t> built;
    built.reserve(kCaseMapEntries);
    for (const CaseMapRange& range : kCaseMapRanges)
        FillCaseMapRange(built, locale, range.first, range.count);
    table.swap(built);
}

void FillCaseMapRange(orx::vector_t<std::uint32_t>& table, const std::locale& locale,
                      std::uint32_t first, std::uint32_t count)
{
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    for (std::uint32_t c = first; c - first < count; ++c)
        table.push_back(static_cast<std::uint32_t>(ctype.tolower(static_cast<wchar_t>(c))));
}

std::uint32_t ToLowerCodePoint(std::uint32_t c)
{
    const std::uint32_t* entries = CaseMapTable->data();
    if (c <= 11506)
        return entries[c];
    // The offset closes the gap before the range: 42560 - 31053 = 11507, the first index after
    // range one; likewise 65313 - 53443 = 11870.
    if (c >= 42560 && c <= 42922)
        return entries[c - 31053];
    if (c >= 65313 && c <= 65338)
        return entries[c - 53443];
    return c;
}

}  // namespace UrlNorm
