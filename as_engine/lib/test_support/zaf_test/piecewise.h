// Decoding a cloud record from its bytes in two pieces, as a caller that receives them in two
// reads would: the bytes a call leaves are presented again with the rest.
#pragma once

#include <string>

#include "hvn/atom.h"

namespace zaf_test {

struct PiecewiseResult {
    hvn::CodeResult first;
    hvn::CodeResult last;
    std::size_t consumed;  // over both calls
};

inline PiecewiseResult DecodeInTwoPieces(hvn::Atom& record, const std::string& bytes, std::size_t split)
{
    PiecewiseResult result{record.Decode(bytes.data(), split), {hvn::kCodeDone, 0}, 0};
    result.consumed = result.first.count;
    if (result.first.status == hvn::kCodeMoreInput) {
        result.last = record.Decode(bytes.data() + result.consumed, bytes.size() - result.consumed);
        result.consumed += result.last.count;
    }
    return result;
}

// The record's binary form.
inline std::string Encoded(const hvn::Atom& record);

}  // namespace zaf_test

#include "zaf_test/output_recorder.h"

inline std::string zaf_test::Encoded(const hvn::Atom& record)
{
    OutputRecorder recorder;
    record.Encode(OutputRecorder::Write, &recorder);
    return recorder.output();
}
