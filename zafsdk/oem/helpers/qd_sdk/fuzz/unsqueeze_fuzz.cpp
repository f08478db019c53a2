// The SDK's container reader over arbitrary input. The first byte picks the road: odd values get
// the header's CRC field rewritten to match, so that the decoder and the record checks see inputs
// past the CRC check as well. Failures are exceptions; anything else (a crash, a sanitizer
// report, a range outside the output) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ZUtils/squeeze_format.h"
#include "oem/helpers/qd_sdk/unsqueeze.h"
#include "orx/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> input(data + 1, data + size);
    if ((data[0] & 1) && input.size() >= zaf_sqz::kSqueezeHeaderSize) {
        const std::uint32_t packed =
            static_cast<std::uint32_t>(input.size() - zaf_sqz::kSqueezeHeaderSize);
        zaf_sqz::StoreLe32(input.data() + zaf_sqz::kCompressedSizeOffset, packed);
        zaf_sqz::StoreLe32(input.data() + zaf_sqz::kCrcOffset,
                           zaf_sqz::Crc32(0, input.data() + zaf_sqz::kSqueezeHeaderSize, packed));
    }
    std::vector<std::uint8_t> output;
    try {
        const auto [first, last] = qd_sdk::Unsqueeze(input.data(), input.size(), output);
        if (first < output.data() || last != output.data() + output.size() || first > last)
            std::abort();
    } catch (const orx::CheckFailedException&) {
    }
    return 0;
}
