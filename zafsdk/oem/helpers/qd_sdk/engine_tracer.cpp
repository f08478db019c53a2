/*
 * Fetches the tracer from an engine's service locator and lends it out as a plain pointer, so that
 * an exception can be written to the engine's trace. A null locator, a failed lookup and a null
 * answer all end in an exception.
 */
#include "oem/helpers/qd_sdk/engine_tracer.h"

#include "orx/exception.h"
#include "orx/exception_mapping.h"

namespace qd_sdk {
namespace {

constexpr const char* kEngine = "engine";
constexpr std::int32_t kGetTracerLine = 108;

}  // namespace

orx::ITracer* GetEngineTracer(orx::IServiceLocator* engine_locator)
{
    void* tracer = nullptr;
    const orx::result_t result =
        engine_locator ? engine_locator->GetInterface(orx::ITracer::service_id, 0, &tracer)
                       : orx::eInvalidArg;
    // A lookup can succeed and still yield null; it has no failure code to pass on, so
    // eNoInterface is thrown.
    if (orx::Failed(result) || !tracer)
        throw orx::CheckResultFailedException(kEngine, kGetTracerLine,
                                              orx::Failed(result) ? result : orx::eNoInterface);
    // The locator holds its own reference for as long as the engine holds the locator.
    static_cast<orx::ITracer*>(tracer)->Release();
    return static_cast<orx::ITracer*>(tracer);
}

orx::result_t TraceEngineException(orx::IServiceLocator* engine_locator, const char* prefix)
{
    // The tracer is fetched first, so without one this call throws instead of returning a result.
    return orx::TraceCurrentException(GetEngineTracer(engine_locator), orx::kTraceError, prefix);
}

}  // namespace qd_sdk
