// The engine calls of the C interface: creation, destruction and the databases date.
#include <chrono>
#include <cstdio>
#include <memory>

#include "oem/helpers/qd_sdk/engine_tracer.h"
#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/exception_mapping.h"
#include "orx/trace_message.h"
#include "zafsdk/source/api/call_frame.h"
#include "zafsdk/source/api/engine_calls.h"
#include "zafsdk/source/api/export.h"
#include "zafsdk/source/async_scan.h"
#include "zafsdk/source/auto_update_task.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/quarantine.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

constexpr const char* kEngineCallsSource = "engine_calls";

bool IsEmpty(const char* text)
{
    return !text || !*text;
}

// The failure of a tear-down on standard error, one line; standard output may carry the host
// program's own protocol.
void ReportTeardownFailure() noexcept
{
    try {
        throw;
    } catch (const orx::Exception& exception) {
        std::string text;
        for (const orx::Exception* part = &exception; part; part = part->GetNested()) {
            if (!text.empty())
                text += ";";
            try {
                text += orx::text::ExceptionDisplayPart(*part).c_str();
            } catch (...) {
                text += "<Exception display text conversion error>";
            }
        }
        std::fprintf(stderr, "FATAL:  ZAF_DestroyEngine orx::Exception: %s\n", text.c_str());
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "FATAL:  ZAF_DestroyEngine exception: %s\n", exception.what());
    } catch (...) {
        std::fprintf(stderr, "FATAL:  ZAF_DestroyEngine exception: unknown\n");
    }
}

// What follows a scan's time-out (the result, its trace, the release of the message) fits in
// this margin.
constexpr std::chrono::milliseconds kScanEndMargin{1000};

// How long ZAF_DestroyEngine waits for the synchronous scans in flight: a scan that has not
// returned by then is stuck in a check that ignores its time-out.
std::chrono::milliseconds SyncScanWaitBound(Engine& engine)
{
    // Scans without a time-out are given the default one.
    const std::uint32_t timeout_ms = engine.settings().timeout_ms != 0
                                         ? engine.settings().timeout_ms
                                         : EngineSettings().timeout_ms;
    return std::chrono::milliseconds(timeout_ms) + kScanEndMargin;
}

void TraceStuckScan(Engine& engine, std::chrono::milliseconds waited) noexcept
{
    try {
        ORX_TRACE(qd_sdk::GetEngineTracer(engine.locator()), orx::kTraceWarning)
            << "ZAF_DestroyEngine: a synchronous scan did not return within "
            << static_cast<std::uint32_t>(waited.count()) << " ms; the engine is kept";
    } catch (...) {
        // The result says it.
    }
}

}  // namespace

std::int32_t CreateEngine(_zaf_engine_t* engine, int api_version, const char* working_dir,
                          const char* update_dir, const EngineOptions& options) noexcept
{
    if (!engine || api_version != 1)
        return ZAF_E_BAD_PARAMETER;
    try {
        if (IsEmpty(working_dir))
            throw orx::ResultCodeException(kEngineCallsSource, __LINE__, orx::eInvalidArg)
                << "workingDir must not be NULL or empty";
        if (IsEmpty(update_dir))
            throw orx::ResultCodeException(kEngineCallsSource, __LINE__, orx::eInvalidArg)
                << "updateDir must not be NULL or empty";
        const EngineSlots::Handle handle =
            StartEngine(options, working_dir, update_dir, [&](Engine& created) {
                ORX_TRACE(qd_sdk::GetEngineTracer(created.locator()), orx::kTraceInfo)
                    << "API CALL: ZAF_CreateEngine, apiVersion=" << api_version << ", "
                    << TextArgument{"workingDir", working_dir} << ", "
                    << TextArgument{"updateDir", update_dir};
            });
        if (handle == 0)
            return ZAF_E_ALREADY_INITIALIZED;
        *engine = handle;
        return ZAF_S_OK;
    } catch (...) {
        return result_to_zaf_error(orx::ManageCurrentException());
    }
}

}  // namespace zafsdk

