// The cloud packet's decoders over arbitrary input: the packet and the string map in binary, fed
// in pieces, a list of digests, and the packet's XML-like reader (input and checks in
// zaf_test/decoder_checks.h).
#include <cstddef>
#include <cstdint>

#include "records/cc_packet.h"
#include "records/sequence_instances.h"
#include "zaf_test/decoder_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return zaf_test::RunDecoderInput(data, size, [](std::uint8_t choice, const ZafAllocator* allocator,
                                                    const std::uint8_t* form, std::size_t form_size,
                                                    std::size_t piece) {
        switch (choice % 4) {
        case 0:
            zaf_test::DecodeInPieces<hvn::CC_Packet>(allocator, form, form_size, piece);
            break;
        case 1:
            zaf_test::DecodeInPieces<hvn::MapOF<hvn::String, hvn::String>>(allocator, form, form_size, piece);
            break;
        case 2:
            zaf_test::DecodeInPieces<hvn::SequenceOF<hvn::RAW_MD5Signature>>(allocator, form, form_size, piece);
            break;
        default:
            zaf_test::ReadText<hvn::CC_Packet>(allocator, form, form_size);
            break;
        }
    });
}
