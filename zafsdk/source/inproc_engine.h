// The in-process half of an engine, which ZAF_InitializeInprocMode builds over the engine's
// settings. The engine owns it and destroys it before anything it was built from.
#pragma once

namespace zafsdk {

class InprocEngine {
public:
    InprocEngine() = default;
    InprocEngine(const InprocEngine&) = delete;
    InprocEngine& operator=(const InprocEngine&) = delete;
    virtual ~InprocEngine() = default;
};

}  // namespace zafsdk
