// The cloud record decoders over arbitrary input: the binary decoder fed in pieces, and the
// XML-like reader. Every input must end in a status, within the allocator's bound, with nothing
// leaked; a record that decoded must measure, encode and copy consistently.
//
// Input: byte 0 chooses the reader (and the record type), byte 1 the size of the binary pieces;
// the rest is the record's form.
#include <cstddef>
#include <cstdint>

#include "ZUtils/zaf_error.h"
#include "record_fuzzing.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/sample_records.h"
#include "zaf_test/test_allocator.h"

namespace {

using hvn_fuzz::Check;

template <class Record>
void DecodeInPieces(const ZafAllocator* allocator, const std::uint8_t* data, std::size_t size,
                    std::size_t piece)
{
    Record record(allocator);
    hvn_fuzz::DecodeInPieces(record, data, size, piece);
}

template <class Record>
void ReadText(const ZafAllocator* allocator, const std::uint8_t* data, std::size_t size)
{
    Record record(allocator);
    hvn_fuzz::ReadText(record, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static zaf_test::LogCapture quiet(ZAF_LOG_QUIET);
    zaf_test::TestAllocator allocator;
    allocator.RefuseAbove(hvn_fuzz::kLargestBlock);
    const std::size_t piece = data[1] % 16 + 1;
    const std::uint8_t* form = data + 2;
    const std::size_t form_size = size - 2;
    try {
        switch (data[0] % 5) {
        case 0:
            DecodeInPieces<zaf_test::LibraryList>(allocator.get(), form, form_size, piece);
            break;
        case 1:
            DecodeInPieces<zaf_test::SampleFields>(allocator.get(), form, form_size, piece);
            break;
        case 2:
            DecodeInPieces<hvn::SequenceOF<hvn::String>>(allocator.get(), form, form_size, piece);
            break;
        case 3:
            ReadText<zaf_test::LibraryList>(allocator.get(), form, form_size);
            break;
        default:
            ReadText<hvn::SequenceOF<unsigned long long>>(allocator.get(), form, form_size);
            break;
        }
    } catch (const ZAFErrorException& error) {
        // Only a refused allocation, or a list past its element ceiling, leaves a decoder.
        Check(error.code() == ZAF_ERROR_NO_MEMORY || error.code() == ZAF_ERROR_INVALID_ARGUMENT);
    }
    Check(allocator.live_blocks() == 0);
    return 0;
}
