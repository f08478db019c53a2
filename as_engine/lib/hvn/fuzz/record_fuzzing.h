// What the cloud record fuzz targets share: the decoders fed in pieces or read from their text
// form, and the checks on a record that decoded (it measures, encodes, copies and writes its
// text forms consistently). A failed check ends the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZUtils/zaf_allocator.h"
#include "ZUtils/zaf_error.h"
#include "hvn/atom.h"
#include "zaf_test/log_capture.h"
#include "zaf_test/output_recorder.h"
#include "zaf_test/test_allocator.h"

namespace hvn_fuzz {

// Hostile lengths and counts must fail through the allocator, not exhaust the process.
constexpr std::size_t kLargestBlock = 1 << 20;

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

inline std::string EncodeAll(const hvn::Atom& record)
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

// Reads the record's XML-like text form; true when it read (and passed CheckDecoded).
template <class Record>
bool ReadText(Record& record, const std::uint8_t* data, std::size_t size)
{
    const hvn::CodeResult result =
        record.ReadXml(reinterpret_cast<const char*>(data), size, 0, nullptr);
    Check(result.count <= size);
    if (!result.done())
        return false;
    CheckDecoded(record);
    return true;
}

// Runs `decode` (given the allocator) quietly, with an allocator that refuses blocks above the
// bound: only a refused allocation, or a list past its element ceiling, may leave a decoder as
// an exception, and nothing may stay allocated.
template <class Decode>
void WithBoundedAllocator(Decode decode)
{
    static zaf_test::LogCapture quiet(ZAF_LOG_QUIET);
    zaf_test::TestAllocator allocator;
    allocator.RefuseAbove(kLargestBlock);
    try {
        decode(allocator.get());
    } catch (const ZAFErrorException& error) {
        Check(error.code() == ZAF_ERROR_NO_MEMORY || error.code() == ZAF_ERROR_INVALID_ARGUMENT);
    }
    Check(allocator.live_blocks() == 0);
}

}  // namespace hvn_fuzz
