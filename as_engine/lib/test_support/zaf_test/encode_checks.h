// What the tests check of a cloud record's binary encoder beyond its bytes.
#pragma once

#include <gtest/gtest.h>

#include "hvn/atom.h"
#include "zaf_test/output_recorder.h"

namespace zaf_test {

// The record has no binary form its decoder would read back (it holds an index kept without
// its value, which a length would have to follow): the encoder fails before it writes
// anything, and so does a measure.
inline void ExpectNoBinaryForm(const hvn::Atom& record)
{
    OutputRecorder recorder;
    const hvn::CodeResult written = record.Encode(OutputRecorder::Write, &recorder);
    EXPECT_EQ(written.status, hvn::kCodeFailed);
    EXPECT_EQ(written.count, 0u);
    EXPECT_EQ(recorder.output(), "");
    EXPECT_EQ(record.Encode(nullptr, nullptr).status, hvn::kCodeFailed);
}

}  // namespace zaf_test
