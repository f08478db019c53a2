// The scan calls of the C interface: the synchronous scan, and the asynchronous scans with
// their cancel and wait calls.
#include <memory>
#include <optional>

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "zafsdk/source/api/call_frame.h"
#include "zafsdk/source/api/export.h"
#include "zafsdk/source/async_scan.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/message_table.h"
#include "zafsdk/source/result_table.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/names.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

constexpr const char* kScanSource = "source/api/scan_message";
constexpr std::int32_t kNullCallbackLine = 106;

// The failure of a call's body in flight: an unknown message handle is traced with its value
// and gives ZAF_E_BAD_PARAMETER, anything else is traced with the call's prefix and mapped.
std::int32_t BodyFailure(Engine& engine, const char* name, std::uint32_t message) noexcept
{
    const std::string prefix = std::string(name) + ": ";
    try {
        throw;
    } catch (const XInvalidHandle&) {
        ORX_TRACE(detail::TracerOf(engine), orx::kTraceError)
            << prefix.c_str() << "invalid message handle: " << message;
        return ZAF_E_BAD_PARAMETER;
    } catch (...) {
        return result_to_zaf_error(orx::TraceExceptionWithLocator(engine.locator(), prefix.c_str()));
    }
}

// The check itself runs without the engine table's lock: a check that does not return would
// hold it for ever, and with it ZAF_DestroyEngine and every call that waits behind that writer.
// The scan's pass keeps the engine until the scan is over instead.
std::int32_t ScanMessage(_zaf_engine_t engine_handle, _zaf_message_t message_handle,
                         CheckResult& result)
{
    Engine* engine = nullptr;
    orx::ITracer* tracer = nullptr;
    CallsInFlight::Pass pass;
    // Goes before the pass: the message's last reference may go with it.
    std::optional<MessageLease> lease;
    InprocEngine* inproc = nullptr;
    {
        qd_sdk::ReadLock guard(EngineTable.lock);
        try {
            engine = &FindEngine(engine_handle);
        } catch (const XInvalidHandle&) {
            result.status = ERROR;
            result.error = ZAF_E_BAD_PARAMETER;
            return result.status;
        }
        tracer = detail::TracerOf(*engine);
        ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: ZAF_ScanMessage";
        pass = engine->sync_scans().Enter();
        try {
            lease.emplace(message_handle);
            inproc = &engine->CheckInprocInitialized();
        } catch (...) {
            result.error = BodyFailure(*engine, "ZAF_ScanMessage", message_handle);
            result.status = ERROR;
        }
    }
    if (inproc) {
        try {
            inproc->ScanSync(lease->source(), result);
        } catch (...) {
            result.error = BodyFailure(*engine, "ZAF_ScanMessage", message_handle);
            result.status = ERROR;
        }
    }
    ORX_TRACE(tracer, orx::kTraceInfo)
        << "API CALL: ZAF_ScanMessage returned status: " << zaf_status_to_string(result.status);
    return result.status;
}

// How a call that waits for scans answers a failure of its body: traced with the call's name
// and an exit line, or only mapped.
enum class WaitFailure { kTraced, kMapped };

// The frame of the calls that wait for scans (the cancel calls wait for a running scan too).
// `find()` gives the scan (or only the engine) under the engine table's lock; `operation(inproc,
// scan)` runs without it: the callbacks it waits for may call the C interface, whose calls
// would otherwise queue behind a writer waiting for the lock, which waits for this call. The
// pass keeps the in-process engine, and with it the engine, until the call is over.
template <class Find, class Operation>
std::int32_t RunWaitingCall(const char* name, WaitFailure form, Find&& find,
                            Operation&& operation) noexcept
{
    try {
        CallsInFlight::Pass pass;
        AsyncScanLookup scan;
        orx::ITracer* tracer = nullptr;
        InprocEngine* inproc = nullptr;
        // Only in a handler.
        const auto failure = [&]() -> std::int32_t {
            if (form == WaitFailure::kMapped)
                return result_to_zaf_error(orx::ManageCurrentException());
            const std::string prefix = std::string(name) + ": ";
            const std::int32_t error = result_to_zaf_error(
                orx::TraceExceptionWithLocator(scan.engine->locator(), prefix.c_str()));
            detail::TraceExit(tracer, name, error);
            return error;
        };
        {
            qd_sdk::ReadLock guard(EngineTable.lock);
            scan = find();
            tracer = detail::TracerOf(*scan.engine);
            ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: " << name;
            try {
                inproc = &scan.engine->CheckInprocInitialized();
                pass = inproc->waits().Enter();
            } catch (...) {
                return failure();
            }
        }
        try {
            operation(*inproc, scan);
        } catch (...) {
            return failure();
        }
        detail::TraceExit(tracer, name, ZAF_S_OK);
        return ZAF_S_OK;
    } catch (...) {
        return detail::OuterFailure();
    }
}

