// The scan-result block that the scan calls write into the trace for every result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orx/itracer.h"

namespace zafsdk {

// What the block shows of a check result.
struct CheckResultTraceView {
    std::int32_t status = 0;
    std::int32_t error = 0;
    std::int32_t rating = 0;
    // The message's MD5 text; empty when unknown.
    const std::string* md5 = nullptr;
    const std::string* method = nullptr;
    const std::vector<std::string>* headers = nullptr;
};

// "MESSAGE SCAN RESULTS", the scan task ("Async scan #<id>", or "Sync" for id 0), the MD5 and
// the status; then the error for a failed scan, or the rating, the detection technology and the
// service header lines. One record each at level 700; nothing without a tracer.
void trace_check_result(std::uint32_t scan_id, orx::ITracer* tracer,
                        const CheckResultTraceView& result);

}  // namespace zafsdk
