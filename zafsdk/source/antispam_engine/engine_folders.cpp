/*
 * Turns the working directory into the UTF-16 paths that the engine takes, and translates trace
 * levels and result codes. The paths are only composed here; no folder is created or checked. For
 * logging, GetTraceLevel reads the tracer's level, ToEngineLogLevel reduces it to 0 to 7, and
 * EngineLogLevelName gives the text for that number.
 */
#include "zafsdk/source/antispam_engine/engine_folders.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx/itracer_control.h"
#include "orx/query_interface_cast.h"
#include "orx/trace_operands.h"

namespace zafsdk {

orx::string_t JoinFolder(const std::string& folder, const char* name)
{
    return qd_sdk::FromUtf8StdString(qd_sdk::JoinUtf8Path(folder, name));
}

EngineFolders::EngineFolders(const std::string& working_directory)
    : base(qd_sdk::FromUtf8StdString(working_directory)),
      service(JoinFolder(working_directory, "service")),
      local(JoinFolder(working_directory, "local")),
      plugins(JoinFolder(working_directory, "plugins")),
      tmp(JoinFolder(working_directory, "tmp")),
      database(JoinFolder(working_directory, "db.fs"))
{
}

// Each limit belongs to the lower step: 200 gives 1 and 201 gives 2. Only 0 is quiet, and
// everything above 800 gives 7, even values beyond the SDK's range.
std::uint32_t ToEngineLogLevel(std::uint32_t trace_level)
{
    if (trace_level == 0)
        return 0;
    if (trace_level <= 200)
        return 1;
    if (trace_level <= 300)
        return 2;
    if (trace_level <= 500)
        return 3;
    if (trace_level <= 600)
        return 4;
    if (trace_level <= 700)
        return 5;
    if (trace_level <= 800)
        return 6;
    return 7;
}

const char* EngineLogLevelName(std::uint32_t engine_level)
{
    // The index is the engine level, so the order matters and the bound of 8 below must match the
    // number of names.
    static constexpr const char* kNames[] = {"ZAF_LOG_LEVEL_QUIET",  "ZAF_LOG_LEVEL_CRIT",
                                             "ZAF_LOG_LEVEL_ERROR",  "ZAF_LOG_LEVEL_WARNING",
                                             "ZAF_LOG_LEVEL_NOTICE", "ZAF_LOG_LEVEL_INFO",
                                             "ZAF_LOG_LEVEL_DEBUG",  "ZAF_LOG_LEVEL_FLOOD"};
    return engine_level < 8 ? kNames[engine_level] : "[Unknown engine log level]";
}

std::uint32_t GetTraceLevel(orx::ITracer* tracer)
{
    const orx::objptr_t<orx::ITracerControl> control =
        orx::query_interface_cast<orx::ITracerControl>(tracer);
    std::uint32_t level = 0;
    const orx::result_t result = control->GetLevel(&level);
    if (orx::Failed(result))
        throw orx::CheckResultFailedException("antispam_engine", 118, result);
    return level;
}

orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const ResultText& result)
{
    // Kept in a named variable so that the pointer from c_str() stays valid through the whole
    // output expression.
    const std::string text = qd_sdk::ToUtf8String(orx::ResultCodeToString(result.code));
    return stream << orx::PaddedHexId{static_cast<std::uint32_t>(result.code)} << " ("
                  << text.c_str() << ")";
}

}  // namespace zafsdk
