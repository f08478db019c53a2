// The squeeze container reader over arbitrary bytes, and the LZ coder over them as content. The
// first byte picks the road: odd values get the header's CRC field rewritten to match, so that
// the decoder and the record checks see inputs past the CRC check as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "ZUtils/lzexe_decode.h"
#include "ZUtils/lzexe_encode.h"
#include "ZUtils/squeeze.h"
#include "ZUtils/squeeze_format.h"
#include "ZUtils/zaf_error.h"
#include "ZUtils/zaf_log.h"

namespace {

// The coder must give back any content exactly.
void RoundTrip(const std::uint8_t* content, std::size_t size)
{
    char* packed = nullptr;
    std::size_t packed_size = 0;
    std::FILE* stream = open_memstream(&packed, &packed_size);
    if (!stream)
        return;
    const std::uint32_t written = zaf_sqz::SqueezeCompress(content, stream, static_cast<std::uint32_t>(size));
    std::fclose(stream);
    if (written != packed_size)
        std::abort();
    std::vector<std::uint8_t> output(size);
    const std::optional<std::uint32_t> decoded =
        zaf_sqz::LzexeDecode(reinterpret_cast<const std::uint8_t*>(packed), static_cast<std::uint32_t>(packed_size),
                             output.data(), static_cast<std::uint32_t>(output.size()));
    if (decoded != size || (size > 0 && std::memcmp(output.data(), content, size) != 0))
        std::abort();
    std::free(packed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Refusals are logged at the error level; standard error would slow the search down.
    log_sink.store(nullptr);
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> input(data + 1, data + size);
    if ((data[0] & 1) && input.size() >= zaf_sqz::kSqueezeHeaderSize) {
        const zaf_sqz::SqueezeHeader header = zaf_sqz::ReadSqueezeHeader(input.data());
        if (header.compressed_size <= input.size() - zaf_sqz::kSqueezeHeaderSize)
            zaf_sqz::StoreLe32(input.data() + zaf_sqz::kCrcOffset,
                               zaf_sqz::Crc32(0, input.data() + zaf_sqz::kSqueezeHeaderSize, header.compressed_size));
    }
    const ZafAllocator* allocator = get_builtin_allocator();
    zaf_sqz::SqueezeEntryList entries(allocator);
    try {
        zaf_sqz::UnsqueezeBuffer(allocator,
                                 zaf_sqz::SqueezeBuffer{"fuzz", input.data(), static_cast<std::uint32_t>(input.size())},
                                 entries, nullptr);
    } catch (const ZAFErrorException&) {
        // Running out of memory for a large announced size is a clean refusal.
    }
    // An entry never holds more than the unpacked data, which the packed bytes bound.
    std::uint64_t total = 0;
    for (const zaf_sqz::SqueezeEntryRef& entry : entries)
        total += entry->content.count() + static_cast<std::uint64_t>(entry->name.length());
    if (total > zaf_sqz::kMostBytesPerPackedByte * input.size())
        std::abort();
    RoundTrip(input.data(), input.size());
    return 0;
}
