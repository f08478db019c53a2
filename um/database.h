// The in-memory URL-mask database: filled from one or more "UFDB" files (LoadDatabase), then
// built once into its read-only form. It owns its category sets, the black and white URL key
// lists, the black and white mask sets that its factory attaches, and the keyword block. After
// the build an item's categories are found as: its set number (from a PackedIndexArray), the
// set's range in `categorySetRanges`, the codes in `categoryCodes`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "um/category_sets.h"
#include "um/input_stream.h"
#include "um/keyword_block.h"
#include "um/packed_index_array.h"
#include "um/url_key_list.h"
#include "um/url_masks.h"

namespace um::db {

class Database {
public:
    // Bits of the load flags; 0 checks the header only.
    enum LoadFlags : std::uint32_t {
        // The category links of the URL items (with any non-zero flags the category block, both
        // key lists and both mask sections are read).
        LoadUrlLinks = 1,
        // The keyword section and its links.
        LoadKeywords = 2,
    };

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // LoadDatabase with its errors as a status: 0 success; a db::Error's code (1 or 2); 2 for
    // a short read, 3 for a failed one. A missing mask set throws db::Error code 4; other
    // exceptions pass through. What a failed load appended stays.
    std::uint32_t Load(const std::shared_ptr<InputStreamI>& stream, std::uint32_t flags);

    // Numbers the category sets, sorts the key lists, builds the mask sets and the keywords and
    // flattens the sets: 0, or the code of a db::Error (4 when a mask set is missing). Other
    // exceptions (um::OutOfRangeError, std::out_of_range, std::bad_alloc) pass through.
    std::uint32_t Build();

    // The codes of set `number` after the build; none for a number beyond the sets.
    std::pair<const CategoryCode*, const CategoryCode*> CategorySet(std::uint32_t number) const;
    // The codes of the set that `sets` numbers for item `item` (a key, a mask, a keyword) after
    // the build; none without `sets`, for an item beyond its count or a number beyond the sets.
    std::pair<const CategoryCode*, const CategoryCode*> CategoriesOf(const PackedIndexArray* sets,
                                                                     std::size_t item) const;

    // Filled by the build: the codes of every set, set after set, and each set's range.
    std::vector<CategoryCode> categoryCodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> categorySetRanges;
    // Filled while loading, emptied by the build.
    CategorySetIndex categorySetIndex;
    // Of the file being loaded: at each offset of its category block where a record starts,
    // that record's set and a set bit; the block's bytes.
    std::vector<CategorySetRef> recordTable;
    std::vector<bool> recordStarts;
    std::vector<std::uint8_t> categoryBlock;
    UrlKeyList blackKeys;
    UrlKeyList whiteKeys;
    std::unique_ptr<mask::URLMasksI> blackMasks;
    std::unique_ptr<mask::URLMasksI> whiteMasks;
    KeywordBlock keywords;

private:
    void RefuseAfterBuild() const;

    bool built_ = false;
};

// Reads one database file into `database` (flags: Database::LoadFlags). db::Error code 1 for a
// wrong magic or version; code 2, with a warning, for a header or section that does not hold
// together, and for non-zero flags without LoadUrlLinks (the URL items' links would be missing);
// code 4 when a mask set is missing; intl::FileIOError for a failed or short read, and code 1
// (a failed read) for a null stream.
void LoadDatabase(Database& database, const std::shared_ptr<InputStreamI>& stream, std::uint32_t flags);

}  // namespace um::db
