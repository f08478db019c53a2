/*
 * Turns the category-set references gathered during loading into packed set numbers, once the
 * build has numbered the index entries.
 */
#include "um/category_sets.h"

#include <algorithm>

namespace um::db {

std::unique_ptr<PackedIndexArray> PackSetNumbers(std::vector<CategorySetRef>& links)
{
    if (links.empty())
        return nullptr;
    std::uint32_t largest = 0;
    for (const CategorySetRef link : links)
        largest = std::max(largest, link->number);
    auto packed = std::make_unique<PackedIndexArray>(links.size(), largest);
    for (std::size_t i = 0; i < links.size(); ++i)
        packed->Set(i, links[i]->number);
    // Swapping with an empty vector releases the memory, which clear() would not do.
    std::vector<CategorySetRef>().swap(links);
    return packed;
}

}  // namespace um::db
