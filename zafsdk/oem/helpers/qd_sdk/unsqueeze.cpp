/*
 * Checks a squeezed container, unpacks it and finds the content of the file record inside.
 * Unsqueeze works from the outer header through the unpacking to the record's own header, and each
 * stage relies on sizes that the one before has checked. Failures found here leave through Fail as
 * a CheckFailedException with a fixed line number.
 */
#include "oem/helpers/qd_sdk/unsqueeze.h"

#include "ZUtils/squeeze_format.h"
#include "orx/exception.h"

namespace qd_sdk {

namespace {

constexpr const char* kUnsqueezeSource = "oem/helpers/qd_sdk/unsqueeze";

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
    // The version plays no part here; a damaged container is never taken for a valid one.
    SqueezeHeader header;
    // A kVersion fault goes on as if there were none; the other faults end in Fail, which does not
    // return, so those cases need no break.
    switch (CheckSqueezed(data, size, SqueezeReading{false, false}, header)) {
    case SqueezeFault::kNone:
    case SqueezeFault::kVersion:
        break;
    case SqueezeFault::kTooShort:
        Fail(165, "Invalid squeezed data: too small");
    case SqueezeFault::kMagic:
        Fail(167, "Invalid squeeze header: magic does not match");
    case SqueezeFault::kPackedSize:
        Fail(168, "Invalid squeeze header: actual packed size does not match recorded one");
    case SqueezeFault::kCrc:
        Fail(169, "Invalid squeeze header: CRC of packed data does not match recorded one");
    case SqueezeFault::kUnpackedSize:
        Fail(172, kSizeMismatch);
    }

    out.assign(header.original_size, 0);
    if (!UnpackSqueezed(header, data + kSqueezeHeaderSize, out.data()))
        Fail(172, kSizeMismatch);

    // Once this check has passed, subtracting kFileRecordHeadSize from the unpacked size cannot
    // wrap.
    const std::uint32_t unpacked_size = header.original_size;
    if (unpacked_size < kFileRecordHeadSize)
        Fail(175, "Invalid unsqueezed file header: too small");
    if (LoadLe32(out.data() + kRecordMagicOffset) != kFileRecordMagic)
        Fail(177, "Invalid unsqueezed file header: magic does not match");
    // The record must be exactly head, name and content: a name of 8 bytes and a content of 100
    // need an unpacked size of kFileRecordHeadSize + 108.
    const std::uint32_t data_length = LoadLe32(out.data() + kRecordContentSizeOffset);
    const std::uint32_t name_length = LoadLe32(out.data() + kRecordNameSizeOffset);
    // 32-bit arithmetic as the record's fields are 32-bit; a name longer than the data wraps
    // and cannot match.
    if (static_cast<std::uint32_t>(unpacked_size - name_length) !=
            static_cast<std::uint32_t>(data_length + kFileRecordHeadSize) ||
        name_length > unpacked_size - kFileRecordHeadSize)
        Fail(178, "Invalid Unsqueezed data: actual size does not math recorded one in file header");
    // Skips head and name, so the range covers just the content. Both pointers point into `out`;
    // resizing or destroying the vector invalidates them.
    const std::uint8_t* first = out.data() + kFileRecordHeadSize + name_length;
    return {first, out.data() + out.size()};
}

}  // namespace qd_sdk
