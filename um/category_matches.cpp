/*
 * Turns one matched item's category codes into result entries, each code split into its two bytes.
 */
#include "um/category_matches.h"

namespace um::easy {

void AppendCategoryMatches(const db::Database& database, const PackedIndexArray* sets, std::size_t item,
                           std::string_view text, std::vector<CategoryMatch>& matches)
{
    // Without a set both pointers are null, so the loop does not run.
    const auto [begin, end] = database.CategoriesOf(sets, item);
    for (const db::CategoryCode* code = begin; code != end; ++code)
        matches.push_back({db::FirstByte(*code), db::SecondByte(*code), std::string(text)});
}

}  // namespace um::easy
