// The in-process half of an engine, which ZAF_InitializeInprocMode builds over the engine's
// settings. The engine owns it and destroys it before anything it was built from.
#pragma once

#include "oem/helpers/qd_sdk/trace_settings.h"

namespace zafsdk {

class InprocEngine {
public:
    InprocEngine() = default;
    InprocEngine(const InprocEngine&) = delete;
    InprocEngine& operator=(const InprocEngine&) = delete;
    virtual ~InprocEngine() = default;

    // The engine's trace settings after the configuration file was read again (message saving
    // among them); called under the engine's trace-settings lock.
    virtual void ApplyTraceSettings(const qd_sdk::TraceSettings& settings) = 0;
};

}  // namespace zafsdk
