// The one-record trace of a failed check that a component reports instead of throwing:
// "<file>:<line>(<expression>),(ORX_SUCCEEDED(_result)) failed: result = 0x<8 hex digits>",
// then ", " and the message when there is one, at level 300.
#pragma once

#include <cstdint>

#include "orx/itracer.h"
#include "orx/result_codes.h"

namespace zafsdk {

struct CheckFailure {
    const char* file;
    std::int32_t line;
    const char* expression;
    const char* message;  // null: none
};

void TraceCheckFailure(orx::ITracer* tracer, const CheckFailure& check, orx::result_t result);

}  // namespace zafsdk
