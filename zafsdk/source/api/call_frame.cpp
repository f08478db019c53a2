/*
 * Finds the engine for a call, writes its trace lines and turns exceptions into result codes. A
 * failure in a body reaches InnerFailure first, which has the engine and so can trace through it;
 * what that throws on ends in OuterFailure, which has no engine to trace with. Both rethrow the
 * exception in flight to learn its type, so calling either outside a handler would terminate the
 * program.
 */
#include "zafsdk/source/api/call_frame.h"

#include <string>
#include <system_error>

#include "oem/helpers/qd_sdk/engine_tracer.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

Engine& FindEngine(EngineSlots::Handle handle)
{
    // The reference is good only while the table's lock is held: ZAF_DestroyEngine takes the
    // engine out under the write lock and then destroys it.
    return *EngineTable.table.Find(handle);
}

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const TextArgument& argument)
{
    stream << argument.name;
    // Keeps a null text distinct from an empty one, which is written as name=''.
    if (!argument.value)
        return stream << "=NULL";
    return stream << "='" << argument.value << "'";
}

namespace detail {

orx::ITracer* TracerOf(Engine& engine)
{
    return qd_sdk::GetEngineTracer(engine.locator());
}

CallResult InnerFailure(InnerForm form, Engine& engine, const char* name)
{
    const std::string prefix = std::string(name) + ": ";
    try {
        throw;
    } catch (const orx::Exception& failure) {
        const std::int32_t result = result_to_zaf_error(
            orx::TraceExceptionWithLocator(engine.locator(), prefix.c_str()));
        if (form != InnerForm::kFrameworkErrorsDescribingRefusals || result != ZAF_E_NOT_SUPPORTED)
            return result;
        TraceDescribedExit(TracerOf(engine), name, result,
                           qd_sdk::ToUtf8String(failure.GetMessage()).c_str());
        // The described line already ends the call in the trace, so RunEngineCall must not add a
        // second one.
        return CallResult::WithoutExitLine(result);
    } catch (const std::system_error& error) {
        // This handler has to stand before the one for std::exception, its base class, or it would
        // never be reached.
        if (form == InnerForm::kAllErrors)
            return result_to_zaf_error(
                orx::TraceExceptionWithLocator(engine.locator(), prefix.c_str()));
        const std::int32_t result = result_to_zaf_error(system_error_to_result(error.code().value()));
        TraceDescribedExit(TracerOf(engine), name, result, error.what());
        return result;
    } catch (const std::exception&) {
        // Leaves this function and RunEngineCall's inner handler, and is caught by the outer one.
        if (form != InnerForm::kAllErrors)
            throw;
        return result_to_zaf_error(orx::TraceExceptionWithLocator(engine.locator(), prefix.c_str()));
    }
}

void TraceExit(orx::ITracer* tracer, const char* name, std::int32_t error)
{
    ORX_TRACE(tracer, orx::kTraceInfo)
        << "API CALL: " << name << " returned: " << zaf_error_to_string(error);
}

void TraceDescribedExit(orx::ITracer* tracer, const char* name, std::int32_t error,
                        const char* description)
{
    ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: " << name << " error: "
                                       << zaf_error_to_string(error)
                                       << ", description: " << description;
}

std::int32_t OuterFailure() noexcept
{
    try {
        throw;
    } catch (const XInvalidHandle&) {
        return ZAF_E_BAD_PARAMETER;
    } catch (...) {
        return result_to_zaf_error(orx::ManageCurrentException());
    }
}

}  // namespace detail
}  // namespace zafsdk
