/*
 * Lends an event to the host program's callback: the event is entered in the event table, the
 * callback gets the resulting handle, and the entry is taken out again before Invoke returns or
 * throws, so the handle is good only while the callback runs.
 */
#include "zafsdk/source/sdk_event.h"

#include "oem/helpers/qd_sdk/utils.h"
#include "orx/trace_message.h"
#include "zafsdk/source/event_callback.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

std::uint32_t ListEvent(SdkEvent& event)
{
    return EventTable.Insert(&event);
}

void UnlistEvent(std::uint32_t handle)
{
    EventTable.Remove(handle);
}

}  // namespace

std::int32_t SdkEvent::Severity() const
{
    switch (code_) {
    case DATABASES_UPDATED:
    case NOTHING_TO_UPDATE:
        return SEVERITY_INFO;
    case DATABASES_UPDATE_FAILED:
    case PROXY_CONNECTION_FAILED:
    case PROXY_AUTHORIZATION_FAILED:
        return SEVERITY_ERROR;
    default:
        return SEVERITY_INVALID;
    }
}

void EventCallback::Invoke(orx::ITracer* tracer, std::uint32_t engine, SdkEvent& event) const
{
    const std::uint32_t handle = ListEvent(event);
    // The table holds a bare pointer to the caller's event, so the entry must also go when one of
    // the traces throws.
    try {
        ORX_TRACE(tracer, orx::kTraceDebug)
            << "Calling user event callback, event: ["
            << zaf_event_severity_to_string(event.Severity()) << "]["
            << zaf_event_code_to_string(event.code()) << "] " << event.message().c_str();
        if (callback) {
            // What the callback throws ends here as an error trace; the component that raised the
            // event does not see it, and the closing trace is still written.
            try {
                callback(engine, handle, user_data);
            } catch (...) {
                ORX_TRACE(tracer, orx::kTraceError)
                    << "Exception from event callback: "
                    << qd_sdk::CurrentExceptionToText().c_str();
            }
        } else {
            ORX_TRACE(tracer, orx::kTraceDebug) << "Skipping call - user callback not registered";
        }
        ORX_TRACE(tracer, orx::kTraceDebug) << "Calling event callback: done";
    } catch (...) {
        UnlistEvent(handle);
        throw;
    }
    UnlistEvent(handle);
}

}  // namespace zafsdk
