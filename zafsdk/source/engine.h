// The engine behind an engine handle: it owns everything the SDK builds for the host program,
// from the framework services module and its root locator to the in-process engine, and tears
// it down in a fixed order. One engine exists per process.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "oem/helpers/qd_sdk/platform_info.h"
#include "oem/helpers/qd_sdk/trace_settings.h"
#include "oem/helpers/reconfigurator.h"
#include "oem/helpers/root_service_locator.h"
#include "orx/basic_string.h"
#include "orx/exception.h"
#include "orx/iallocator.h"
#include "orx/iservice_locator.h"
#include "zafsdk/source/antispam_engine/antispam_engine.h"
#include "zafsdk/source/calls_in_flight.h"
#include "zafsdk/source/common/scan_checks.h"
#include "zafsdk/source/engine_settings.h"
#include "zafsdk/source/engine_tracing.h"
#include "zafsdk/source/inproc_engine.h"
#include "zafsdk/source/quarantine.h"
#include "zafsdk/source/tables/engine_slots.h"
#include "zafsdk/source/updater/backup_settings_source.h"

namespace zafsdk {

class Updater;
class BackupFolderUser;

// What an engine is built with; the defaults are those of ZAF_CreateEngine.
struct EngineOptions {
    EngineTracingFactory tracing = &MakeConfiguredEngineTracing;
    // The allocator of the proxy texts (null: malloc).
    orx::IAllocator* text_allocator = nullptr;
    // The framework services module, by module name.
    orx::string_t services_module = oem::helpers::ServicesModuleName();
    // The anti-spam check of the in-process engine.
    AntispamCheckFactory antispam = &MakeBoundAntispamCheck;
    // The clock and the wake-up of the reputation-filtering store.
    RescanClock rescan_clock = SystemRescanClock();
};

class Engine : public qd_sdk::TraceSettingsListener, public BackupSettingsSource {
public:
    // Settings at their defaults, the locale taken from the environment when it is "C", then
    // the services module loaded and its root locator made (a failure throws).
    explicit Engine(const EngineOptions& options = EngineOptions());
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Shuts down what is still up; never throws (a failure is written to standard error).
    virtual ~Engine();

    // A reading of the trace configuration (the reconfigurator's thread): kept as the engine's
    // trace settings and handed to the in-process engine when there is one.
    void OnTraceSettingsChanged(const qd_sdk::TraceSettings& settings) override;
    qd_sdk::TraceSettings trace_settings() const;

    // Start-up of tracing: configuration, version and platform lines, host description.
    void Init();
    // Working directory, updater environment, updater, backup folder and proxy provider.
    void InitDirectories(const std::string& working_dir, const std::string& bases_dir);
    // Tears everything down in order. Every step runs; the first failure is traced at level 300
    // (while the tracer is still there) and thrown once all steps have run.
    void Shutdown();

    std::uint32_t handle() const { return handle_; }
    void set_handle(std::uint32_t handle) { handle_ = handle; }
    // The root locator; null once shut down.
    orx::IServiceLocator* locator() const { return services_.locator(); }
    const qd_sdk::PlatformInfo& platform() const { return platform_; }
    EngineSettings& settings() { return settings_; }
    const std::string& working_dir() const { return working_dir_; }
    const std::string& bases_dir() const { return bases_dir_; }

    // The in-process half: settings calls are refused once it exists.
    bool IsInprocInitialized() const;
    void SetInprocEngine(std::unique_ptr<InprocEngine> inproc);
    // The in-process half; ResultCodeException eNotInitialized "ZAF SDK is not initialized in
    // inproc mode" before there is one.
    InprocEngine& CheckInprocInitialized() const;
    // Dumps the settings and builds the in-process half (ResultCodeException eAlreadyDone "ZAF
    // SDK has already been initialized in inproc mode" when there is one). The caller holds the
    // engine table's write lock.
    void InitializeInprocMode();
    AntispamCheckFactory antispam_factory() const { return antispam_factory_; }
    const RescanClock& rescan_clock() const { return rescan_clock_; }

    // One update under the bases lock and the update mutex, with the reload of the in-process
    // half when the databases changed: true when they did. Failures throw.
    bool Update(const std::string& source, bool from_maker_servers);
    // Replaces the in-process half's automatic update (ResultCodeException eNotInitialized
    // before there is one).
    void AutoUpdate(orx::duration_t period_ms, const std::string& source, bool from_maker_servers);

