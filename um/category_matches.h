// The category matches that a URL check adds for one matching item (a URL key or a mask): one
// entry per code of the item's category set, in the set's order, each with the matched text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "um/database.h"
#include "um/packed_index_array.h"
#include "um/url_checker.h"

namespace um::easy {

// Item `item` of `sets` (null for a list without category sets); an item without a set adds
// nothing.
void AppendCategoryMatches(const db::Database& database, const PackedIndexArray* sets, std::size_t item,
                           std::string_view text, std::vector<CategoryMatch>& matches);

}  // namespace um::easy
