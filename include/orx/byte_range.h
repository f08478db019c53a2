// Byte ranges the caller owns: [begin, end), to fill or to read from.
#pragma once

#include <cstdint>

namespace orx {

struct ByteRange {
    std::uint8_t* begin = nullptr;
    std::uint8_t* end = nullptr;

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(end - begin); }
};

struct ConstByteRange {
    const std::uint8_t* begin;
    const std::uint8_t* end;
};

}  // namespace orx
