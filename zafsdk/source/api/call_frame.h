// The frame that every exported call of an engine runs in: the engine table's lock, the lookup
// of the engine handle, the "API CALL: " entry and exit lines through the engine's tracer, the
// inner handler that traces and maps a failure of the body, and the outer handler that turns
// whatever is left into a result. Nothing thrown inside ever leaves an exported function.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "orx/format_stream.h"
#include "orx/itracer.h"
#include "zafsdk/source/tables/engine_slots.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/invalid_handle.h"

namespace zafsdk {

class Engine;

// The engine under `handle` in the engine table (whose lock the caller holds); XInvalidHandle
// when there is none.
Engine& FindEngine(EngineSlots::Handle handle);

enum class TableLock { kRead, kWrite };

// The value a host passed for an enumeration of the public header, as the int it is: a C caller
// may pass any int, and in C++ reading an enumeration outside the range of its enumerators is
// undefined, so its bytes are copied instead of its value being read.
template <class Enumeration>
std::int32_t PassedValue(const Enumeration& passed)
{
    static_assert(std::is_enum_v<Enumeration> && sizeof(Enumeration) == sizeof(std::int32_t));
    std::int32_t value;
    std::memcpy(&value, &passed, sizeof value);
    return value;
}

// How the body's failures are handled inside the frame.
enum class InnerForm {
    // Framework exceptions are traced and mapped; a system error is mapped through its value and
    // written at level 700; any other exception goes to the outer handler untraced.
    kFrameworkErrors,
    // As kFrameworkErrors, and a framework exception that maps to ZAF_E_NOT_SUPPORTED ends the
    // call with the exit line of a described failure: its message says what is not supported.
    kFrameworkErrorsDescribingRefusals,
    // Every standard exception is traced at level 300 and mapped.
    kAllErrors,
};

// What a body returns: the _zaf_error_t value, and whether the exit line is written (a few
// refusals return without one).
struct CallResult {
    CallResult(std::int32_t error_value) : error(error_value) {}  // NOLINT: implicit on purpose
    static CallResult WithoutExitLine(std::int32_t error_value)
    {
        CallResult result(error_value);
        result.exit_line = false;
        return result;
    }

    std::int32_t error;
    bool exit_line = true;
};

// The text operand of an entry line: name='value', or name=NULL for a null text.
struct TextArgument {
    const char* name;
    const char* value;
};
orx::text::FormatStream& operator<<(orx::text::FormatStream& stream, const TextArgument& argument);

namespace detail {

// The engine's tracer; throws as qd_sdk::GetEngineTracer does.
orx::ITracer* TracerOf(Engine& engine);
// The inner handler (call only from a handler): traces and maps the exception in flight, or
// throws it on to the outer handler.
CallResult InnerFailure(InnerForm form, Engine& engine, const char* name);
// "API CALL: <name> returned: <error text>" at level 700.
void TraceExit(orx::ITracer* tracer, const char* name, std::int32_t error);
// "API CALL: <name> error: <error text>, description: <description>" at level 700.
void TraceDescribedExit(orx::ITracer* tracer, const char* name, std::int32_t error,
                        const char* description);
// The outer handler (call only from a handler): XInvalidHandle gives ZAF_E_BAD_PARAMETER,
// anything else its mapped failure.
std::int32_t OuterFailure() noexcept;

}  // namespace detail

// Runs one exported call of an engine. `entry(tracer)` writes the entry line; `body(engine)`
// returns a CallResult. An unknown handle gives ZAF_E_BAD_PARAMETER without any trace line.
template <class Entry, class Body>
std::int32_t RunEngineCall(EngineSlots::Handle handle, TableLock lock, const char* name,
                           InnerForm form, Entry&& entry, Body&& body) noexcept
{
    try {
        const auto run = [&]() -> std::int32_t {
            Engine& engine = FindEngine(handle);
            orx::ITracer* tracer = detail::TracerOf(engine);
            entry(tracer);
            CallResult result = [&]() -> CallResult {
                try {
                    return body(engine);
                } catch (...) {
                    return detail::InnerFailure(form, engine, name);
                }
            }();
            if (result.exit_line)
                detail::TraceExit(tracer, name, result.error);
            return result.error;
        };
        if (lock == TableLock::kWrite) {
            qd_sdk::WriteLock guard(EngineTable.lock);
            return run();
        }
        qd_sdk::ReadLock guard(EngineTable.lock);
        return run();
    } catch (...) {
        return detail::OuterFailure();
    }
}

}  // namespace zafsdk
