// A URL text that the caller owns, as the Transform operations of the URL normaliser take it:
// [begin, end) of 8-bit or UTF-16 units, without a terminating zero.
#pragma once

namespace netloom {

template <class Unit>
struct UrlTextRange {
    const Unit* begin = nullptr;
    const Unit* end = nullptr;
};

using UrlTextRange8 = UrlTextRange<char>;
using UrlTextRange16 = UrlTextRange<char16_t>;

}  // namespace netloom
