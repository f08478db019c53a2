#include "zafsdk/source/api/call_frame.h"

#include <string>
#include <system_error>

#include "oem/helpers/qd_sdk/engine_tracer.h"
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
    return *EngineTable.table.Find(handle);
}

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const TextArgument& argument)
{
    stream << argument.name;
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
    } catch (const orx::Exception&) {
        return result_to_zaf_error(orx::TraceExceptionWithLocator(engine.locator(), prefix.c_str()));
    } catch (const std::system_error& error) {
        if (form == InnerForm::kAllErrors)
            return result_to_zaf_error(
                orx::TraceExceptionWithLocator(engine.locator(), prefix.c_str()));
        const std::int32_t result = result_to_zaf_error(system_error_to_result(error.code().value()));
        ORX_TRACE(TracerOf(engine), orx::kTraceInfo)
            << "API CALL: " << name << " error: " << zaf_error_to_string(result)
            << ", description: " << error.what();
        return result;
    } catch (const std::exception&) {
        if (form == InnerForm::kFrameworkErrors)
            throw;
        return result_to_zaf_error(orx::TraceExceptionWithLocator(engine.locator(), prefix.c_str()));
    }
}

void TraceExit(orx::ITracer* tracer, const char* name, std::int32_t error)
{
    ORX_TRACE(tracer, orx::kTraceInfo)
        << "API CALL: " << name << " returned: " << zaf_error_to_string(error);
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
