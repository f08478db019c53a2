// The event calls of the C interface: the engine's callback registration, and the getters that
// the callback uses on the event it was handed. The getters take the event table's reader lock
// only, write no trace line and answer 0 or NULL for a handle whose callback has returned.
#include "orx/trace_message.h"
#include "zafsdk/source/api/call_frame.h"
#include "zafsdk/source/api/export.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/sdk_event.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/zafsdk.h"

namespace {

// read(event) for a listed handle, else `failure`; never throws.
template <class Value, class Read>
Value ReadEventOr(_zaf_event_t handle, Value failure, Read&& read) noexcept
{
    try {
        return zafsdk::EventTable.Read(
            handle, [&](const zafsdk::SdkEvent& event) -> Value { return read(event); });
    } catch (...) {
        return failure;
    }
}

}  // namespace

ZAF_EXPORT _zaf_error_t ZAF_SetEventCallback(_zaf_engine_t engine, zaf_event_callback_t callback,
                                             void* userData)
{
    return static_cast<_zaf_error_t>(zafsdk::RunEngineCall(
        engine, zafsdk::TableLock::kWrite, "ZAF_SetEventCallback", zafsdk::InnerForm::kAllErrors,
        [](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: ZAF_SetEventCallback";
        },
        [&](zafsdk::Engine& found) -> zafsdk::CallResult {
            zafsdk::RefuseWhenInitialized(found);
            found.settings().event_callback.callback = callback;
            found.settings().event_callback.user_data = userData;
            return ZAF_S_OK;
        }));
}

ZAF_EXPORT _zaf_event_code_t ZAF_GetEventCode(_zaf_event_t event)
{
    return static_cast<_zaf_event_code_t>(ReadEventOr(
        event, static_cast<std::int32_t>(INVALID),
        [](const zafsdk::SdkEvent& listed) { return listed.code(); }));
}

ZAF_EXPORT const char* ZAF_GetEventMessage(_zaf_event_t event)
{
    return ReadEventOr(event, static_cast<const char*>(nullptr),
                       [](const zafsdk::SdkEvent& listed) { return listed.message().c_str(); });
}

ZAF_EXPORT _zaf_event_severity_t ZAF_GetEventSeverity(_zaf_event_t event)
{
    return static_cast<_zaf_event_severity_t>(ReadEventOr(
        event, static_cast<std::int32_t>(SEVERITY_INVALID),
        [](const zafsdk::SdkEvent& listed) { return listed.Severity(); }));
}
