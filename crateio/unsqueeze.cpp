#include "unsqueeze.h"

#include <cstring>
#include <optional>

#include "ZUtils/lzexe_decode.h"
#include "ZUtils/squeeze_format.h"
#include "orx/trace_message.h"

namespace crateio {

namespace {

// The most bytes a packed byte can stand for: the long form's three bytes copy 256.
constexpr std::uint64_t kMostBytesPerPackedByte = 86;

orx::result_t Refuse(orx::ITracer* tracer, const char* reason)
{
    ORX_TRACE(tracer, orx::kTraceError) << reason;
    return orx::sFalse;
}

}  // namespace

orx::result_t Unsqueeze(ByteVector& input, ByteVector& output, orx::ITracer* tracer)
{
    using namespace zaf_sqz;
    if (input.size() < kSqueezeHeaderSize)
        return Refuse(tracer, "crtio\tSize of a file is less than required");
    const SqueezeHeader header = ReadSqueezeHeader(input.data());
    if (header.magic != kSqueezeMagic)
        return Refuse(tracer, "crtio\tSqueezed file's signature is wrong");
    if (header.version != kSqueezeVersion)
        return Refuse(tracer, "crtio\tFile has been squeezed by not supported version of squeeze");
    if (header.compressed_size > input.size() - kSqueezeHeaderSize)
        return Refuse(tracer, "crtio\tFile size is less than dwCompressedSize value");
    input.resize(kSqueezeHeaderSize + header.compressed_size);

    const std::uint8_t* packed = input.data() + kSqueezeHeaderSize;
    if (Crc32(0, packed, header.compressed_size) != header.crc)
        return Refuse(tracer, "crtio\tCRC check failed");

    // A size the packed bytes cannot reach is refused before the output is allocated for it.
    if (header.original_size > kMostBytesPerPackedByte * header.compressed_size)
        return Refuse(tracer, "crtio\tDecoded length not equal to dwOriginalSize");
    ByteVector unpacked;
    unpacked.resize(header.original_size);
    const std::optional<std::uint32_t> decoded =
        LzexeDecode(packed, header.compressed_size, unpacked.data(), unpacked.size());
    if (decoded != header.original_size)
        return Refuse(tracer, "crtio\tDecoded length not equal to dwOriginalSize");
    UnscrambleBytes(unpacked.data(), unpacked.size());

    if (unpacked.size() < kFileRecordHeadSize)
        return Refuse(tracer, "crtio\tFile size is less than file header");
    std::uint8_t* record = unpacked.data();
    if (LoadLe32(record + kRecordMagicOffset) != kFileRecordMagic)
        return Refuse(tracer, "crtio\tFile is broken: signature is wrong");
    const std::uint32_t content_size = LoadLe32(record + kRecordContentSizeOffset);
    const std::uint32_t name_size = LoadLe32(record + kRecordNameSizeOffset);
    if (std::uint64_t{kFileRecordHeadSize} + name_size + content_size != unpacked.size())
        return Refuse(tracer,
                      "crtio\tPacked IO with more than one file are not supported (or current IO "
                      "is corrupted)");

    std::memmove(record, record + kFileRecordHeadSize + name_size, content_size);
    unpacked.resize(content_size);
    output.swap(unpacked);
    return orx::sOk;
}

}  // namespace crateio
