// The text forms of a cloud record for the tests: what the writer received, checked against the
// counts the writer reports with a real writer and with none.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hvn/atom.h"
#include "zaf_test/output_recorder.h"

namespace zaf_test {

inline std::string XmlOf(const hvn::Atom& record, std::int32_t depth = 0, const char* name = nullptr)
{
    OutputRecorder recorder;
    const hvn::CodeResult result = record.WriteXml(OutputRecorder::Write, &recorder, depth, name);
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, recorder.output().size());
    EXPECT_EQ(record.WriteXml(nullptr, nullptr, depth, name).count, result.count);
    return recorder.output();
}

inline std::string JsonOf(const hvn::Atom& record, std::int32_t depth = 0, const char* name = nullptr)
{
    OutputRecorder recorder;
    const hvn::CodeResult result = record.WriteJson(OutputRecorder::Write, &recorder, depth, name);
    EXPECT_EQ(result.status, hvn::kCodeDone);
    EXPECT_EQ(result.count, recorder.output().size());
    EXPECT_EQ(record.WriteJson(nullptr, nullptr, depth, name).count, result.count);
    return recorder.output();
}

}  // namespace zaf_test
