/*
 * Builds, runs and takes down the object behind an engine handle. StartEngine puts it into the
 * table, then calls Init for tracing and InitDirectories for the folders and the updater;
 * InitializeInprocMode adds the scanning half later, with the settings as they are then. Update
 * joins the two: the updater changes the databases, the in-process half reloads them, and a
 * refused reload is rolled back. `trace_mutex_` guards the pointer to the in-process half and the
 * trace settings, `update_mutex_` the update runs and the backup state.
 */
#include "zafsdk/source/engine.h"

#include <clocale>
#include <cstdio>
#include <filesystem>

#include "oem/helpers/qd_sdk/engine_tracer.h"
#include "oem/helpers/qd_sdk/host_info.h"
#include "oem/helpers/qd_sdk/service_maker.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/datetime.h"
#include "orx/exception_display.h"
#include "orx/exception_mapping.h"
#include "orx/objptr.h"
#include "orx/trace_message.h"
#include "zafsdk/source/inproc_engine_impl.h"
#include "zafsdk/source/proxy_provider.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/updater/backup_controller.h"
#include "zafsdk/source/updater/updater.h"
#include "zafsdk/source/updater/updater_environment.h"

namespace zafsdk {
namespace {

constexpr const char* kSettingsPrefix = "ZAF SDK settings:  ";

orx::ITracer* TracerOf(orx::IServiceLocator* locator)
{
    return qd_sdk::GetEngineTracer(locator);
}

}  // namespace

Engine::Engine(const EngineOptions& options)
    : tracing_factory_(options.tracing),
      antispam_factory_(options.antispam),
      rescan_clock_(options.rescan_clock),
      settings_(options.text_allocator)
{
    qd_sdk::InitLocale();
    services_.Load(nullptr, options.services_module);
}

Engine::~Engine()
{
    // Without a locator nothing is left to take down: Shutdown releases the services as its last
    // step.
    if (!locator())
        return;
    try {
        Shutdown();
    } catch (...) {
        // The tracer went with the locator: standard error is what is left.
        std::fprintf(stderr, "Error in Engine destructor: engine shut-down failed\n");
    }
}

void Engine::Init()
{
    // The former tracing ends before its successor is made, so the two never exist side by side.
    tracing_.reset();
    tracing_ = tracing_factory_();
    const qd_sdk::TraceSettings settings = tracing_->Start(locator(), services_.module_handle());
    {
        std::lock_guard<std::mutex> guard(trace_mutex_);
        trace_settings_ = settings;
    }
    orx::ITracer* tracer = TracerOf(locator());
    ORX_TRACE(tracer, orx::kTraceAlways) << "ZAF SDK version: 6.0.0.313";
    TracePlatformInfo();
    qd_sdk::TraceHostInfo(orx::objptr_t<orx::ITracer>(tracer));
    // Watching starts only after the first settings are stored; a change reported earlier could be
    // overwritten by them.
    tracing_->Watch(*this);
}

void Engine::OnTraceSettingsChanged(const qd_sdk::TraceSettings& settings)
{
    // Held during the call on the in-process half as well, so that Shutdown cannot take the half
    // away meanwhile.
    std::lock_guard<std::mutex> guard(trace_mutex_);
    trace_settings_ = settings;
    // The settings stored above are not lost: InitializeInprocMode applies them when the half
    // comes into being.
    if (!inproc_)
        return;
    // A refusal must not end the configuration's thread: later readings are still applied.
    try {
        inproc_->ApplyTraceSettings(trace_settings_);
    } catch (...) {
        orx::TraceCurrentException(TracerOf(locator()), orx::kTraceError,
                                   "Error applying trace settings: ");
    }
}

qd_sdk::TraceSettings Engine::trace_settings() const
{
    std::lock_guard<std::mutex> guard(trace_mutex_);
    return trace_settings_;
}

void Engine::TracePlatformInfo()
{
    orx::ITracer* tracer = TracerOf(locator());
    const std::string arch = qd_sdk::ToUtf8String(platform_.arch);
    const std::string sysarch = qd_sdk::ToUtf8String(platform_.sysarch);
    const std::string os = qd_sdk::ToUtf8String(platform_.os);
    ORX_TRACE(tracer, orx::kTraceAlways) << "Platform info: arch: '" << arch.c_str() << "'";
    ORX_TRACE(tracer, orx::kTraceAlways) << "Platform info: sysarch: '" << sysarch.c_str() << "'";
    ORX_TRACE(tracer, orx::kTraceAlways) << "Platform info: os: '" << os.c_str() << "'";
}

void Engine::InitDirectories(const std::string& working_dir, const std::string& bases_dir)
{
    try {
        working_dir_ = working_dir;
        bases_dir_ = bases_dir;
        qd_sdk::CreateDirectory(working_dir_);
        // Proves that the working directory takes new entries; an "_zafsdk" left with content
        // in it refuses the removal.
        const std::string probe = qd_sdk::JoinUtf8Path(working_dir_, "_zafsdk");
        qd_sdk::CreateDirectory(probe);
        std::filesystem::remove(std::filesystem::path(probe));

        qd_sdk::ServiceMaker maker(locator());
        const orx::iid_t environment_iid = orx::IUpdaterEnvironment::interface_id;
        orx::objptr_t<orx::IUpdaterEnvironment> environment;
        *environment.Ref() = UpdaterEnvironment::Create(locator(), bases_dir_);
        maker.Register(&environment_iid, &environment_iid + 1, kUpdaterEnvironmentClassId,
                       environment.get());

        // An updater left by an earlier call goes before the new one is made.
        updater_.reset();
        updater_ = std::make_unique<Updater>(locator(), platform_, bases_dir_, this);

        orx::ITracer* tracer = TracerOf(locator());
        ORX_TRACE(tracer, orx::kTraceAlways)
            << kSettingsPrefix << "bases directory: " << bases_dir_.c_str();
        ORX_TRACE(tracer, orx::kTraceAlways)
            << kSettingsPrefix << "working directory: " << working_dir_.c_str();

        // The order counts: SetBackupEnabled registers a user for the folder set here, and it
        // passes the switch on only to an updater that already exists.
        SetBackupPath(qd_sdk::JoinUtf8Path(bases_dir_, "updater"));
        SetBackupEnabled(true);
        InitProxyProvider();
    } catch (...) {
        orx::TraceCurrentException(TracerOf(locator()), orx::kTraceError, "");
        throw;
    }
}

void Engine::InitProxyProvider()
{
    ORX_TRACE(TracerOf(locator()), orx::kTraceInfo) << "Engine::InitProxyProvider()";
    qd_sdk::ServiceMaker maker(locator());
    const orx::iid_t iid = IProxyProvider::interface_id;
    orx::objptr_t<IProxyProvider> provider;
    *provider.Ref() = ProxyProvider::Create(*this);
    // The single id is passed as a range, from its address to one past it. Shutdown removes the
    // provider under the same class id.
    maker.Register(&iid, &iid + 1, kProxyProviderClassId, provider.get());
}

// Runs one step and contains its failure, so that the later steps still run. Every failure is
// traced while there is a locator, but only the first is kept: if the second and the fourth step
// throw, both are traced and Shutdown rethrows that of the second.
template <class Step>
void Engine::ShutdownStep(const char* name, std::exception_ptr& first_failure, Step&& step)
{
    try {
        step();
    } catch (...) {
        if (!first_failure)
            first_failure = std::current_exception();
        if (locator()) {
            const std::string prefix = std::string("Engine::Shutdown: ") + name + ": ";
            orx::TraceExceptionWithLocator(locator(), prefix.c_str());
        }
    }
}

// The order follows who uses whom. The trace configuration stops first, so that it brings no more
// changes; the in-process half goes before the updater, which automatic updates reach through
// Update; the trace output stays until the other steps have had their chance to report.
void Engine::Shutdown()
{
    std::exception_ptr first_failure;
    ShutdownStep("trace configuration", first_failure, [this] {
        if (tracing_)
            tracing_->Stop();
    });
    ShutdownStep("in-process engine", first_failure, [this] {
        // Swapped out under the lock but destroyed after it is released: work that is still
        // ending, such as an update reading `inproc_`, may need `trace_mutex_` to finish.
        std::unique_ptr<InprocEngine> inproc;
        {
            std::lock_guard<std::mutex> guard(trace_mutex_);
            inproc.swap(inproc_);
        }
    });
    ShutdownStep("backup folder user", first_failure, [this] {
        // Moved out first, so the engine no longer holds the user even if Unregister throws.
        std::unique_ptr<BackupFolderUser> user = std::move(backup_user_);
        if (user)
            user->Unregister();
    });
    ShutdownStep("updater", first_failure, [this] { updater_.reset(); });
    ShutdownStep("proxy provider", first_failure, [this] {
        if (locator())
            qd_sdk::ServiceMaker(locator()).Unregister(kProxyProviderClassId);
    });
    ShutdownStep("trace output", first_failure, [this] { tracing_.reset(); });
    // The locator goes last: nothing can trace after it.
    try {
        services_.Release();
    } catch (...) {
        if (!first_failure)
            first_failure = std::current_exception();
    }
    if (first_failure)
        std::rethrow_exception(first_failure);
}

bool Engine::IsInprocInitialized() const
{
    std::lock_guard<std::mutex> guard(trace_mutex_);
    return inproc_ != nullptr;
}

void Engine::SetInprocEngine(std::unique_ptr<InprocEngine> inproc)
{
    std::lock_guard<std::mutex> guard(trace_mutex_);
    inproc_ = std::move(inproc);
}

// The lock covers only the look at the pointer. The caller uses the reference without it and must
// therefore keep the engine from being shut down for that long.
InprocEngine& Engine::CheckInprocInitialized() const
{
    std::lock_guard<std::mutex> guard(trace_mutex_);
    if (!inproc_)
        throw orx::ResultCodeException("engine", __LINE__, orx::eNotInitialized)
            << "ZAF SDK is not initialized in inproc mode";
    return *inproc_;
}

void Engine::StopUnlimitedCloudRequests() noexcept
{
    // Only the pointer is read under the lock; the call itself does not hold up others that need
    // `trace_mutex_`.
    InprocEngine* inproc = nullptr;
    {
        std::lock_guard<std::mutex> guard(trace_mutex_);
        inproc = inproc_.get();
    }
    if (inproc)
        inproc->StopUnlimitedCloudRequests();
}

void Engine::InitializeInprocMode()
{
    if (IsInprocInitialized())
        throw orx::ResultCodeException("engine", __LINE__, orx::eAlreadyDone)
            << "ZAF SDK has already been initialized in inproc mode";
    DumpSettings(settings_);
    // Built without the lock, because the new half is given this engine, whose members take
    // `trace_mutex_`, and that mutex cannot be taken twice by one thread. If the construction
    // throws, `inproc_` stays null and the call can be repeated.
    auto built = std::make_unique<InprocEngineImpl>(*this);
    std::lock_guard<std::mutex> guard(trace_mutex_);
    inproc_ = std::move(built);
    // Applied under the same lock that publishes the half, so a change that came in during the
    // construction is included and later ones reach the half directly.
    inproc_->ApplyTraceSettings(trace_settings_);
}

bool Engine::Update(const std::string& source, bool from_maker_servers)
{
    if (!updater_)
        throw orx::ResultCodeException("engine", __LINE__, orx::eNotInitialized)
            << "ZAF SDK is not initialized";
    // Taken before `update_mutex_`, so that while this waits for the folder, other threads can
    // still use the backup settings.
    BackupGuard bases_lock(backup_folder());
    bases_lock.Lock();
    std::lock_guard<std::recursive_mutex> guard(update_mutex_);
    const bool changed = updater_->UpdateWithBackup(source, from_maker_servers);
    ORX_TRACE(TracerOf(locator()), orx::kTraceInfo)
        << "Update result: " << (changed ? "has changes" : "no changes");
    if (!changed)
        return false;
    // The half built later loads the databases as they are now: nothing is left to reload.
    InprocEngine* inproc = nullptr;
    {
        std::lock_guard<std::mutex> trace_guard(trace_mutex_);
        inproc = inproc_.get();
    }
    try {
        if (inproc)
            inproc->ReloadBases();
    } catch (...) {
        // The running generation stays: the core folder goes back to it, which leaves nothing
        // to reload.
        bool rolled_back = false;
        // Only a completed rollback sets the flag; another outcome or an exception leaves it
        // false.
        try {
            rolled_back = updater_->RollBackToPrevious("the updated databases were refused") ==
                          DatabaseGenerations::Outcome::kRolledBack;
        } catch (...) {
            orx::TraceCurrentException(TracerOf(locator()), orx::kTraceError,
                                       "Rollback of the refused databases failed: ");
        }
        // True tells the updater that nothing is left to reload, which holds after a rollback just
        // as after the successful reload below.
        try {
            updater_->FinishReload(rolled_back);
        } catch (...) {
            // The failed reload is what the caller hears of.
        }
        // Rethrows the reload's own exception; the failures handled inside this block have ended
        // with their handlers.
        throw;
    }
    updater_->FinishReload(true);
    return true;
}

void Engine::AutoUpdate(orx::duration_t period_ms, const std::string& source,
                        bool from_maker_servers)
{
    // The callback is the one set at this moment: the task keeps its own copy, so one set later
    // does not reach an update already scheduled.
    CheckInprocInitialized().ScheduleAutoUpdate(handle_, settings_.event_callback, period_ms,
                                                source, from_maker_servers);
}

void Engine::SetBackupPath(const std::string& folder)
{
    if (folder.empty())
        throw orx::CheckFailedException("engine", __LINE__)
            << "attempt to set empty backup path has failed";
    // For example, "/b/updater" gives "/b/updater/zafsdk6/backup".
    const std::string path = qd_sdk::JoinUtf8Path(qd_sdk::JoinUtf8Path(folder, "zafsdk6"), "backup");
    qd_sdk::CreateDirectory(path);
    // The member changes only once the directory exists, so a failure keeps the former folder. A
    // user registered earlier is not moved; the next SetBackupEnabled(true) makes one for the new
    // folder.
    std::lock_guard<std::recursive_mutex> guard(update_mutex_);
    backup_folder_ = path;
}

void Engine::SetBackupEnabled(bool enabled)
{
    std::lock_guard<std::recursive_mutex> guard(update_mutex_);
    // The new user is made before the old one is unregistered: if that throws, the old user and
    // the old switch stay in force.
    std::unique_ptr<BackupFolderUser> next;
    if (enabled)
        next = std::make_unique<BackupFolderUser>(backup_folder_);
    if (backup_user_)
        backup_user_->Unregister();
    backup_user_ = std::move(next);
    backup_enabled_ = enabled;
    if (updater_)
        updater_->SetBackupEnabled(enabled);
}

bool Engine::backup_enabled() const
{
    // Update holds this mutex for its whole run, so other threads wait here until it ends; being
    // recursive, it lets code that the update runs on its own thread through.
    std::lock_guard<std::recursive_mutex> guard(update_mutex_);
    return backup_enabled_;
}

std::string Engine::backup_folder() const
{
    std::lock_guard<std::recursive_mutex> guard(update_mutex_);
    return backup_folder_;
}

// Returns a pointer into a kept copy, not into `backup_folder_`, which the next SetBackupPath
// overwrites. Only the last copy is compared: asked under folders A, A, B and A, the list grows to
// three entries.
const char* Engine::HandOutBackupFolder()
{
    std::lock_guard<std::recursive_mutex> guard(update_mutex_);
    if (handed_out_folders_.empty() || handed_out_folders_.back() != backup_folder_)
        handed_out_folders_.push_back(backup_folder_);
    return handed_out_folders_.back().c_str();
}

std::int64_t Engine::GetDatabaseDate()
{
    if (!updater_)
        throw orx::ResultCodeException("engine", __LINE__, orx::eNotInitialized)
            << "ZAF SDK is not initialized";
    std::lock_guard<std::recursive_mutex> guard(update_mutex_);
    return updater_->GetBasesUpdateDate() - orx::DateTime::kUtcTimeStampOffset;
}

// Starts an engine and returns its handle, or 0 when the table is shutting down or already holds
// an engine. As many free slots as slots means an empty table; one slot with none free is 1
// against 0 and refuses. The table's write lock is held throughout, so no one who takes that lock
// meets a half-started engine, and `started` must not take it itself.
EngineSlots::Handle StartEngine(const EngineOptions& options, const std::string& working_dir,
                                const std::string& bases_dir,
                                const std::function<void(Engine&)>& started)
{
    qd_sdk::WriteLock guard(EngineTable.lock);
    EngineSlots& slots = EngineTable.table;
    if (slots.slots.size() != slots.free_count || slots.shutting_down)
        return 0;
    auto created = std::make_unique<Engine>(options);
    const EngineSlots::Handle handle = slots.Insert(created.get());
    created->set_handle(handle);
    try {
        created->Init();
        // Runs when tracing works and the handle is set but before the directories are made, so
        // that what it sets up already applies to them.
        if (started)
            started(*created);
        created->InitDirectories(working_dir, bases_dir);
    } catch (...) {
        // The slot is freed first, so the handle stops leading to an engine that is being taken
        // down; the object itself is destroyed as the exception leaves.
        slots.Release(handle);
        try {
            created->Shutdown();
        } catch (...) {
            // The start-up's own failure is the one reported.
        }
        throw;
    }
    // Gives up ownership: from here the table's plain pointer is what leads to the engine, and
    // whoever takes it out has to destroy it.
    created.release();
    return handle;
}

// InitializeInprocMode calls this before it builds the scanning half, so the trace shows the
// values the half starts with.
void Engine::DumpSettings(const EngineSettings& settings)
{
    orx::ITracer* tracer = TracerOf(locator());
    // " ON" has a leading space to be as wide as "OFF", which keeps the option names in one
    // column.
    for (std::int32_t option = 0; option < kOptionCount; ++option)
        ORX_TRACE(tracer, orx::kTraceAlways)
            << kSettingsPrefix << "option is " << (settings.options[option] ? " ON" : "OFF")
            << ": " << zaf_option_to_string(option);
    ORX_TRACE(tracer, orx::kTraceAlways)
        << kSettingsPrefix << "timeout: " << settings.timeout_ms << " ms";
    ORX_TRACE(tracer, orx::kTraceAlways)
        << kSettingsPrefix << "max async check thread count: " << settings.async_thread_count;
    ORX_TRACE(tracer, orx::kTraceAlways)
        << kSettingsPrefix << "cloud cache size: " << settings.cloud_cache_size << " bytes";
    ORX_TRACE(tracer, orx::kTraceAlways)
        << kSettingsPrefix << "content reputation messageTTL: " << settings.message_ttl
        << " minute(s)";
    ORX_TRACE(tracer, orx::kTraceAlways)
        << kSettingsPrefix << "content reputation storageSize: " << settings.storage_size
        << " MB";
}

}  // namespace zafsdk
