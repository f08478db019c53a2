// The reconfigurator: the thread that re-reads the trace configuration file while the host
// process runs, applies it to the trace manager and passes it on to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "oem/helpers/thread.h"
#include "orx/iservice_locator.h"

namespace qd_sdk {

class TraceErrorReport;
class TraceMgr;
class TraceSettings;

// Interval between two checks of the trace configuration file, in 100-ns units: 5 seconds.
constexpr std::int64_t ReconfiguratorPeriod = 50'000'000;

// Receives each settings record that the reconfigurator applied, on the reconfigurator's thread.
class TraceSettingsListener {
public:
    virtual void OnTraceSettingsChanged(const TraceSettings& settings) = 0;

protected:
    ~TraceSettingsListener() = default;
};

class Reconfigurator {
public:
    // The trace manager, the listener and `report` are not owned and must outlive the thread
    // (Stop, or the destructor). `period` (100-ns units) is ReconfiguratorPeriod except in
    // tests. Failed readings, records that cannot be applied and a failure that ends the thread
    // go to `report` (without one, to a report of the reconfigurator's own). Throws
    // CheckResultFailedException when the stop event cannot be made.
    Reconfigurator(orx::IServiceLocator* locator, TraceMgr& trace_mgr,
                   TraceSettingsListener& listener, std::int64_t period = ReconfiguratorPeriod,
                   TraceErrorReport* report = nullptr);
    Reconfigurator(const Reconfigurator&) = delete;
    Reconfigurator& operator=(const Reconfigurator&) = delete;
    // Stops and joins the thread; never throws (failures are traced at level 300).
    ~Reconfigurator();

    // Starts the thread that, every period, loads `file_name` (absolute, UTF-8) into fresh
    // default settings, applies them to the trace manager and calls the listener (not when they
    // could not be applied; the next period tries again). A thread that cannot be started throws
    // CheckResultFailedException.
    void Start(const std::string& file_name);
    // Makes the thread leave and joins it; a second call returns at once. Called on the thread
    // itself (from the listener) it only makes the thread leave after the current tick. A failed
    // wake-up throws CheckResultFailedException and the thread is not joined.
    void Stop();

private:
    // What the thread uses: shared with it, so a thread that is left to end on its own (a stop
    // from inside the listener) never touches a destroyed reconfigurator.
    struct State;
    class Loop;

    // The mapped result of the wake-up; the stop flag is set even when the wake-up fails.
    orx::result_t SignalStop() noexcept;
    // Joins the thread unless this is the thread itself.
    void Join();

    std::shared_ptr<State> state_;
    Thread thread_;
};

}  // namespace qd_sdk
