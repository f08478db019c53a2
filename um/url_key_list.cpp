/*
 * Gathers the keys of the loaded files and sorts them once for binary search; AppendKeys has to
 * come before Build, which packs the set numbers in the final key order.
 */
#include "um/url_key_list.h"

#include <algorithm>
#include <numeric>

#include "um/database_section.h"

namespace um::db {

void UrlKeyList::AppendKeys(const std::uint8_t* bytes, std::size_t count)
{
    keys.reserve(keys.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        keys.push_back(intl::LittleEndian64(bytes + 8 * i));
}

void UrlKeyList::Build()
{
    if (links.empty()) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    // The loader gives every key of a list with references its own.
    std::vector<std::size_t> order(keys.size());
    // Sorting positions lets one order serve both arrays: keys {9, 3, 5} give {1, 2, 0}, and the
    // links follow in that order.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<UrlKey> sortedKeys(keys.size());
    std::vector<CategorySetRef> sortedLinks(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sortedKeys[i] = keys[order[i]];
        sortedLinks[i] = links[order[i]];
    }
    keys.swap(sortedKeys);
    categorySets = PackSetNumbers(sortedLinks);
    // Swapping with an empty temporary releases the memory, which clear() need not do.
    std::vector<CategorySetRef>().swap(links);
}

}  // namespace um::db