using zafsdk::Engine;

ZAF_EXPORT _zaf_error_t ZAF_CreateEngine(_zaf_engine_t* engine, int apiVersion,
                                         const char* workingDir, const char* updateDir)
{
    return static_cast<_zaf_error_t>(
        zafsdk::CreateEngine(engine, apiVersion, workingDir, updateDir, zafsdk::EngineOptions()));
}

ZAF_EXPORT _zaf_error_t ZAF_DestroyEngine(_zaf_engine_t engine)
{
    try {
        Engine* released = nullptr;
        {
            qd_sdk::WriteLock guard(zafsdk::EngineTable.lock);
            Engine* found = zafsdk::EngineTable.table.Lookup(engine);
            if (!found)
                return ZAF_E_BAD_PARAMETER;
            // The shut-down waits for the engine's scans, its automatic update and the
            // reputation-filtering store's thread, and so would wait for the callback it is
            // called from.
            if (zafsdk::RunsAsyncScanOf(*found) || zafsdk::AutoUpdateTask::RunsOnThisThread() ||
                zafsdk::ReputationFilteringStorage::RunsOnRescanThread())
                return ZAF_E_NOT_SUPPORTED;
            // Under the lock no scan can start; one that does not end within the bound keeps
            // the engine, for the host to try again once the scan has returned. Scans without
            // a time-out have their cloud requests ended first, since their cloud check may
            // never be answered (an engine kept then has its cloud checks ended: they find no
            // cloud verdict); with a time-out the checks in flight end by themselves and keep
            // their verdicts.
            found->StopUnlimitedCloudRequests();
            const std::chrono::milliseconds bound = zafsdk::SyncScanWaitBound(*found);
            if (!found->sync_scans().WaitForNoneFor(bound)) {
                zafsdk::TraceStuckScan(*found, bound);
                return ZAF_E_TIMEOUT;
            }
            released = zafsdk::EngineTable.table.Release(engine);
            ++zafsdk::EngineTable.table.shutting_down;
        }
        // Out of the table, the engine is shut down without its lock: the callbacks that the
        // shut-down waits for may call the C interface, which takes it. No engine is made
        // before this one is gone.
        struct ShuttingDown {
            ~ShuttingDown()
            {
                engine.reset();
                try {
                    qd_sdk::WriteLock guard(zafsdk::EngineTable.lock);
                    --zafsdk::EngineTable.table.shutting_down;
                } catch (...) {
                    // The lock that guards the count cannot fail once it was taken.
                }
            }
            std::unique_ptr<Engine> engine;
        } shutting_down{std::unique_ptr<Engine>(released)};
        try {
            shutting_down.engine->Shutdown();
        } catch (...) {
            zafsdk::ReportTeardownFailure();
            throw;
        }
        return ZAF_S_OK;
    } catch (...) {
        return static_cast<_zaf_error_t>(
            zafsdk::result_to_zaf_error(orx::ManageCurrentException()));
    }
}

ZAF_EXPORT _zaf_error_t ZAF_GetDatabaseDate(_zaf_engine_t engine, time_t* databaseDate)
{
    return static_cast<_zaf_error_t>(zafsdk::RunEngineCall(
        engine, zafsdk::TableLock::kRead, "ZAF_GetDatabaseDate",
        zafsdk::InnerForm::kFrameworkErrors,
        [](orx::ITracer* tracer) {
            ORX_TRACE(tracer, orx::kTraceInfo) << "API CALL: ZAF_GetDatabaseDate";
        },
        [databaseDate](Engine& engine) -> zafsdk::CallResult {
            if (!databaseDate)
                throw orx::ResultCodeException(zafsdk::kEngineCallsSource, __LINE__, orx::eInvalidArg)
                    << "databaseDate must not be NULL";
            *databaseDate = zafsdk::DatabaseDateSeconds<time_t>(engine.GetDatabaseDate());
            return ZAF_S_OK;
        }));
}
