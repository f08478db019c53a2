// The in-process half of an engine, which ZAF_InitializeInprocMode builds over the engine's
// settings. The engine owns it and destroys it before anything it was built from.
#pragma once

#include <cstdint>
#include <string>

#include "oem/helpers/qd_sdk/trace_settings.h"
#include "orx/objptr.h"
#include "orx/itimer.h"
#include "zafsdk/source/calls_in_flight.h"
#include "zafsdk/source/event_callback.h"

namespace zafsdk {

class AsyncScanTask;
struct AsyncCallback;
class CheckResult;
class Engine;
class MessageLease;
class MessageSource;

class InprocEngine {
public:
    InprocEngine() = default;
    InprocEngine(const InprocEngine&) = delete;
    InprocEngine& operator=(const InprocEngine&) = delete;
    virtual ~InprocEngine() = default;

    // The engine's trace settings after the configuration file was read again (message saving
    // among them); called under the engine's trace-settings lock.
    virtual void ApplyTraceSettings(const qd_sdk::TraceSettings& settings) = 0;

    // The reputation of the address text into `result`, which is then traced as a scan's.
    virtual void CheckIpReputation(const char* address, CheckResult& result) = 0;

    // Scans the message on the calling thread into `result`, which is then traced.
    virtual void ScanSync(const MessageSource& message, CheckResult& result) = 0;
    // Queues a scan of the leased message, which the scan holds from then on, and returns its
    // scan id; `task` receives the queued task.
    virtual std::uint32_t ScanAsync(Engine& engine, MessageLease&& message,
                                    const AsyncCallback& callback,
                                    orx::objptr_t<AsyncScanTask>& task) = 0;
    // One scan, by id and task (none once the task is gone), or every scan of the engine.
    virtual void WaitAsyncScan(std::uint32_t scan_id, AsyncScanTask* task) = 0;
    virtual void CancelAsyncScan(std::uint32_t scan_id, AsyncScanTask* task) = 0;
    virtual void WaitAllAsyncScans() = 0;
    virtual void CancelAllAsyncScans(bool remove_stored_files) = 0;

    // After an update that changed the databases, under the engine's update mutex. Failures
    // throw ResultCodeException eBasesCorrupted "reload failed".
    virtual void ReloadBases() = 0;
    // Replaces the automatic update with one that runs every `period_ms`.
    virtual void ScheduleAutoUpdate(std::uint32_t engine_handle, const EventCallback& callback,
                                    orx::duration_t period_ms, const std::string& source,
                                    bool from_maker_servers) = 0;

    // When the scans have no time-out, ends the cloud requests in flight and fails later ones
    // at once: a cloud check without a time limit may otherwise wait for ever. The first step
    // of the engine's destruction, before it waits for the scans. With a time-out it does
    // nothing: the checks in flight end within it with their verdicts, and the cloud engine's
    // own shut-down stops its client after the scans. Without cloud checks there is nothing
    // to end.
    virtual void StopUnlimitedCloudRequests() noexcept {}

    // The calls that wait for scans hold a pass while they wait without the engine table's
    // lock; the shut-down waits for them once no scan is left, before the pool goes.
    CallsInFlight& waits() { return waits_; }

protected:
    CallsInFlight waits_;
};

}  // namespace zafsdk
