// The check-result calls of the C interface and the IP-reputation query. The getters take the
// result table's reader lock, write no trace line and answer a failure with their "nothing"
// value; a result whose scan failed shows its status and error only.
#include <memory>

#include "orx/exception.h"
#include "orx/trace_message.h"
#include "zafsdk/source/api/call_frame.h"
#include "zafsdk/source/api/export.h"
#include "zafsdk/source/api/table_call.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/inproc_engine.h"
#include "zafsdk/source/result_table.h"
#include "zafsdk/zafsdk.h"

using zafsdk::CheckResult;

namespace {

constexpr const char* kResultCallsSource = "result_calls";

// read(result) for a known handle, else `failure`; never throws.
template <class Value, class Read>
Value ReadOr(_zaf_check_result_t handle, Value failure, Read&& read) noexcept
{
    try {
        return zafsdk::ReadCheckResult(handle, read);
    } catch (...) {
        return failure;
    }
}

// Fills `result` for ZAF_CheckIpReputation. The check itself runs without the engine table's
// lock, as a scan does: it waits for the cloud, and ZAF_DestroyEngine and every call behind that
// writer would wait with it. The pass keeps the engine until the check is over.
void CheckIpReputation(_zaf_engine_t handle, const char* ip, CheckResult& result)
{
    zafsdk::CallsInFlight::Pass pass;
    zafsdk::InprocEngine* inproc = nullptr;
    {
        qd_sdk::ReadLock guard(zafsdk::EngineTable.lock);
        zafsdk::Engine& engine = zafsdk::FindEngine(handle);
        ORX_TRACE(zafsdk::detail::TracerOf(engine), orx::kTraceInfo)
            << "API CALL: ZAF_CheckIpReputation";
        if (!ip)
            throw orx::ResultCodeException(kResultCallsSource, __LINE__, orx::eInvalidArg)
                << "IP address should be specified";
        const auto& options = engine.settings().options;
        if (!options[IP_REPUTATION] || !options[CLOUD]) {
            result.status = ERROR;
            result.error = ZAF_E_SERVICE_DISABLED;
            return;
        }
        pass = engine.sync_scans().Enter();
        inproc = &engine.CheckInprocInitialized();
    }
    inproc->CheckIpReputation(ip, result);
}

}  // namespace

ZAF_EXPORT int ZAF_GetResultRating(_zaf_check_result_t result)
{
    return ReadOr(result, -1, [](const CheckResult& checked) {
        return checked.error != ZAF_S_OK ? -1 : static_cast<int>(checked.rating);
    });
}

ZAF_EXPORT const char* ZAF_GetResultMethod(_zaf_check_result_t result)
{
    return ReadOr(result, static_cast<const char*>(nullptr), [](const CheckResult& checked) {
        return checked.error != ZAF_S_OK ? nullptr : checked.detection_technology.c_str();
    });
}

ZAF_EXPORT _zaf_error_t ZAF_GetResultError(_zaf_check_result_t result)
{
    return static_cast<_zaf_error_t>(zafsdk::RunTableCall([&] {
        return zafsdk::ReadCheckResult(result, [](const CheckResult& checked) {
            return checked.error;
        });
    }));
}

ZAF_EXPORT const char** ZAF_GetResultServiceHeaders(_zaf_check_result_t result, int* count)
{
    if (!count)
        return nullptr;
    *count = 0;
    return ReadOr(result, static_cast<const char**>(nullptr), [&](const CheckResult& checked) {
        if (checked.error != ZAF_S_OK)
            return static_cast<const char**>(nullptr);
        *count = static_cast<int>(checked.service_headers().size());
        return const_cast<const char**>(checked.service_header_pointers());
    });
}

ZAF_EXPORT _zaf_error_t ZAF_GetMessageUrls(_zaf_check_result_t result, const char*** urls,
                                           int* count)
{
    if (!urls || !count)
        return ZAF_E_BAD_PARAMETER;
    return static_cast<_zaf_error_t>(zafsdk::RunTableCall([&] {
        return zafsdk::ReadCheckResult(result, [&](const CheckResult& checked) {
            if (checked.error != ZAF_S_OK)
                return checked.error;
            *urls = const_cast<const char**>(checked.url_pointers());
            *count = static_cast<int>(checked.urls().size());
            return static_cast<std::int32_t>(ZAF_S_OK);
        });
    }));
}

ZAF_EXPORT _zaf_error_t ZAF_DestroyCheckResult(_zaf_check_result_t result)
{
    return static_cast<_zaf_error_t>(zafsdk::RunTableCall([&] {
        zafsdk::DestroyCheckResult(result);
        return ZAF_S_OK;
    }));
}

ZAF_EXPORT _zaf_status_t ZAF_CheckIpReputation(_zaf_engine_t engine, const char* ip,
                                               _zaf_check_result_t* result)
{
    std::unique_ptr<CheckResult> checked;
    try {
        checked = std::make_unique<CheckResult>(CheckResult::Kind::kSync);
    } catch (...) {
        return ERROR;
    }
    const std::int32_t error = zafsdk::RunTableCall([&] {
        CheckIpReputation(engine, ip, *checked);
        return ZAF_S_OK;
    });
    if (error != ZAF_S_OK) {
        checked->status = ERROR;
        checked->error = error;
    }
    const auto status = static_cast<_zaf_status_t>(checked->status);
    if (result) {
        try {
            *result = zafsdk::EnterCheckResult(std::move(checked));
        } catch (...) {
            // No handle to give: the caller sees the verdict alone.
        }
    }
    return status;
}
