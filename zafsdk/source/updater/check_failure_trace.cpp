/*
 * Joins the parts of a failed check and its result code into one error record; a null message adds
 * neither the comma nor any text after it.
 */
#include "zafsdk/source/updater/check_failure_trace.h"

#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace zafsdk {

void TraceCheckFailure(orx::ITracer* tracer, const CheckFailure& check, orx::result_t result)
{
    ORX_TRACE(tracer, orx::kTraceError)
        << check.file << ":" << check.line << "(" << check.expression
        << "),(ORX_SUCCEEDED(_result)) failed: result = "
        << orx::PaddedHexId{static_cast<std::uint32_t>(result)}
        << (check.message ? ", " : "") << (check.message ? check.message : "");
}

}  // namespace zafsdk
