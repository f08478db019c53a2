/*
 * Turns a squeeze container held in memory into the content of the one file record packed in it.
 * CheckSqueezed vets the header, UnpackSqueezed fills a local buffer, and the record's magic and
 * sizes are then checked in that buffer. The caller's output changes only in the final swap, so a
 * refusal leaves it as it was.
 */
#include "unsqueeze.h"

#include <cstring>

#include "ZUtils/squeeze_format.h"
#include "orx/trace_message.h"

namespace crateio {

namespace {

orx::result_t Refuse(orx::ITracer* tracer, const char* reason)
{
    ORX_TRACE(tracer, orx::kTraceError) << reason;
    return orx::sFalse;
}

}  // namespace

orx::result_t Unsqueeze(ByteVector& input, ByteVector& output, orx::ITracer* tracer)
{
    using namespace zaf_sqz;
    constexpr const char* kDecodedLength = "crtio\tDecoded length not equal to dwOriginalSize";
    SqueezeHeader header;
    // The comparison below needs SqueezeFault's enumerators in the order of the checks: a value
    // above kPackedSize means that compressed_size fits the input, so the resize can only shorten
    // it.
    const SqueezeFault fault =
        CheckSqueezed(input.data(), input.size(), SqueezeReading{true, true}, header);
    // Once the sizes fit, the tail goes, whatever a later check finds.
    if (fault == SqueezeFault::kNone || fault > SqueezeFault::kPackedSize)
        input.resize(kSqueezeHeaderSize + header.compressed_size);
    switch (fault) {
    case SqueezeFault::kNone:
        break;
    case SqueezeFault::kTooShort:
        return Refuse(tracer, "crtio\tSize of a file is less than required");
    case SqueezeFault::kMagic:
        return Refuse(tracer, "crtio\tSqueezed file's signature is wrong");
    case SqueezeFault::kVersion:
        return Refuse(tracer, "crtio\tFile has been squeezed by not supported version of squeeze");
    case SqueezeFault::kPackedSize:
        return Refuse(tracer, "crtio\tFile size is less than dwCompressedSize value");
    case SqueezeFault::kCrc:
        return Refuse(tracer, "crtio\tCRC check failed");
    case SqueezeFault::kUnpackedSize:
        return Refuse(tracer, kDecodedLength);
    }

    ByteVector unpacked;
    unpacked.resize(header.original_size);
    if (!UnpackSqueezed(header, input.data() + kSqueezeHeaderSize, unpacked.data()))
        return Refuse(tracer, kDecodedLength);

    if (unpacked.size() < kFileRecordHeadSize)
        return Refuse(tracer, "crtio\tFile size is less than file header");
    std::uint8_t* record = unpacked.data();
    if (LoadLe32(record + kRecordMagicOffset) != kFileRecordMagic)
        return Refuse(tracer, "crtio\tFile is broken: signature is wrong");
    const std::uint32_t content_size = LoadLe32(record + kRecordContentSizeOffset);
    const std::uint32_t name_size = LoadLe32(record + kRecordNameSizeOffset);
    // Added in 64 bits: 12 + 0xFFFFFFF4 + 15 would wrap to 15 in 32 bits and pass for a 15-byte
    // record.
    if (std::uint64_t{kFileRecordHeadSize} + name_size + content_size != unpacked.size())
        return Refuse(tracer,
                      "crtio\tPacked IO with more than one file are not supported (or current IO "
                      "is corrupted)");

    // The ranges overlap when the content is longer than head and name together, hence memmove. It
    // must precede the resize, which cuts off the end of the content's old place.
    std::memmove(record, record + kFileRecordHeadSize + name_size, content_size);
    unpacked.resize(content_size);
    output.swap(unpacked);
    return orx::sOk;
}

}  // namespace crateio
