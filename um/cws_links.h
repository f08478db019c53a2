// The category link table of the file being loaded: 16-bit little-endian offsets into the
// file's category block, one per keyword, keyword key, black URL mask and black URL key, in
// that order. An iterator over one part reads each link's category-set reference from the
// database's record table.
#pragma once

#include <cstdint>
#include <vector>

#include "um/url_masks.h"

namespace um::db {
class Database;
}

namespace um::intl {

class CWSLinks {
public:
    class CWSIInputIterator final : public db::CWSIInputIteratorI {
    public:
        CWSIInputIterator(const CWSLinks& links, const std::uint8_t* position)
            : links_(&links), position_(position)
        {
        }
        db::CategorySetRef Current() const override;
        void Next() override { position_ += 2; }

    private:
        const CWSLinks* links_;
        const std::uint8_t* position_;
    };

    CWSLinks(std::vector<std::uint8_t> table, const db::Database& database)
        : bytes(std::move(table)), database(&database)
    {
    }

    std::vector<std::uint8_t> bytes;
    const db::Database* database;
    // Null when their part was not read.
    const std::uint8_t* keywordLinks = nullptr;
    const std::uint8_t* keywordKeyLinks = nullptr;
    const std::uint8_t* blackMaskLinks = nullptr;
    const std::uint8_t* blackKeyLinks = nullptr;
};

}  // namespace um::intl
