// Category sets of the URL-mask database: the sorted lists of 2-byte category codes that items
// refer to, stored once however many items share them. While files are loaded an item holds a
// reference to its set's entry in the database's index; the build numbers the entries in
// ascending order of their lists, and the items' references become set numbers packed into a
// PackedIndexArray.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "um/packed_index_array.h"

namespace um::db {

// A category code: its first byte times 256 plus its second byte, so that codes order by their
// first byte, then their second, both unsigned.
using CategoryCode = std::uint16_t;

constexpr std::uint32_t FirstByte(CategoryCode code) { return code >> 8; }
constexpr std::uint32_t SecondByte(CategoryCode code) { return code & 0xFFu; }

struct CategorySetEntry {
    // Valid once the database is built.
    std::uint32_t number = 0;
};

// Stable while the index holds the entry (std::map nodes do not move); null for none.
using CategorySetRef = const CategorySetEntry*;

// A sorted code list to its entry; lists compare code by code, a prefix first.
using CategorySetIndex = std::map<std::vector<CategoryCode>, CategorySetEntry>;

// The set numbers of `links`, which the build has numbered, packed in their order; `links` is
// emptied. Null when `links` is empty. std::out_of_range when a number needs 32 bits.
std::unique_ptr<PackedIndexArray> PackSetNumbers(std::vector<CategorySetRef>& links);

}  // namespace um::db
