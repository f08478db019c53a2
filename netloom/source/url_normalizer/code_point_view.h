// URL texts and their parts travel through the normaliser as views of 32-bit code points.
#pragma once

#include <cstdint>

namespace UrlNorm {

// Never owns what it points to.
struct CodePointView {
    const char32_t* data = nullptr;
    std::uint32_t length = 0;
};

}  // namespace UrlNorm
