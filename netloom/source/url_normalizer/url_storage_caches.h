// The working vectors of one URL storage, from which its operations and the normalisation of its
// parts lease every buffer and segment list they need.
#pragma once

#include <cstdint>

#include "netloom/source/url_normalizer/code_point_view.h"
#include "netloom/source/url_normalizer/vector_cache.h"
#include "orx/vector.h"

namespace UrlNorm {

// Indexes into a storage's text: [begin, end); {0, 0} for an absent part.
struct PartRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    bool empty() const noexcept { return begin >= end; }
};

// A normalised part as pieces of text, in order.
using SegmentList = orx::vector_t<CodePointView>;
using CodePointBuffer = orx::vector_t<char32_t>;

// The room a buffer is given at once for `n` units: the smallest power of two not below n (1 for
// 0), or 0xFFFFFFFF when that does not fit in 32 bits, which no vector can reserve.
constexpr std::uint32_t PowerOfTwoRoom(std::uint64_t n)
{
    std::uint64_t room = 1;
    while (room < n)
        room <<= 1;
    return room > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(room);
}

struct UrlStorageCaches {
    VectorCache<char32_t> points;
    VectorCache<CodePointView> segments;
};

}  // namespace UrlNorm
