// The encoder of the squeeze container's LZ77 stream (the LZEXE bit layout): greedy matching over
// hash chains in bounded memory. LzexeDecode in lzexe_decode.h reads what it writes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zaf_sqz {

// Writes the stream of the `length` bytes at `content` to `output`, ending with the end marker.
// Returns the number of bytes written, 0 when a write failed.
std::uint32_t SqueezeCompress(const std::uint8_t* content, std::FILE* output, std::uint32_t length);

}  // namespace zaf_sqz
