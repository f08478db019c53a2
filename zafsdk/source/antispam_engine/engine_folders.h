// The folders of the scanning engine in the SDK's working directory, and the mapping of the
// SDK's trace levels to the engine's log levels.
#pragma once

#include <cstdint>
#include <string>

#include "orx/basic_string.h"
#include "orx/format_stream.h"
#include "orx/itracer.h"

namespace zafsdk {

// Built from the SDK working directory (UTF-8), each a UTF-16 path; a directory that is not
// UTF-8 throws CheckResultFailedException with the conversion's code.
struct EngineFolders {
    explicit EngineFolders(const std::string& working_directory);

    orx::string_t base;
    orx::string_t service;
    orx::string_t local;
    orx::string_t plugins;
    orx::string_t tmp;
    // The compiled database file.
    orx::string_t database;
};

// `folder` joined with `name` by one '/' (none when `folder` is empty or ends with '/'; an empty
// name adds nothing), as a UTF-16 path.
orx::string_t JoinFolder(const std::string& folder, const char* name);

// SDK trace level (0 to 1000) to engine log level (0 quiet to 7 flood).
std::uint32_t ToEngineLogLevel(std::uint32_t trace_level);
// "ZAF_LOG_LEVEL_QUIET" ... "ZAF_LOG_LEVEL_FLOOD"; "[Unknown engine log level]" above 7.
const char* EngineLogLevelName(std::uint32_t engine_level);

// The tracer's current level through its control interface: a tracer without one throws
// BadQueryInterfaceException (0xFA0CE748), a failing read throws its code.
std::uint32_t GetTraceLevel(orx::ITracer* tracer);

// A result code in trace lines: "0x", eight lower-case hexadecimal digits, a blank and the
// code's text in parentheses.
struct ResultText {
    orx::result_t code;
};
orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const ResultText& result);

}  // namespace zafsdk
