// The cloud record decoders over arbitrary input: the binary decoder fed in pieces, and the
// XML-like reader. Every input must end in a status, within the allocator's bound, with nothing
// leaked; a record that decoded must measure, encode and copy consistently.
//
// Input: byte 0 chooses the reader (and the record type), byte 1 the size of the binary pieces;
// the rest is the record's form.
#include <cstddef>
#include <cstdint>

#include "record_fuzzing.h"
#include "zaf_test/sample_records.h"

namespace {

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
    const std::size_t piece = data[1] % 16 + 1;
    const std::uint8_t* form = data + 2;
    const std::size_t form_size = size - 2;
    hvn_fuzz::WithBoundedAllocator([&](const ZafAllocator* allocator) {
        switch (data[0] % 5) {
        case 0:
            DecodeInPieces<zaf_test::LibraryList>(allocator, form, form_size, piece);
            break;
        case 1:
            DecodeInPieces<zaf_test::SampleFields>(allocator, form, form_size, piece);
            break;
        case 2:
            DecodeInPieces<hvn::SequenceOF<hvn::String>>(allocator, form, form_size, piece);
            break;
        case 3:
            ReadText<zaf_test::LibraryList>(allocator, form, form_size);
            break;
        default:
            ReadText<hvn::SequenceOF<unsigned long long>>(allocator, form, form_size);
            break;
        }
    });
    return 0;
}
