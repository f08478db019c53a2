// The container reader over arbitrary input. The first byte picks the road: odd values get the
// header's CRC field rewritten to match, so that the LZ decoder and the record checks see
// inputs past the CRC check as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ZUtils/squeeze_format.h"
#include "unsqueeze.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool fix_crc = data[0] & 1;
    crateio::ByteVector input;
    input.append(data + 1, data + size);
    if (fix_crc && input.size() >= zaf_sqz::kSqueezeHeaderSize) {
        const zaf_sqz::SqueezeHeader header = zaf_sqz::ReadSqueezeHeader(input.data());
        const std::size_t packed = input.size() - zaf_sqz::kSqueezeHeaderSize;
        if (header.compressed_size <= packed) {
            zaf_sqz::StoreLe32(input.data() + zaf_sqz::kCrcOffset,
                               zaf_sqz::Crc32(0, input.data() + zaf_sqz::kSqueezeHeaderSize,
                                              header.compressed_size));
        }
    }
    const std::size_t given = input.size();
    crateio::ByteVector output;
    if (crateio::Unsqueeze(input, output, nullptr) == orx::sOk) {
        // The content is a part of the unpacked data, which the packed bytes bound.
        if (output.size() + zaf_sqz::kFileRecordHeadSize > 86ull * given)
            std::abort();
    }
    if (input.size() > given)
        std::abort();
    return 0;
}
