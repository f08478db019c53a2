// The host program's event callback as the engine keeps it.
#pragma once

#include "zafsdk/zafsdk.h"

namespace zafsdk {

struct EventCallback {
    zaf_event_callback_t callback = nullptr;
    void* user_data = nullptr;
};

}  // namespace zafsdk
