// The checks of the cloud record decoder fuzz targets: a record decoded from arbitrary input,
// fed in pieces as a caller that receives it in reads would, or read from its text form, must
// end in a status without reading past its input; a record that decoded must measure, encode,
// copy and write its text forms consistently, and its binary form must decode back to itself.
// A broken check aborts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ZUtils/zaf_allocator.h"
#include "ZUtils/zaf_error.h"
#include "hvn/atom.h"
#include "orx_test/fuzz_check.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/test_allocator.h"

namespace zaf_test {

using orx_test::Check;

// The record's binary form into *encoded, measured and written alike; false when it has none
// (it holds an index kept without its value, which no length may follow), measured and
// written alike as well.
inline bool EncodeChecked(const hvn::Atom& record, std::string* encoded)
{
    OutputRecorder recorder;
    const hvn::CodeResult written = record.Encode(OutputRecorder::Write, &recorder);
    const hvn::CodeResult measured = record.Encode(nullptr, nullptr);
    Check(written.status == measured.status);
    if (written.status == hvn::kCodeFailed)
        return false;
    Check(written.done() && written.count == recorder.output().size() && measured.count == written.count);
    *encoded = recorder.output();
    return true;
}

template <class Record>
void CheckDecoded(const Record& record)
{
    std::string encoded;
    const bool has_form = EncodeChecked(record, &encoded);
    const Record copy(record);
    std::string copied;
    Check(EncodeChecked(copy, &copied) == has_form && copied == encoded);
    if (has_form) {
        // Decoded over a copy of the record, the form reads whole and gives the same form.
        Record again(record);
        const hvn::CodeResult decoded = again.Decode(encoded.data(), encoded.size());
        Check(decoded.done() && decoded.count == encoded.size());
        std::string reencoded;
        Check(EncodeChecked(again, &reencoded) && reencoded == encoded);
    }
    OutputRecorder text;
    const hvn::CodeResult xml = record.WriteXml(OutputRecorder::Write, &text, 0, nullptr);
    Check(xml.done() && xml.count == text.output().size());
    const hvn::CodeResult json = record.WriteJson(nullptr, nullptr, 0, nullptr);
    Check(json.done());
}

// Decodes the bytes presented `piece` at a time, as a caller that presents the unconsumed bytes
// again with the next piece; true when the record decoded (and passed CheckDecoded).
template <class Record>
bool DecodeInPieces(Record& record, const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    std::size_t offset = 0;
    std::size_t presented = 0;
    for (;;) {
        presented = std::min(size - offset, presented + piece);
        const hvn::CodeResult result = record.Decode(data + offset, presented);
        Check(result.count <= presented);
        offset += result.count;
        presented -= result.count;
        if (result.status == hvn::kCodeDone) {
            CheckDecoded(record);
            return true;
        }
        if (result.status == hvn::kCodeFailed)
            return false;
        if (offset + presented == size)
            return false;  // more needed, none left
    }
}

template <class Record>
void DecodeInPieces(const ZafAllocator* allocator, const std::uint8_t* data, std::size_t size,
                    std::size_t piece)
{
    Record record(allocator);
    DecodeInPieces(record, data, size, piece);
}

// Reads the record's XML-like text form; true when it read (and passed CheckDecoded).
template <class Record>
bool ReadText(Record& record, const std::uint8_t* data, std::size_t size)
{
    const hvn::CodeResult result = record.ReadXml(reinterpret_cast<const char*>(data), size, 0, nullptr);
    Check(result.count <= size);
    if (!result.done())
        return false;
    CheckDecoded(record);
    return true;
}

template <class Record>
void ReadText(const ZafAllocator* allocator, const std::uint8_t* data, std::size_t size)
{
    Record record(allocator);
    ReadText(record, data, size);
}

// Hostile lengths and counts must fail through the allocator, not exhaust the process.
constexpr std::size_t kDecoderLargestBlock = 1 << 20;

// One fuzz input: byte 0 chooses the reader (and the record type), byte 1 the size of the
// binary pieces; the rest is the record's form, handed to
// `read(choice byte, allocator, form, form size, piece size)`. Only a refused allocation, or a
// list past its element ceiling, may leave a decoder, and nothing may leak.
template <class Reader>
int RunDecoderInput(const std::uint8_t* data, std::size_t size, Reader read)
{
    if (size < 2)
        return 0;
    static LogCapture quiet(ZAF_LOG_QUIET);
    TestAllocator allocator;
    allocator.RefuseAbove(kDecoderLargestBlock);
    try {
        read(data[0], allocator.get(), data + 2, size - 2, std::size_t{data[1]} % 16 + 1);
    } catch (const ZAFErrorException& error) {
        Check(error.code() == ZAF_ERROR_NO_MEMORY || error.code() == ZAF_ERROR_INVALID_ARGUMENT);
    }
    Check(allocator.live_blocks() == 0);
    return 0;
}

}  // namespace zaf_test
