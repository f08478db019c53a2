// The cloud record decoders over arbitrary input: the binary decoder fed in pieces, and the
// XML-like reader. Every input must end in a status, within the allocator's bound, with nothing
// leaked; a record that decoded must measure, encode and copy consistently.
//
// Input: byte 0 chooses the reader (and the record type), byte 1 the size of the binary pieces;
// the rest is the record's form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZUtils/zaf_error.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/sample_records.h"
#include "zaf_test/test_allocator.h"

namespace {

// Hostile lengths and counts must fail through the allocator, not exhaust the process.
constexpr std::size_t kLargestBlock = 1 << 20;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string EncodeAll(const hvn::Atom& record)
{
    zaf_test::OutputRecorder recorder;
    const hvn::CodeResult written = record.Encode(zaf_test::OutputRecorder::Write, &recorder);
    Check(written.done() && written.count == recorder.output().size());
    const hvn::CodeResult measured = record.Encode(nullptr, nullptr);
    Check(measured.done() && measured.count == written.count);
    return recorder.output();
}

template <class Record>
void CheckDecoded(const Record& record)
{
    const std::string encoded = EncodeAll(record);
    const Record copy(record);
    Check(EncodeAll(copy) == encoded);
    zaf_test::OutputRecorder text;
    const hvn::CodeResult xml = record.WriteXml(zaf_test::OutputRecorder::Write, &text, 0, nullptr);
    Check(xml.done() && xml.count == text.output().size());
    const hvn::CodeResult json = record.WriteJson(nullptr, nullptr, 0, nullptr);
    Check(json.done());
}

template <class Record>
void DecodeInPieces(const ZafAllocator* allocator, const std::uint8_t* data, std::size_t size,
                    std::size_t piece)
{
    Record record(allocator);
    std::size_t offset = 0;
    std::size_t presented = 0;
    for (;;) {
        // The caller presents the unconsumed bytes again with the next piece.
        presented = std::min(size - offset, presented + piece);
        const hvn::CodeResult result = record.Decode(data + offset, presented);
        Check(result.count <= presented);
        offset += result.count;
        presented -= result.count;
        if (result.status == hvn::kCodeDone) {
            CheckDecoded(record);
            return;
        }
        if (result.status == hvn::kCodeFailed)
            return;
        if (offset + presented == size)
            return;  // more needed, none left
    }
}

template <class Record>
void ReadText(const ZafAllocator* allocator, const std::uint8_t* data, std::size_t size)
{
    Record record(allocator);
    const hvn::CodeResult result = record.ReadXml(reinterpret_cast<const char*>(data), size, 0, nullptr);
    Check(result.count <= size);
    if (result.done())
        CheckDecoded(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static zaf_test::LogCapture quiet(ZAF_LOG_QUIET);
    zaf_test::TestAllocator allocator;
    allocator.RefuseAbove(kLargestBlock);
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
