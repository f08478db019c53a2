/*
 * Builds the checks that an engine's settings ask for, runs scans through them and takes them down
 * again in an order their dependencies fix. Construction readies the databases under the bases
 * lock, builds the checks, then the scanner over them, the store of held messages and the thread
 * pool. A synchronous scan goes straight to the scanner; an asynchronous one is queued on the pool
 * and may leave its message in the store, so waiting and cancelling deal with both. Shutdown
 * serves the destructor as well as a failed construction, and so copes with parts never made.
 */
#include "zafsdk/source/inproc_engine_impl.h"

#include <exception>

#include "crateio/icrate_io.h"
#include "hvn_facade/hvn_permissions.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/exception.h"
#include "orx/exception_display.h"
#include "orx/exception_mapping.h"
#include "orx/object_root.h"
#include "orx/trace_message.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"
#include "zafsdk/source/async_scan.h"
#include "zafsdk/source/auto_update_task.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/hvn_engine/hvn_engine.h"
#include "zafsdk/source/hvn_engine/hvn_state.h"
#include "zafsdk/source/ip_reputation.h"
#include "zafsdk/source/tables/check_result_trace.h"
#include "zafsdk/source/updater/backup_controller.h"
#include "zafsdk/source/updater/updater.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

constexpr const char* kInprocEngineImplSource = "inproc_engine";
constexpr const char* kPackedIoModule = "crateio";
// Taken when the caller of ScheduleAutoUpdate passes a period of 0: one run a minute.
constexpr orx::duration_t kDefaultAutoUpdatePeriodMs = 60000;

}  // namespace

// When a constructor throws, the destructor does not run, so a failed Construct is undone here by
// the same Shutdown, and the caller gets the original failure.
InprocEngineImpl::InprocEngineImpl(Engine& engine)
    : locator_(engine.locator()), auto_update_(engine.locator()), engine_(engine)
{
    *tracer_.Ref() = orx::GetInterface<orx::ITracer>(locator_.get());
    try {
        Construct();
    } catch (...) {
        try {
            // Rethrown inside the handler to sort it by type: an orx exception adds its details to
            // the trace record, anything else is traced without them.
            throw;
        } catch (const orx::Exception& failure) {
            ORX_TRACE(tracer_.get(), orx::kTraceError)
                << "Can't construct InprocEngine: " << failure;
        } catch (...) {
            ORX_TRACE(tracer_.get(), orx::kTraceError) << "Can't construct InprocEngine";
        }
        try {
            // A failure of the clean-up is traced and goes no further, so that it cannot take the
            // place of the construction's failure.
            Shutdown();
        } catch (...) {
            orx::TraceCurrentException(tracer_.get(), orx::kTraceError,
                                       "InprocEngine destructor failed: ");
        }
        // The inner handlers are finished by now, so this rethrows what Construct threw.
        throw;
    }
}

// Shutdown rethrows its first failure, and an exception that leaves a destructor ends the process,
// so it stops here as a trace record.
InprocEngineImpl::~InprocEngineImpl()
{
    try {
        Shutdown();
    } catch (...) {
        orx::TraceCurrentException(tracer_.get(), orx::kTraceError,
                                   "InprocEngine destructor failed: ");
    }
}

