// How an engine sets up its trace output: read the trace configuration beside the executable,
// connect the tracer of the engine's root locator to the configured output, and keep watching
// the configuration while the engine lives.
#pragma once

#include <memory>

#include "orx/iservice_locator.h"

namespace zafsdk {

class EngineTracing {
public:
    EngineTracing() = default;
    EngineTracing(const EngineTracing&) = delete;
    EngineTracing& operator=(const EngineTracing&) = delete;
    // Releases the trace output.
    virtual ~EngineTracing() = default;

    // Reads the configuration and applies it to the tracer of `locator`; a configuration that
    // cannot be read leaves tracing off.
    virtual void Start(orx::IServiceLocator* locator, void* services_module) = 0;
    // Starts watching the configuration for changes.
    virtual void Watch() = 0;
    // Stops watching; the output stays until destruction.
    virtual void Stop() = 0;
};

using EngineTracingFactory = std::unique_ptr<EngineTracing> (*)();

// The tracing of engines made through ZAF_CreateEngine. This build reads no trace
// configuration: trace output stays off, as with a missing configuration file.
std::unique_ptr<EngineTracing> MakeDefaultEngineTracing();

}  // namespace zafsdk
