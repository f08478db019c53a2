// A keyword matcher of the URL-mask library: every occurrence of the database's keywords in a
// text, with the keyword's category codes. Parental-control check factories make them; each
// one serves one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace um::easy {

// One category code of one accepted occurrence.
struct KeywordMatch {
    // The code's first and second byte (0 to 255).
    std::uint32_t first;
    std::uint32_t second;
    // The keyword with its wildcards: "*" in front unless it is anchored at its start, "*"
    // behind unless it is anchored at its end.
    std::string keyword;
    // The occurrence's first byte, counted from the start of the text.
    std::uint32_t offset;
};

class KeywordMatcherI {
public:
    // The occurrences in the `length` bytes at `text` (not necessarily zero-terminated), by
    // ending position, at one position the longest keyword first. The list stays valid until
    // the next Match on this matcher or its destruction. um::Error for a null text with a
    // non-zero length.
    virtual const std::vector<KeywordMatch>& Match(const char* text, std::uint32_t length) = 0;
    virtual ~KeywordMatcherI() = default;
};

}  // namespace um::easy