// The cancel and wait calls on one scan id.
template <class Operation>
std::int32_t RunScanIdCall(_zaf_scan_id_t scan_id, const char* name, Operation&& operation) noexcept
{
    return RunWaitingCall(
        name, WaitFailure::kTraced, [scan_id] { return LookUpAsyncScan(scan_id); },
        [&](InprocEngine& inproc, const AsyncScanLookup& scan) {
            operation(inproc, scan_id, scan.task.get());
        });
}

// The cancel and wait calls on all scans of an engine.
template <class Operation>
std::int32_t RunAllScansCall(_zaf_engine_t engine_handle, const char* name,
                             Operation&& operation) noexcept
{
    return RunWaitingCall(
        name, WaitFailure::kMapped,
        [engine_handle] {
            AsyncScanLookup engine;
            engine.engine = &FindEngine(engine_handle);
            return engine;
        },
        [&](InprocEngine& inproc, const AsyncScanLookup&) { operation(inproc); });
}

}  // namespace
}  // namespace zafsdk

using zafsdk::AsyncScanTask;
using zafsdk::InprocEngine;

ZAF_EXPORT _zaf_status_t ZAF_ScanMessage(_zaf_engine_t engine, _zaf_message_t message,
                                         _zaf_check_result_t* result)
{
    try {
        auto checked = std::make_unique<zafsdk::CheckResult>(zafsdk::CheckResult::Kind::kSync);
        try {
            zafsdk::ScanMessage(engine, message, *checked);
        } catch (...) {
            checked->error = zafsdk::result_to_zaf_error(orx::ManageCurrentException());
            checked->status = ERROR;
        }
        const _zaf_status_t status = static_cast<_zaf_status_t>(checked->status);
        if (result)
            *result = zafsdk::EnterCheckResult(std::move(checked));
        return status;
    } catch (...) {
        return ERROR;
    }
}

ZAF_EXPORT _zaf_error_t ZAF_ScanMessageAsync(_zaf_engine_t engine, _zaf_message_t message,
                                             zaf_async_callback_t callback,
                                             _zaf_scan_id_t* scanId, void* context)
{
    try {
        qd_sdk::ReadLock engines(zafsdk::EngineTable.lock);
        zafsdk::Engine& found = zafsdk::FindEngine(engine);
        orx::ITracer* tracer = zafsdk::detail::TracerOf(found);
        ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: ZAF_ScanMessageAsync";
        std::int32_t error = ZAF_S_OK;
        try {
            if (!callback)
                throw orx::ResultCodeException(zafsdk::kScanSource, zafsdk::kNullCallbackLine,
                                               orx::eInvalidArg)
                    << "callback is NULL";
            zafsdk::MessageLease lease(message);
            orx::objptr_t<AsyncScanTask> task;
            const std::uint32_t id = found.CheckInprocInitialized().ScanAsync(
                found, std::move(lease), zafsdk::AsyncCallback{callback, context}, task);
            if (scanId)
                *scanId = id;
            ORX_TRACE(tracer, orx::kTraceInfo)
                << "API CALL: ZAF_ScanMessageAsync: scheduled scan id=" << id;
        } catch (...) {
            error = zafsdk::BodyFailure(found, "ZAF_ScanMessageAsync", message);
        }
        zafsdk::detail::TraceExit(tracer, "ZAF_ScanMessageAsync", error);
        return static_cast<_zaf_error_t>(error);
    } catch (...) {
        return static_cast<_zaf_error_t>(zafsdk::detail::OuterFailure());
    }
}

ZAF_EXPORT _zaf_error_t ZAF_CancelAsyncScan(_zaf_scan_id_t scanId)
{
    return static_cast<_zaf_error_t>(zafsdk::RunScanIdCall(
        scanId, "ZAF_CancelAsyncScan",
        [](InprocEngine& inproc, std::uint32_t id, AsyncScanTask* task) {
            inproc.CancelAsyncScan(id, task);
        }));
}

ZAF_EXPORT _zaf_error_t ZAF_WaitAsyncScan(_zaf_scan_id_t scanId)
{
    return static_cast<_zaf_error_t>(zafsdk::RunScanIdCall(
        scanId, "ZAF_WaitAsyncScan",
        [](InprocEngine& inproc, std::uint32_t id, AsyncScanTask* task) {
            inproc.WaitAsyncScan(id, task);
        }));
}

ZAF_EXPORT _zaf_error_t ZAF_CancelAllAsyncScans(_zaf_engine_t engine)
{
    return static_cast<_zaf_error_t>(zafsdk::RunAllScansCall(
        engine, "ZAF_CancelAllAsyncScans",
        [](InprocEngine& inproc) { inproc.CancelAllAsyncScans(true); }));
}

ZAF_EXPORT _zaf_error_t ZAF_WaitAllAsyncScans(_zaf_engine_t engine)
{
    return static_cast<_zaf_error_t>(zafsdk::RunAllScansCall(
        engine, "ZAF_WaitAllAsyncScans", [](InprocEngine& inproc) { inproc.WaitAllAsyncScans(); }));
}
