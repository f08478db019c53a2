// The keyword matcher of the parental-control check factories: runs a text through the keyword
// block's automaton and reports, for each accepted occurrence, the keyword's category codes,
// the keyword with its wildcards and where the occurrence starts.
//
// The head of a ring of records with one text says which boundaries an occurrence is tested at
// (the byte before it, the byte after it: a space or the text's end passes); each record of the
// ring is reported unless it is anchored at a boundary that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "um/database.h"
#include "um/keyword_block.h"
#include "um/keyword_matcher.h"

namespace um::easy {

class ParCtlKeywordMatcher final : public KeywordMatcherI {
public:
    // Over `keywords`, built, and the category sets of `database`; both must outlive the
    // matcher.
    ParCtlKeywordMatcher(const KeywordBlock& keywords, const db::Database& database);

    const std::vector<KeywordMatch>& Match(const char* text, std::uint32_t length) override;

private:
    // The records of the ring of `head` for the occurrence that ends at byte `last`.
    void Report(const char* text, std::uint32_t length, std::uint32_t head, std::size_t last);

    const KeywordBlock* keywords_;
    const db::Database* database_;
    std::vector<KeywordMatch> matches_;
};

}  // namespace um::easy
