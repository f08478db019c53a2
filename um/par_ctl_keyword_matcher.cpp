/*
 * Turns automaton hits into category matches. Match empties the member vector, scans the text and
 * has Report append to it for each hit. Report walks the ring of records that share the hit's text
 * and skips those with a failed anchor or no categories. The returned reference is to that same
 * vector, so the next Match overwrites it.
 */
#include "um/par_ctl_keyword_matcher.h"

#include <string>

#include "um/error.h"

namespace um::easy {

ParCtlKeywordMatcher::ParCtlKeywordMatcher(const KeywordBlock& keywords, const db::Database& database)
    : keywords_(&keywords), database_(&database)
{
}

const std::vector<KeywordMatch>& ParCtlKeywordMatcher::Match(const char* text, std::uint32_t length)
{
    matches_.clear();
    // Tested before the null check, so a null text of length zero gives an empty result, not an
    // exception.
    if (length == 0)
        return matches_;
    if (text == nullptr)
        throw Error("Keyword matcher: null text of non-zero length");
    keywords_->automaton.Scan(text, length, [this, text, length](std::uint32_t head, std::size_t last) {
        Report(text, length, head, last);
    });
    return matches_;
}

void ParCtlKeywordMatcher::Report(const char* text, std::uint32_t length, std::uint32_t head, std::size_t last)
{
    const std::vector<KeywordRecord>& records = keywords_->records;
    const KeywordRecord& first = records[head];
    const std::size_t start = last + 1 - first.text.size();
    // The anchors that this occurrence does not satisfy, tested once for the ring.
    std::uint32_t failed = 0;
    if ((first.flags & KeywordRecord::TestAfter) != 0 && last + 1 < length && text[last + 1] != ' ')
        failed |= KeywordRecord::AnchoredEnd;
    if ((first.flags & KeywordRecord::TestBefore) != 0 && start != 0 && text[start - 1] != ' ')
        failed |= KeywordRecord::AnchoredStart;
    std::uint32_t number = head;
    do {
        const KeywordRecord& record = records[number];
        const auto [begin, end] = database_->CategoriesOf(keywords_->categorySets.get(), number);
        // Take "cat" found in "concat": last is 5, start is 3, and the byte before is 'n'. If the
        // head asks for the test before, a start-anchored record is skipped here, while one
        // anchored at the end alone is reported as "*cat" at offset 3.
        if ((record.flags & failed) == 0 && begin != end) {
            std::string keyword;
            if ((record.flags & KeywordRecord::AnchoredStart) == 0)
                keyword += '*';
            keyword += record.text;
            if ((record.flags & KeywordRecord::AnchoredEnd) == 0)
                keyword += '*';
            const auto offset = static_cast<std::uint32_t>(last + 1 - record.text.size());
            for (const db::CategoryCode* code = begin; code != end; ++code)
                matches_.push_back({db::FirstByte(*code), db::SecondByte(*code), keyword, offset});
        }
        number = record.next;
    } while (number != head);
}

}  // namespace um::easy
