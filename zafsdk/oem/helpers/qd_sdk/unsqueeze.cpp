#include "oem/helpers/qd_sdk/unsqueeze.h"

#include <optional>

#include "ZUtils/lzexe_decode.h"
#include "ZUtils/squeeze_format.h"
#include "orx/exception.h"

namespace qd_sdk {

namespace {

constexpr const char* kUnsqueezeSource = "oem/helpers/qd_sdk/unsqueeze";

// The most unpacked bytes one packed byte can stand for (a three-byte long copy of 256 bytes
// with its two control bits): a larger recorded size cannot be decoded and is refused before
// its buffer is allocated.
constexpr std::uint64_t kMostBytesPerPackedByte = 86;

[[noreturn]] void Fail(std::int32_t line, const char* message)
{
    throw orx::CheckFailedException(kUnsqueezeSource, line) << message;
}

constexpr const char* kSizeMismatch =
    "Error unsqueezing data: unpacked data size does not match recorded one";

}  // namespace

std::pair<const std::uint8_t*, const std::uint8_t*> Unsqueeze(const std::uint8_t* data,
                                                              std::size_t size,
                                                              std::vector<std::uint8_t>& out)
{
    using namespace zaf_sqz;
    if (!data || size < kSqueezeHeaderSize)
        Fail(165, "Invalid squeezed data: too small");
    const SqueezeHeader header = ReadSqueezeHeader(data);
    if (header.magic != kSqueezeMagic)
        Fail(167, "Invalid squeeze header: magic does not match");
    if (size - kSqueezeHeaderSize != header.compressed_size)
        Fail(168, "Invalid squeeze header: actual packed size does not match recorded one");
    const std::uint8_t* packed = data + kSqueezeHeaderSize;
    // A damaged container is never taken for a valid one.
    if (Crc32(0, packed, header.compressed_size) != header.crc)
        Fail(169, "Invalid squeeze header: CRC of packed data does not match recorded one");
    if (header.original_size > kMostBytesPerPackedByte * header.compressed_size)
        Fail(172, kSizeMismatch);

    out.assign(header.original_size, 0);
    const std::optional<std::uint32_t> decoded =
        LzexeDecode(packed, header.compressed_size, out.data(), header.original_size);
    if (decoded != header.original_size)
        Fail(172, kSizeMismatch);
    UnscrambleBytes(out.data(), out.size());

    const std::uint32_t unpacked_size = header.original_size;
    if (unpacked_size < kFileRecordHeadSize)
        Fail(175, "Invalid unsqueezed file header: too small");
    if (LoadLe32(out.data() + kRecordMagicOffset) != kFileRecordMagic)
        Fail(177, "Invalid unsqueezed file header: magic does not match");
    const std::uint32_t data_length = LoadLe32(out.data() + kRecordContentSizeOffset);
    const std::uint32_t name_length = LoadLe32(out.data() + kRecordNameSizeOffset);
    // 32-bit arithmetic as the record's fields are 32-bit; a name longer than the data wraps
    // and cannot match.
    if (static_cast<std::uint32_t>(unpacked_size - name_length) !=
            static_cast<std::uint32_t>(data_length + kFileRecordHeadSize) ||
        name_length > unpacked_size - kFileRecordHeadSize)
        Fail(178, "Invalid Unsqueezed data: actual size does not math recorded one in file header");
    const std::uint8_t* first = out.data() + kFileRecordHeadSize + name_length;
    return {first, out.data() + out.size()};
}

}  // namespace qd_sdk