void InprocEngineImpl::Construct()
{
    const EngineSettings& settings = engine_.settings();
    AntiPhishingEngines anti_phishing;
    packed_io_ = std::make_unique<qd_sdk::ServiceMaker>(kPackedIoModule, locator_.get());
    {
        // No other process changes the databases while this one checks, compiles and loads
        // them, and no update of this one runs meanwhile.
        BackupGuard bases_lock(engine_.backup_folder());
        bases_lock.Lock();
        // Taken after the folder's lock. Both are released at the end of the block, before the
        // scanner, the store and the pool are built.
        std::lock_guard<std::recursive_mutex> guard(engine_.update_mutex());
        // Comes before the checks are built, so that they load the databases as the recovery and a
        // possible rollback left them.
        if (Updater* updater = engine_.updater())
            updater->RecoverDatabases();
        if (engine_.backup_enabled())
            CheckBackupFolder();
        packed_io_->CreateAndRegister<crateio::ICrateIO>(packed_io_->entry(),
                                                         crateio::kCrateIOServiceClassId);
        // Set once the registration has succeeded: Shutdown unregisters by this flag and so does
        // not remove a service that was never registered. The flag for the cloud state works the
        // same way.
        packed_io_registered_ = true;
        // Before the anti-spam check: its Lemnis plugin looks for the facade's transports.
        BuildCloudChecks();
        if (settings.options[ANTI_SPAM])
            BuildAntispamCheck();
        // Anti-phishing is built only along with anti-spam. Otherwise both engine pointers stay
        // empty, and ReloadBases leaves them so.
        if (settings.options[ANTI_SPAM] && settings.options[ANTI_PHISHING])
            anti_phishing = CreateAntiPhishingEngines();
    }
    // The scanner gets plain pointers to the checks and does not own them, so Shutdown destroys it
    // before them. The anti-spam check and the cloud engine are null when their options are off.
    scanner_ = std::make_unique<Scanner>(locator_.get(), std::move(anti_phishing), antispam_.get(),
                                         hvn_engine_.get(), hvn_state_.get(), settings);
    // The store keeps working with the scanner it is given here, so it has to go before it. When
    // either option is off, store_ stays null, which the methods below test for.
    if (settings.options[ANTI_SPAM] && settings.options[REPUTATION_FILTERING])
        store_ = std::make_unique<ReputationFilteringStorage>(
            locator_.get(), *scanner_, engine_.working_dir(),
            ReputationFilteringLimits{settings.message_ttl, settings.storage_size},
            engine_.rescan_clock());
    qd_sdk::ThreadPool::Settings pool_settings;
    pool_settings.TasksQueueMaxLen = settings.async_queue_limit;
    pool_settings.MaximumThreads = settings.async_thread_count;
    pool_settings.MaxIdleTimeout = 1000;
    pool_ = std::make_unique<qd_sdk::ThreadPool>(locator_.get(), pool_settings);
    SetHvnPermissions(settings.options[ZAF_PROVIDE_STATISTICS] != 0);
    // The last step: the user registered as starting in CheckBackupFolder becomes a running one
    // once everything is built. A failure before this point goes through Shutdown, which registers
    // it as stopped.
    if (registered_user_)
        engine_.backup_user()->Register(kUserRunning);
}

// The state is published whether the cloud is on or off, so that whoever looks it up gets an
// answer. With the cloud off the rest is left out, and hvn_engine_ and ip_reputation_ stay null.
void InprocEngineImpl::BuildCloudChecks()
{
    const EngineSettings& settings = engine_.settings();
    hvn_state_ = HvnState::Create(locator_.get(), settings.options[CLOUD] != 0);
    qd_sdk::ServiceMaker registry(locator_.get());
    const orx::iid_t state_iid = hvn_facade::IHvnState::interface_id;
    // The interface ids are passed as a range whose end is one past the last, so a single id is
    // given as its address and the address after it.
    registry.Register(&state_iid, &state_iid + 1, hvn_facade::kHvnStateClassId,
                      static_cast<hvn_facade::IHvnState*>(hvn_state_.get()));
    hvn_state_registered_ = true;
    if (!settings.options[CLOUD])
        return;
    HvnEngineSettings cloud;
    cloud.cache_size_bytes = settings.cloud_cache_size;
    // The scans' time-out is also the limit of a cloud request; the value for no limit is the case
    // that StopUnlimitedCloudRequests handles.
    cloud.timeout_ms = settings.timeout_ms;
    hvn_engine_ = std::make_unique<HvnEngine>(locator_.get(), cloud);
    // The reputation module finds the facade's services that the cloud engine registered.
    if (settings.options[IP_REPUTATION])
        ip_reputation_ = std::make_unique<IpReputationClient>(locator_.get(), settings);
}

