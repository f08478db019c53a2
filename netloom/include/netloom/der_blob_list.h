// A list of DER blobs (certificates) that the caller owns: a pair of pointers over byte ranges,
// each one DER-encoded X.509 certificate, in the caller's order.
#pragma once

#include <cstdint>

#include "orx/byte_range.h"

namespace netloom {

struct DerBlobList {
    const orx::ConstByteRange* begin = nullptr;
    const orx::ConstByteRange* end = nullptr;

    bool empty() const noexcept { return begin == end; }
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(end - begin); }
};

#if defined(__i386__)
static_assert(sizeof(orx::ConstByteRange) == 8);
static_assert(sizeof(DerBlobList) == 8);
#endif

}  // namespace netloom
