// How an engine sets up its trace output: read the trace configuration beside the executable,
// connect the tracer of the engine's root locator to the configured output, and keep watching
// the configuration while the engine lives.
#pragma once

#include <memory>

#include "oem/helpers/qd_sdk/trace_settings.h"
#include "oem/helpers/reconfigurator.h"
#include "orx/iservice_locator.h"

namespace zafsdk {

// The configuration file's name, beside the executable.
constexpr const char* kTraceConfigurationFile = "zaflog.conf";

class EngineTracing {
public:
    EngineTracing() = default;
    EngineTracing(const EngineTracing&) = delete;
    EngineTracing& operator=(const EngineTracing&) = delete;
    // Releases the trace output: the tracer is left without a sink.
    virtual ~EngineTracing() = default;

    // Reads the configuration and applies it to the tracer of `locator`; returns the settings
    // applied. A configuration that cannot be read wholly is applied as far as it was read and
    // its failure reported (qd_sdk::TraceErrorReport); an output that cannot be made (a log
    // file) is reported so too, and thrown. `services_module` stays open while this object
    // lives.
    virtual qd_sdk::TraceSettings Start(orx::IServiceLocator* locator,
                                        void* services_module) = 0;
    // Starts watching the configuration; every reading goes to `listener`, on the watcher's
    // thread, until Stop.
    virtual void Watch(qd_sdk::TraceSettingsListener& listener) = 0;
    // Stops watching (waits for the watcher's thread); the output stays until destruction.
    virtual void Stop() = 0;
};

using EngineTracingFactory = std::unique_ptr<EngineTracing> (*)();

// The tracing of engines made through ZAF_CreateEngine: "zaflog.conf" beside the executable
// through the trace manager, re-read by the reconfigurator.
std::unique_ptr<EngineTracing> MakeConfiguredEngineTracing();

}  // namespace zafsdk