// Tries the current databases and, if they are refused, once more after a rollback to the previous
// generation. Without an updater there is neither the check for whole databases nor a rollback,
// and a refusal goes to the caller.
void InprocEngineImpl::BuildAntispamCheck()
{
    const EngineSettings& settings = engine_.settings();
    Updater* updater = engine_.updater();
    if (updater && !updater->DatabasesWhole())
        throw orx::ResultCodeException(kInprocEngineImplSource, __LINE__, orx::eBasesCorrupted)
            << "the databases in '" << qd_sdk::JoinUtf8Path(engine_.bases_dir(), "core").c_str()
            << "' are incomplete (an update or a rollback was cut short) and no whole earlier "
               "generation is kept: update them again";
    const auto build = [&] {
        return engine_.antispam_factory()(locator_.get(), engine_.working_dir(),
                                          engine_.bases_dir(), settings.options[VELTA] != 0);
    };
    try {
        antispam_ = build();
    } catch (const DatabasesRefusedException& refused) {
        ORX_TRACE(tracer_.get(), orx::kTraceError) << "InprocEngine: " << refused;
        // Only an actual rollback earns a second try; with any other outcome the refusal is passed
        // on.
        if (!updater || updater->RollBackToPrevious("the databases were refused at the start") !=
                            DatabaseGenerations::Outcome::kRolledBack)
            throw;
        // A refusal here is not caught again, so there is one retry and no loop.
        antispam_ = build();
    }
}

AntiPhishingEngines InprocEngineImpl::CreateAntiPhishingEngines() const
{
    AntiPhishingEngines engines;
    ReplaceAntiPhishingEngine(engines.deterministic, CreateDeterministicAP);
    ReplaceAntiPhishingEngine(engines.heuristic, CreateHeuristicAP);
    return engines;
}

// Makes the new engine beside the old one and moves it in only after success. When create fails,
// the exception leaves the caller's pointer with what it held before.
template <class Engine>
void InprocEngineImpl::ReplaceAntiPhishingEngine(
    orx::objptr_t<Engine>& engine,
    orx::result_t (*create)(orx::IServiceLocator*, Engine**, const char*)) const
{
    orx::objptr_t<Engine> made;
    const orx::result_t created = create(locator_.get(), made.Ref(), engine_.bases_dir().c_str());
    if (orx::Failed(created))
        throw orx::CheckResultFailedException(kInprocEngineImplSource, __LINE__, created)
            << "failed to create the anti-phishing engines";
    engine = std::move(made);
}

void InprocEngineImpl::CheckBackupFolder()
{
    const std::string folder = engine_.backup_folder();
    // True means that a process using the databases ended without a clean stop, so they may be
    // half changed and are rolled back.
    if (CheckBackupFolderUsers(folder)) {
        const DatabaseGenerations::Outcome outcome = engine_.updater()->RollBackToPrevious(
            "a process that used them ended without a clean stop");
        // The pid files of the processes that died are the evidence that the databases need the
        // rollback: they go only once the databases hold a whole generation again.
        if (outcome == DatabaseGenerations::Outcome::kRolledBack ||
            outcome == DatabaseGenerations::Outcome::kKept)
            RemoveStalePidFiles(folder, ListPidFiles(folder), StalePidFiles::kAll);
        else
            ORX_TRACE(tracer_.get(), orx::kTraceError)
                << "Rollback of the databases after an unclean exit failed; the pid files are "
                   "kept";
    }
    if (BackupFolderUser* user = engine_.backup_user()) {
        // Comes after the check, so this start is not among the users it looked at. The flag set
        // next lets Construct and Shutdown change the entry later.
        user->Register(kUserStarting);
        registered_user_ = true;
    }
}

