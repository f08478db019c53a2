// The IPv4 grammar of a URL's host: dot-separated numbers, each decimal, hexadecimal ("0x"
// with a lower-case x) or octal (a leading 0, also a lone 0).
#pragma once

#include <array>
#include <cstddef>

#include "um/meta_string_impl.h"

namespace um {

template <class Iterator>
class ParsedIP {
public:
    // Reads as many parts as the grammar matches from the start of [begin, end).
    ParsedIP(Iterator begin, Iterator end);

    // The grammar matched the whole text, with one to four parts whose values fit an address:
    // every part but the last at most 255, the last filling the bytes that are left.
    bool IsAddress() const;

    // Every part matched, counted; the first kKeptParts are kept (a host with more is no
    // address).
    static constexpr std::size_t kKeptParts = 4;
    std::size_t partCount = 0;
    std::array<MetaStringImpl<Iterator>, kKeptParts> parts{};
    // Some part matched the hexadecimal or the octal form.
    bool exotic = false;
    // The parts reach the end of the text.
    bool matchedAll = false;
};

extern template class ParsedIP<TextIterator>;

}  // namespace um
