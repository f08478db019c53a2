/*
 * Looks a normalised URL up in a key list by hashing ranges of its text, from the whole URL
 * towards the bare domain, and stops at the first hit. Record keeps the key and offsets of each
 * range it tries, and SearchRecorded runs these against another list. After a hit Record has kept
 * only the ranges up to it, so the recorded set is complete only when it returned false.
 */
#include "um/url_key_lookup.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "um/category_matches.h"

namespace um::easy {
namespace {

// Half-open offsets into the URL's text.
struct KeyCandidateRange {
    std::uint32_t begin;
    std::uint32_t end;
};

// The candidates of `url` in their order; returns how many there are.
std::size_t KeyCandidatesOf(const NormalizedURL& url, std::array<KeyCandidateRange, 4>& out)
{
    const std::uint32_t host = url.hostBegin;
    if (url.length <= host)
        return 0;
    // At most four ranges are added below, which is what the caller's array holds.
    std::size_t count = 0;
    out[count++] = {host, url.length};
    const char* const text = url.text.data();
    const auto directory =
        static_cast<std::uint32_t>(CutToDirectory(text + host, text + url.length) - text);
    // A directory equal to the whole range or to the host would only repeat a lookup that is made
    // anyway.
    if (directory != url.length && directory != url.hostEnd)
        out[count++] = {host, directory};
    out[count++] = {host, url.hostEnd};
    // No longer suffix than the last two labels is ever tried.
    std::uint32_t dots = 0;
    // Scans backwards for the second dot from the end: in "a.b.c.d" it is at offset 3, so `at` is
    // 4 and the range is "c.d". A host with a single dot adds nothing, being its own last two
    // labels.
    for (std::uint32_t at = url.hostEnd; at > host; --at) {
        if (text[at - 1] == '.' && ++dots == 2) {
            out[count++] = {at, url.hostEnd};
            break;
        }
    }
    return count;
}

// Searches the candidates of `url` in `list` in their order, appending each to `record` when
// given; at the first found, appends the list's categories for it with its text.
bool SearchKeyCandidates(const NormalizedURL& url, const db::UrlKeyList& list, const db::Database& database,
                         std::vector<CategoryMatch>& matches, std::vector<UrlKeyLookup::Candidate>* record)
{
    std::array<KeyCandidateRange, 4> ranges;
    const std::size_t count = KeyCandidatesOf(url, ranges);
    const char* const text = url.text.data();
    for (std::size_t i = 0; i < count; ++i) {
        const auto [begin, end] = ranges[i];
        const UrlKey key = MakeUrlKey(text + begin, text + end);
        // Stored before the search, so the range that hits is recorded too.
        if (record != nullptr)
            record->push_back({key, begin, end});
        const std::ptrdiff_t position = list.Find(key);
        if (position >= 0) {
            // The position among the sorted keys also indexes the packed set numbers, as Build
            // stores both in the same order.
            AppendCategoryMatches(database, list.categorySets.get(), static_cast<std::size_t>(position),
                                  std::string_view(text + begin, end - begin), matches);
            return true;
        }
    }
    return false;
}

}  // namespace

bool UrlKeyLookup::Record(const NormalizedURL& url, const db::UrlKeyList& list, const db::Database& database,
                          std::vector<CategoryMatch>& matches)
{
    // Old offsets would point into the text of a different URL.
    candidates_.clear();
    return SearchKeyCandidates(url, list, database, matches, &candidates_);
}

bool UrlKeyLookup::SearchRecorded(const NormalizedURL& url, const db::UrlKeyList& list,
                                  const db::Database& database, std::vector<CategoryMatch>& matches) const
{
    for (const Candidate& candidate : candidates_) {
        const std::ptrdiff_t position = list.Find(candidate.key);
        if (position >= 0) {
            AppendCategoryMatches(database, list.categorySets.get(), static_cast<std::size_t>(position),
                                  std::string_view(url.text.data() + candidate.begin, candidate.end - candidate.begin),
                                  matches);
            return true;
        }
    }
    return false;
}

bool UrlKeyLookup::Search(const NormalizedURL& url, const db::UrlKeyList& list, const db::Database& database,
                          std::vector<CategoryMatch>& matches)
{
    // Without a record the kept candidates stay untouched, so this may run between Record and
    // SearchRecorded.
    return SearchKeyCandidates(url, list, database, matches, nullptr);
}

}  // namespace um::easy
