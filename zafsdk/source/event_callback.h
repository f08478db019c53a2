// The host program's event callback as the engine keeps it.
#pragma once

#include <cstdint>

#include "orx/itracer.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

class SdkEvent;

struct EventCallback {
    // Raises `event` on the calling thread: lists it in the event table, traces it (through
    // `tracer`, which may be null), calls the callback when one is set and takes the event out
    // of the table again. What the callback throws is traced and dropped; a failure of the
    // table's lock is thrown.
    void Invoke(orx::ITracer* tracer, std::uint32_t engine, SdkEvent& event) const;

    zaf_event_callback_t callback = nullptr;
    void* user_data = nullptr;
};

}  // namespace zafsdk
