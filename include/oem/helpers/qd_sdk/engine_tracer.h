// The engine's tracer: the one of its root service locator. In the SDK a missing tracer is an
// error, never a reason to skip a trace line.
#pragma once

#include "orx/iservice_locator.h"
#include "orx/itracer.h"

namespace qd_sdk {

// The tracer of the engine's locator, borrowed: the locator keeps it alive. A locator that
// refuses it throws CheckResultFailedException (source "engine", line 108) with its result.
orx::ITracer* GetEngineTracer(orx::IServiceLocator* engine_locator);

// Inside a handler: the exception in flight traced at level 300 after `prefix` through
// GetEngineTracer; returns its result code. Throws as GetEngineTracer does.
orx::result_t TraceEngineException(orx::IServiceLocator* engine_locator, const char* prefix);

}  // namespace qd_sdk