// A failure here is traced and ends the method without an exception, so a missing provider does
// not stop the engine from being built.
void InprocEngineImpl::SetHvnPermissions(bool statistics)
{
    void* provider = nullptr;
    if (orx::Failed(locator_->GetInterface(hvn_facade::kHvnPermissionProviderServiceId, 0,
                                           &provider)) ||
        !provider) {
        ORX_TRACE(tracer_.get(), orx::kTraceError)
            << "failed to get IHvnPermissionProvider interface";
        return;
    }
    // GetInterface handed out a raw pointer together with a reference. Writing it through Ref()
    // makes held its owner without adding another, so it is released on every way out from here.
    orx::objptr_t<orx::IObject> held;
    *held.Ref() = static_cast<orx::IObject*>(provider);
    orx::objptr_t<hvn_facade::IHvnPermissionSettings> permissions;
    if (orx::Failed(held->QueryInterface(hvn_facade::IHvnPermissionSettings::interface_id,
                                         reinterpret_cast<void**>(permissions.Ref()))) ||
        !permissions) {
        ORX_TRACE(tracer_.get(), orx::kTraceError)
            << "failed to query IHvnPermissionSettings interface";
        return;
    }
    // The list is {2}, or {2, 3} when statistics are allowed.
    orx::vector_t<std::uint32_t> list;
    list.push_back(2);
    if (statistics)
        list.push_back(3);
    if (orx::Failed(permissions->SetPermissions(list)))
        ORX_TRACE(tracer_.get(), orx::kTraceError) << "failed to set HVN permissions";
    else
        ORX_TRACE(tracer_.get(), orx::kTraceAlways)
            << "HVN permissions are set, statistics is " << (statistics ? "enabled" : "disabled");
}

// The settings may have been read again, so saving is switched off explicitly when the flag is no
// longer set. A scanner or an anti-spam check that was not built is passed over.
void InprocEngineImpl::ApplyTraceSettings(const qd_sdk::TraceSettings& settings)
{
    // Message saving first: it cannot fail, and a refused engine log level must not keep it.
    if (scanner_) {
        if (settings.save_messages)
            scanner_->EnableMessageSaving(settings.messages_folder);
        else
            scanner_->DisableMessageSaving();
    }
    if (antispam_)
        antispam_->SetLogLevel(settings.level);
}

// The client exists only with both CLOUD and IP_REPUTATION on; with either one off the call is
// refused with eInvalidState.
void InprocEngineImpl::CheckIpReputation(const char* address, CheckResult& result)
{
    if (!ip_reputation_)
        throw orx::ResultCodeException(kInprocEngineImplSource, __LINE__, orx::eInvalidState)
            << "IP reputation is disabled";
    ip_reputation_->Check(address, result);
}

void InprocEngineImpl::ScanSync(const MessageSource& message, CheckResult& result)
{
    const MessageEnvelope envelope = message.Prepare(tracer_.get());
    ORX_TRACE(tracer_.get(), orx::kTraceInfo)
        << "Sync scan: scanning message, md5=" << envelope.md5.c_str();
    scanner_->Scan(envelope, result);
    // A synchronous scan has no scan id, so its record gets 0.
    trace_check_result(0, tracer_.get(), result.TraceView());
}

std::uint32_t InprocEngineImpl::ScanAsync(Engine& engine, MessageLease&& message,
                                          const AsyncCallback& callback,
                                          orx::objptr_t<AsyncScanTask>& task)
{
    // The new task goes into the caller's reference before it is queued, so it is held from the
    // start. The store passed along may be null, when messages are not held.
    task = new AsyncScanTask(locator_.get(), *scanner_, std::move(message), callback,
                             store_.get());
    return AsyncScanTask::Create(task, engine, *pool_);
}

void InprocEngineImpl::WaitAsyncScan(std::uint32_t scan_id, AsyncScanTask* task)
{
    // A callback waiting for its own scan would wait for itself.
    if (RunsAsyncScan(scan_id))
        throw orx::ResultCodeException(kInprocEngineImplSource, __LINE__, orx::eNotSupported)
            << "an asynchronous scan cannot wait for itself";
    // The pool comes first, then the store: the scan running in the pool is what may put the
    // message into the store, so the other order could miss it. Without a task the scan has left
    // the pool, but its message may still be held.
    if (task)
        pool_->WaitTask(task);
    // A held message is done with its second callback.
    if (store_)
        store_->Wait(scan_id);
}