    // Serialises database updates and reloads, and the backup settings that they read.
    std::recursive_mutex& update_mutex() { return update_mutex_; }

    // The in-process half's StopUnlimitedCloudRequests, when there is one.
    void StopUnlimitedCloudRequests() noexcept;

    // The synchronous scans in flight, which use the engine without the engine table's lock:
    // the engine is not torn down while one is left.
    CallsInFlight& sync_scans() { return sync_scans_; }

    // The backup folder becomes `folder` joined with "zafsdk6" and "backup", created with its
    // parents. An empty folder throws CheckFailedException "attempt to set empty backup path has
    // failed"; a folder that cannot be created throws and changes nothing.
    void SetBackupPath(const std::string& folder);
    // Switches backups on (a new user of the stored backup folder replaces the previous one) or
    // off (the current user is unregistered and dropped).
    void SetBackupEnabled(bool enabled);
    bool backup_enabled() const override;
    std::string backup_folder() const override;
    // The stored backup folder as a text that stays valid until the engine is destroyed, even
    // when the folder changes meanwhile.
    const char* HandOutBackupFolder();
    BackupFolderUser* backup_user() const { return backup_user_.get(); }
    Updater* updater() const { return updater_.get(); }

    // The date of the installed databases in 100-ns units since 1970.
    std::int64_t GetDatabaseDate();

    // The settings at level 100, one line each.
    void DumpSettings(const EngineSettings& settings);

private:
    void InitProxyProvider();
    void TracePlatformInfo();
    // Runs one shut-down step; remembers and traces the first failure.
    template <class Step>
    void ShutdownStep(const char* name, std::exception_ptr& first_failure, Step&& step);

    std::uint32_t handle_ = 0;
    oem::helpers::ServicesModule services_;
    std::unique_ptr<EngineTracing> tracing_;
    EngineTracingFactory tracing_factory_;
    AntispamCheckFactory antispam_factory_;
    RescanClock rescan_clock_;
    qd_sdk::PlatformInfo platform_;
    EngineSettings settings_;
    // Guards the trace settings and the in-process engine pointer, which the trace
    // configuration's thread reads.
    mutable std::mutex trace_mutex_;
    qd_sdk::TraceSettings trace_settings_;
    std::unique_ptr<InprocEngine> inproc_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<BackupFolderUser> backup_user_;
    std::string working_dir_;
    std::string bases_dir_;
    std::string backup_folder_;
    bool backup_enabled_ = false;
    // Every backup folder text handed to the host program.
    std::deque<std::string> handed_out_folders_;
    mutable std::recursive_mutex update_mutex_;
    CallsInFlight sync_scans_;
};

// Makes the engine of the process with `options` and enters it in the engine table, all under the
// table's write lock: the engine is initialised, `started` runs (the C interface's creation
// writes its entry line there), then its directories are made. Answers the engine's handle, or 0
// without making one while another engine exists or is being destroyed. A failure takes the
// engine out of the table again, shuts it down and is thrown.
EngineSlots::Handle StartEngine(const EngineOptions& options, const std::string& working_dir,
                                const std::string& bases_dir,
                                const std::function<void(Engine&)>& started);

// Refuses a settings change once the engine is initialised in process: ResultCodeException
// eAlreadyDone "ZAF SDK is already initialized. Call this function before
// ZAF_InitializeInprocMode".
void RefuseWhenInitialized(const Engine& engine);

// Seconds since 1970 of a databases date in 100-ns units since 1970. The updater's "no date"
// (1601-01-01 and before) throws ResultCodeException eInvalidResult "the databases carry no
// date"; a date that the C interface's time type cannot hold throws eInvalidResult "the
// databases date does not fit the date type".
template <class Time>
Time DatabaseDateSeconds(std::int64_t ticks_since_1970)
{
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kNoDate = -116444736000000000;  // 1601-01-01 in 1970 ticks
    if (ticks_since_1970 <= kNoDate)
        throw orx::ResultCodeException("engine", __LINE__, orx::eInvalidResult)
            << "the databases carry no date";
    const std::int64_t seconds = ticks_since_1970 / kTicksPerSecond;
    if (seconds < std::numeric_limits<Time>::min() || seconds > std::numeric_limits<Time>::max())
        throw orx::ResultCodeException("engine", __LINE__, orx::eInvalidResult)
            << "the databases date does not fit the date type";
    return static_cast<Time>(seconds);
}

}  // namespace zafsdk
