// The decoder of the squeeze container's LZ77 stream (the LZEXE bit layout). Its encoder,
// SqueezeCompress, is in lzexe_encode.h.
#pragma once

#include <cstdint>
#include <optional>

namespace zaf_sqz {

// Decodes the stream in the `packed_size` bytes at `packed` into the `output_size` bytes at
// `output` and returns the number of bytes written when the end marker is reached. Empty when
// the stream would read past its packed bytes, write past the output or copy from before the
// output's start.
std::optional<std::uint32_t> LzexeDecode(const std::uint8_t* packed, std::uint32_t packed_size,
                                         std::uint8_t* output, std::uint32_t output_size);

}  // namespace zaf_sqz