// Covers both places where the scan may be: queued or running in the pool, and held in the store
// under its id.
void InprocEngineImpl::CancelAsyncScan(std::uint32_t scan_id, AsyncScanTask* task)
{
    if (task)
        pool_->CancelTask(task);
    if (store_)
        store_->Cancel(scan_id);
}

void InprocEngineImpl::WaitAllAsyncScans()
{
    // A callback may run in a scan of this engine or, for a held message, on the store's rescan
    // thread. From either one the wait would include the caller and never end.
    if (RunsAsyncScanOf(engine_) || ReputationFilteringStorage::RunsOnRescanThread())
        throw orx::ResultCodeException(kInprocEngineImplSource, __LINE__, orx::eNotSupported)
            << "an asynchronous scan cannot wait for all scans, itself among them";
    // The same order as for a single scan: the tasks that may add to the store are waited for
    // before the store is.
    pool_->WaitForAllTasks();
    if (store_)
        store_->WaitAll();
}

void InprocEngineImpl::CancelAllAsyncScans(bool remove_stored_files)
{
    // Cancelling all waits for the running scans, the calling one among them.
    if (RunsAsyncScanOf(engine_) || ReputationFilteringStorage::RunsOnRescanThread())
        throw orx::ResultCodeException(kInprocEngineImplSource, __LINE__, orx::eNotSupported)
            << "an asynchronous scan cannot cancel all scans, itself among them";
    // The held scans go first: a running scan's callback may be waiting for one of them. Then
    // those that the scans running meanwhile held.
    if (store_)
        store_->CancelAll(remove_stored_files);
    if (pool_)
        pool_->CancelAllTasks();
    if (store_)
        store_->CancelAll(remove_stored_files);
}

// Shutdown calls this again after the start of the engine's destruction, which also covers a
// failed construction. The cloud engine is null when the cloud is off.
void InprocEngineImpl::StopUnlimitedCloudRequests() noexcept
{
    if (hvn_engine_ && engine_.settings().timeout_ms == hvn_facade::kNoTimeLimit)
        hvn_engine_->StopRequests();
}

void InprocEngineImpl::ReloadBases()
{
    try {
        // Without an anti-spam check there is nothing to reload here. A false return becomes an
        // exception, so that it ends in the same handler as the other failures.
        if (antispam_ && !antispam_->ReloadAfterUpdate())
            throw orx::CheckFailedException(kInprocEngineImplSource, __LINE__)
                << "the compiled databases could not be loaded";
        // One engine after the other; scans in flight finish with the engines they took.
        AntiPhishingEngines engines = *scanner_->anti_phishing_engines();
        // The variable is a copy, and an engine that was not built stays null in it. The new
        // deterministic engine is handed to the scanner before the heuristic one is made: if that
        // one fails, scans go on with the new first engine and the old second one.
        if (engines.deterministic) {
            ReplaceAntiPhishingEngine(engines.deterministic, CreateDeterministicAP);
            scanner_->ReplaceAntiPhishingEngines(engines);
        }
        if (engines.heuristic) {
            ReplaceAntiPhishingEngine(engines.heuristic, CreateHeuristicAP);
            scanner_->ReplaceAntiPhishingEngines(engines);
        }
    } catch (const std::exception&) {
        // Traced before it is replaced: the caller gets just eBasesCorrupted, and the cause would
        // be lost.
        orx::TraceCurrentException(tracer_.get(), orx::kTraceError, "failed to reload bases: ");
        throw orx::ResultCodeException(kInprocEngineImplSource, __LINE__, orx::eBasesCorrupted)
            << "reload failed";
    }
}

