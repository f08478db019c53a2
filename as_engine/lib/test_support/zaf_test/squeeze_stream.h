// The LZ stream that the system's squeeze writer, SqueezeCompress, makes of some bytes, taken in
// memory: the form the databases hold, for the tests and benchmarks of every reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ZUtils/lzexe_encode.h"

namespace zaf_test {

// The stream of `content`; std::runtime_error when the writer fails or its count is not what
// it wrote.
inline std::vector<std::uint8_t> SqueezeCompressed(const std::vector<std::uint8_t>& content)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (!stream)
        throw std::runtime_error("open_memstream failed");
    const std::uint32_t written = zaf_sqz::SqueezeCompress(
        content.data(), stream, static_cast<std::uint32_t>(content.size()));
    const bool closed = std::fclose(stream) == 0;
    const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (written == 0 || !closed || written != size)
        throw std::runtime_error("SqueezeCompress failed");
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

}  // namespace zaf_test
