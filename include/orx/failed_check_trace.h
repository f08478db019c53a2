// The level-300 record of a check that failed where the component goes on instead of throwing:
// "<source>:<line>(<expression>),(<condition>) failed: result = <value>", the value 0 for a
// boolean check and "0x" with eight hexadecimal digits for a result check.
#pragma once

#include <cstdint>

#include "orx/itracer.h"
#include "orx/result_codes.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace orx {

// `expression` did not hold.
inline void TraceFailedBoolCheck(ITracer* tracer, const char* source, std::int32_t line,
                                 const char* expression)
{
    ORX_TRACE(tracer, kTraceError)
        << source << ":" << line << "(" << expression << "),(bool) failed: result = 0";
}

// `expression` gave the failure `result`.
inline void TraceFailedResultCheck(ITracer* tracer, const char* source, std::int32_t line,
                                   const char* expression, result_t result)
{
    ORX_TRACE(tracer, kTraceError)
        << source << ":" << line << "(" << expression
        << "),(ORX_SUCCEEDED(_result)) failed: result = "
        << PaddedHexId{static_cast<std::uint32_t>(result)};
}

}  // namespace orx
