/*
 * Writes one check result to the trace as a run of separate records, cutting the block short after
 * the error when the scan failed: such a block has 5 records, while a successful one with two
 * headers has 7 and then 2 more.
 */
#include "zafsdk/source/tables/check_result_trace.h"

#include "orx/trace_message.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

void trace_check_result(std::uint32_t scan_id, orx::ITracer* tracer,
                        const CheckResultTraceView& result)
{
    if (!tracer)
        return;
    constexpr std::uint32_t level = orx::kTraceInfo;
    ORX_TRACE(tracer, level) << "MESSAGE SCAN RESULTS";
    if (scan_id != 0)
        ORX_TRACE(tracer, level) << "\tscan task: Async scan #" << scan_id;
    else
        ORX_TRACE(tracer, level) << "\tscan task: Sync";
    // A null pointer and an empty text both count as unknown.
    const bool md5_known = result.md5 && !result.md5->empty();
    ORX_TRACE(tracer, level) << "\tMD5: " << (md5_known ? result.md5->c_str() : "<Unknown>");
    ORX_TRACE(tracer, level) << "\tcheck_status: " << zaf_status_to_string(result.status);
    if (result.status == ERROR) {
        ORX_TRACE(tracer, level) << "\terror: " << zaf_error_to_string(result.error);
        return;
    }
    ORX_TRACE(tracer, level) << "\tspam_rating: " << result.rating;
    ORX_TRACE(tracer, level) << "\tdetection_technology: "
                             << (result.method ? result.method->c_str() : "");
    // A null list counts as 0, so the total is still written and the loop, which dereferences the
    // pointer, does not run.
    const std::size_t count = result.headers ? result.headers->size() : 0;
    ORX_TRACE(tracer, level) << "\theaders (" << static_cast<std::uint32_t>(count) << " total):";
    for (std::size_t i = 0; i < count; ++i)
        ORX_TRACE(tracer, level) << "\t\t'" << (*result.headers)[i].c_str() << "'";
}

}  // namespace zafsdk
