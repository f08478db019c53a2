// The lower-case form of every code point of the three ranges of the Basic Multilingual Plane
// that hold case pairs, cached from a locale's wide-character ctype facet, so that lowering a
// character is one array lookup instead of a call into the locale.
#pragma once

#include <cstdint>
#include <locale>

#include "orx/vector_fwd.h"

namespace UrlNorm {

// Table indexes of the three ranges: U+0000 to U+2CF2, U+A640 to U+A7AA, U+FF21 to U+FF3A.
constexpr std::uint32_t kCaseMapEntries = 11896;

// Builds the table from `locale` into `table` (reserved once at its final size); on an
// exception the table is unchanged and the exception passes.
void BuildCaseMapTable(orx::vector_t<std::uint32_t>& table, const std::locale& locale);

// Appends the lower-case form in `locale` of each code point from `first` on, `count` of them.
void FillCaseMapRange(orx::vector_t<std::uint32_t>& table, const std::locale& locale,
                      std::uint32_t first, std::uint32_t count);

// The code point's entry in the module's CaseMapTable (url_static_tables.h), or the code point
// itself outside the three ranges (above 0xFFFF too: the caller lowers those itself).
std::uint32_t ToLowerCodePoint(std::uint32_t c);

}  // namespace UrlNorm
