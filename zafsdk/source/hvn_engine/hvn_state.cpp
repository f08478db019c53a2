/*
 * Makes the reference-counted object that holds the cloud on/off switch, and reads the switch back
 * under a lock.
 */
#include "zafsdk/source/hvn_engine/hvn_state.h"

#include "orx/trace_message.h"

namespace zafsdk {

orx::objptr_t<HvnState> HvnState::Create(orx::IServiceLocator* locator, bool enabled)
{
    orx::objptr_t<HvnState> state;
    *state.Ref() = orx::SimpleObjectFactory::New<HvnState>(locator, enabled);
    return state;
}

HvnState::HvnState(orx::IServiceLocator* locator, bool enabled)
    : ObjectRootEx(locator), enabled_(enabled)
{
    ORX_TRACE(GetTracer(), orx::kTraceInfo) << "Hvn is " << (enabled ? "ENABLED" : "DISABLED");
}

bool HvnState::IsEnabled() const
{
    // The mutex is recursive, so a thread that already holds it can ask again without blocking
    // itself.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return enabled_;
}

}  // namespace zafsdk
