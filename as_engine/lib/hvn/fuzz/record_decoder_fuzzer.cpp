// The cloud record decoders over arbitrary input: the binary decoder fed in pieces, and the
// XML-like reader (input and checks in zaf_test/decoder_checks.h).
#include <cstddef>
#include <cstdint>

#include "zaf_test/decoder_checks.h"
#include "zaf_test/sample_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return zaf_test::RunDecoderInput(data, size, [](std::uint8_t choice, const ZafAllocator* allocator,
                                                    const std::uint8_t* form, std::size_t form_size,
                                                    std::size_t piece) {
        switch (choice % 5) {
        case 0:
            zaf_test::DecodeInPieces<zaf_test::LibraryList>(allocator, form, form_size, piece);
            break;
        case 1:
            zaf_test::DecodeInPieces<zaf_test::SampleFields>(allocator, form, form_size, piece);
            break;
        case 2:
            zaf_test::DecodeInPieces<hvn::SequenceOF<hvn::String>>(allocator, form, form_size, piece);
            break;
        case 3:
            zaf_test::ReadText<zaf_test::LibraryList>(allocator, form, form_size);
            break;
        default:
            zaf_test::ReadText<hvn::SequenceOF<unsigned long long>>(allocator, form, form_size);
            break;
        }
    });
}
