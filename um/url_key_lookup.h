// The URL key lookups of a URL check. A normalised URL has up to four candidates, tried in this
// order: the URL range (host and path without a leading "www."), its directory (when that is
// neither the whole range nor the host), the host, and the host's last two labels (when it has
// at least two dots). Each candidate's key is the MD5 fold of its text (MakeUrlKey); the first
// key that a list holds is a hit and adds the list's categories for it.
//
// The white pass records the candidates with their keys, so that the black pass searches the
// same keys without hashing again.
#pragma once

#include <cstdint>
#include <vector>

#include "um/database.h"
#include "um/normalized_url.h"
#include "um/url_checker.h"
#include "um/url_key.h"
#include "um/url_key_list.h"

namespace um::easy {

class UrlKeyLookup {
public:
    // A recorded candidate: its key and its range in the text of the URL it came from.
    struct Candidate {
        UrlKey key;
        std::uint32_t begin;
        std::uint32_t end;
    };

    // Forgets the recorded candidates, then records the candidates of `url` one after the other
    // and searches each in `list`; at the first found, appends its matches and returns true.
    bool Record(const NormalizedURL& url, const db::UrlKeyList& list, const db::Database& database,
                std::vector<CategoryMatch>& matches);

    // The recorded candidates of `url`, the URL that Record was given, searched in `list` in
    // their order.
    bool SearchRecorded(const NormalizedURL& url, const db::UrlKeyList& list, const db::Database& database,
                        std::vector<CategoryMatch>& matches) const;

    // The candidates of `url` searched in `list`, not recorded.
    static bool Search(const NormalizedURL& url, const db::UrlKeyList& list, const db::Database& database,
                       std::vector<CategoryMatch>& matches);

    void Clear() { candidates_.clear(); }
    const std::vector<Candidate>& candidates() const { return candidates_; }

private:
    std::vector<Candidate> candidates_;
};

}  // namespace um::easy
