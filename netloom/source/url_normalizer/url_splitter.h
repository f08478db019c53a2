// The URL splitter: one walk over a URL text, unit by unit, that finds its parts (scheme, user,
// password, host, port, path, query, fragment) and reports each, as a range of the text, to a
// sink. One grammar in two instances: over bytes for the 8-bit URL parser, and over 32-bit code
// points for the URL storage; they differ in the unit type, the options and the sink.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/url_part_kind.h"

namespace UrlNorm {

struct UrlSplitOptions {
    // A "\" counts as "/" wherever the grammar tests for "/".
    std::uint8_t backslashIsSlash = 0;
    // Further "/" right after "scheme://" are skipped; without it such a "/" starts the path and
    // the host stays empty.
    std::uint8_t skipSlashRun = 0;
};

// Receives the reports of one split, in the order of their parts in the text.
template <class Unit>
class UrlSplitSink {
public:
    // `length` units of the text from `start`; a length of 0 is an empty part.
    virtual void Report(UrlPartKind kind, const Unit* start, std::uint32_t length) = 0;
    // The separator of the part reported last (":", "@" or "://"), or a lone "@" that ends the
    // user information.
    virtual void ReportSeparator(UrlPartKind kind, const Unit* text, std::uint32_t length) = 0;
    // The scheme reported next was taken for news, or for mailto, by a prefix of its name.
    virtual void OnNewsScheme() {}
    virtual void OnMailtoScheme() {}

protected:
    ~UrlSplitSink() = default;
};

// True when the whole text fits the grammar: the sink then has every part found. False on the
// first unit that does not fit, when the text ends in a state that cannot end a URL, and for a
// null or empty text; the reports made before stay with the sink. With `lenientScheme` non-zero
// the scheme before "://" is not checked. Instances for char and char32_t.
template <class Unit>
bool SplitUrl(UrlSplitSink<Unit>& sink, const UrlSplitOptions& options, const Unit* text,
              std::uint32_t length, std::uint32_t lenientScheme);

}  // namespace UrlNorm