void InprocEngineImpl::ScheduleAutoUpdate(std::uint32_t engine_handle,
                                          const EventCallback& callback,
                                          orx::duration_t period_ms, const std::string& source,
                                          bool from_maker_servers)
{
    if (AutoUpdateTask::RunsOnThisThread())
        throw orx::ResultCodeException(kInprocEngineImplSource, __LINE__, orx::eNotSupported)
            << "the automatic update cannot be replaced from its own run";
    // The old task is stopped before the new one is started, so that the engine has one automatic
    // update at a time.
    auto_update_.Stop();
    orx::objptr_t<AutoUpdateTask> task(new AutoUpdateTask(
        locator_.get(), engine_handle, callback, engine_, source, from_maker_servers));
    auto_update_.Start(task.get(), period_ms ? period_ms : kDefaultAutoUpdatePeriodMs);
}

// Goes through its steps even when some fail, and throws the first failure at the end. The steps
// test for missing parts, so it can run on an object whose construction broke off half-way.
void InprocEngineImpl::Shutdown()
{
    std::exception_ptr first_failure;
    // Runs one step and keeps its exception if it is the first, so that a failing step does not
    // keep the later parts from being released.
    const auto step = [&](auto&& action) {
        try {
            action();
        } catch (...) {
            if (!first_failure)
                first_failure = std::current_exception();
        }
    };
    // The automatic update goes first: it may hold the bases lock and use the checks.
    step([&] { auto_update_.Stop(); });
    // Backups may have been switched off since the start, which dropped the user.
    BackupFolderUser* const user = registered_user_ ? engine_.backup_user() : nullptr;
    step([&] {
        if (user)
            user->Register(kUserStopped);
    });
    // A cloud check without a time limit waits for its request, and a scan's callback may wait
    // for a held scan: both end first, so that the scans can.
    step([&] { StopUnlimitedCloudRequests(); });
    step([&] {
        if (store_)
            store_->Close();
    });
    // Nothing the scans use goes before every scan has ended.
    step([&] {
        if (pool_) {
            pool_->CancelAllTasks();
            pool_->WaitForAllTasks();
        }
    });
    // No scan can hold a message any more: those still held get their last callback.
    step([&] {
        if (store_)
            store_->Shutdown();
    });
    // The calls that were waiting for those scans leave the pool and the store before they go.
    step([&] { waits_.WaitForNone(); });
    // From here on a user goes before what it uses: the store works with the scanner, and the
    // scanner has pointers to the anti-spam check, the cloud engine and the state.
    step([&] { store_.reset(); });
    step([&] { scanner_.reset(); });
    step([&] { pool_.reset(); });
    step([&] { antispam_.reset(); });
    // It holds the facade's request service.
    step([&] { ip_reputation_.reset(); });
    // After everything that may hold objects of the cloud client facade, whose module it closes.
    step([&] { hvn_engine_.reset(); });
    // The state goes after the scanner, which has a pointer to it, and is taken out of the locator
    // before this object gives up its own reference.
    step([&] {
        if (hvn_state_registered_) {
            hvn_state_registered_ = false;
            qd_sdk::ServiceMaker(locator_.get()).Unregister(hvn_facade::kHvnStateClassId);
        }
        hvn_state_.reset();
    });
    step([&] {
        if (Updater* updater = engine_.updater())
            updater->ResetUpdateEventHub();
    });
    step([&] {
        // The flag is still false when construction failed before the registration; packed_io_ may
        // then be null and is not touched.
        if (packed_io_registered_) {
            packed_io_registered_ = false;
            packed_io_->Unregister(crateio::kCrateIOServiceClassId);
        }
    });
    step([&] {
        registered_user_ = false;
        // Only the files of users that stopped are removed: one left by a process that died is the
        // evidence that CheckBackupFolder needs at a later start.
        if (user)
            RemoveStalePidFiles(user->folder(), ListPidFiles(user->folder()),
                                StalePidFiles::kStoppedOnly);
    });
    // Thrown after the last step, when the remaining parts have been dealt with; the constructor
    // and the destructor both turn it into a trace record.
    if (first_failure)
        std::rethrow_exception(first_failure);
}

}  // namespace zafsdk
