// The 64-bit key of a URL piece, as the URL key lists of the database hold it: the MD5 digest
// of the bytes with its two halves, each read as a little-endian 64-bit number, XORed. Its low
// word is digest words 0 ^ 2, its high word words 1 ^ 3 (all little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace um {

using UrlKey = std::uint64_t;

UrlKey MakeUrlKey(const char* begin, const char* end) noexcept;
// The key of the whole text.
UrlKey MakeUrlKey(const std::string& text) noexcept;

// The position of `key` in `keys`, which ascend as unsigned 64-bit numbers; -1 when it is not
// there.
std::ptrdiff_t FindUrlKey(const UrlKey* keys, std::size_t count, UrlKey key) noexcept;

}  // namespace um
