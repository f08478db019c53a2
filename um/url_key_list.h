// A black or white list of URL keys: the keys of every loaded file and, for the black list, one
// category-set reference per key, which the build turns into packed set numbers while it sorts
// the keys for FindUrlKey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "um/category_sets.h"
#include "um/packed_index_array.h"
#include "um/url_key.h"

namespace um::db {

class UrlKeyList {
public:
    // Appends the `count` keys stored little-endian, 8 bytes each, at `bytes`.
    void AppendKeys(const std::uint8_t* bytes, std::size_t count);

    // Sorts the keys ascending, moving each key's reference with it (equal keys keep their load
    // order), then packs the references' set numbers into `categorySets` and empties `links`.
    void Build();

    // The position of `key` once built, -1 when it is not listed.
    std::ptrdiff_t Find(UrlKey key) const { return FindUrlKey(keys.data(), keys.size(), key); }

    std::vector<UrlKey> keys;
    // One per key while loading, in key order; empty for the white list.
    std::vector<CategorySetRef> links;
    // One set number per key after the build; null for a list without references.
    std::unique_ptr<PackedIndexArray> categorySets;
};

}  // namespace um::db
