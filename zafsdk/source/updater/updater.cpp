/*
 * Runs database updates, self-updates, rollbacks and date queries as tasks of a loaded module. The
 * constructor registers services with the locator and loads two modules; an operation then opens a
 * PersistentStateScope, gets a configured factory from CreateFactory and runs one task. Update
 * returns whether a reload is pending, and the caller answers through FinishReload, which also
 * throws a failure held back until then. UpdateWithBackup puts DatabaseGenerations around
 * self-update and update, and hands it RollbackFromBackup as its way to restore.
 */
#include "zafsdk/source/updater/updater.h"

#include <dlfcn.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/iservice_registry.h"
#include "orx/istorage_serializer_factory.h"
#include "orx/itext_storage_factory.h"
#include "orx/imeta_info_provider.h"
#include "orx/object_root.h"
#include "orx/serialization_class_switch.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "updater_facade/update_module_interfaces.h"
#include "zafsdk/source/antispam_engine/engine_folders.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/source/updater/check_failure_trace.h"
#include "zafsdk/source/updater/database_updater.h"
#include "zafsdk/source/updater/fixed_answer_service.h"
#include "zafsdk/source/updater/hvn_config_refresh.h"
#include "zafsdk/source/updater/persistent_storage.h"
#include "zafsdk/source/updater/update_event_hub.h"
#include "zafsdk/source/updater/update_settings.h"

namespace zafsdk {
namespace UpdaterFilterKeys {

// Framework strings without an allocator (their blocks come from malloc), built in this order.
const qd_sdk::LoadTimeConstant<orx::string_t> ComponentId(u"componentid");
const qd_sdk::LoadTimeConstant<orx::string_t> Os(u"os");
const qd_sdk::LoadTimeConstant<orx::string_t> App(u"app");
const qd_sdk::LoadTimeConstant<orx::string_t> Arch(u"arch");
const qd_sdk::LoadTimeConstant<orx::string_t> SysArch(u"sysarch");
const qd_sdk::LoadTimeConstant<orx::string_t> Target(u"target");

}  // namespace UpdaterFilterKeys

namespace {

constexpr const char* kUpdaterSource = "source/updater/updater";
// Goes into the filter as a single componentid value; its semicolons do not clash with the ':'
// that parts the filter's pairs.
constexpr const char* kAllComponents = "Updater;ZAFSDK6;ZAF5;APU;HVN";
constexpr const char* kSelfUpdateComponent = "SUPD";

// "0x<8 hex digits> (<text>)" of a task's result.
std::string TaskResultText(orx::result_t result)
{
    // Two characters for "0x", eight digits and the terminator make 11. The cast to unsigned
    // prints a negative result as its bit pattern, and a result of 1 becomes "0x00000001".
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(result));
    return std::string(hex) + " (" + qd_sdk::ToUtf8String(update_result_text(result)) + ")";
}

[[noreturn]] void ThrowCheckFailed(std::int32_t line, orx::result_t result,
                                   const char* message = nullptr)
{
    orx::CheckResultFailedException exception(kUpdaterSource, line, result);
    if (message)
        exception << message;
    throw exception;
}

// Only negative results throw. Other success codes pass, so a caller to whom they matter, such as
// Update, compares the result itself afterwards.
void CheckUpdateStep(std::int32_t line, orx::result_t result, const char* message = nullptr)
{
    if (orx::Failed(result))
        ThrowCheckFailed(line, result, message);
}

// The modules' persistent state over one operation: re-read at its start, committed at its end
// when the operation may change it (a failed commit is traced; the operation's outcome stands).
class PersistentStateScope {
public:
    PersistentStateScope(UpdaterPersistentStorage& storage, orx::ITracer* tracer, bool commit)
        : storage_(storage), tracer_(tracer), commit_(commit)
    {
        storage_.Reload();
    }
    PersistentStateScope(const PersistentStateScope&) = delete;
    PersistentStateScope& operator=(const PersistentStateScope&) = delete;
    // Also runs when the operation throws, so what the modules stored before the failure is
    // committed too. A failed commit can only be traced, because an exception leaving a destructor
    // ends the process.
    ~PersistentStateScope()
    {
        if (!commit_)
            return;
        const orx::result_t result = storage_.Commit();
        if (orx::Failed(result))
            ORX_TRACE(tracer_, orx::kTraceError)
                << "failed to save the update modules' state: "
                << orx::PaddedHexId{static_cast<std::uint32_t>(result)};
    }

private:
    // Borrowed, like the tracer: both must outlive the scope.
    UpdaterPersistentStorage& storage_;
    orx::ITracer* tracer_;
    bool commit_;
};

}  // namespace

// The lines of the checks around one task run; 0: the run's result is judged by the caller.
struct Updater::TaskLines {
    std::int32_t create_task;
    std::int32_t query_callback;
    std::int32_t run;
};

// What RunTask hands back: the task's own result, and the callback object with what it gathered
// during the run. The two can disagree, which is why Update checks both.
struct Updater::TaskRun {
    orx::result_t result;
    orx::objptr_t<IUpdateCallback> reference;
    const DatabaseUpdater* callback;  // kept alive by `reference`
};

namespace {

// A new, empty hub as its listener interface (the one the updater holds).
orx::objptr_t<IUpdateEventListener> CreateEventHub(std::int32_t line)
{
    // The new hub's first reference is adopted by `created`; the query gives `hub` a reference of
    // its own, and returning drops the first.
    orx::objptr_t<IUpdateEventListener> created;
    *created.Ref() = static_cast<IUpdateEventListener*>(UpdateEventHub::Create());
    orx::objptr_t<IUpdateEventListener> hub;
    CheckUpdateStep(line, created->QueryInterface(IUpdateEventListener::interface_id,
                                              reinterpret_cast<void**>(hub.Ref())));
    return hub;
}

}  // namespace

Updater::Updater(orx::IServiceLocator* locator, const qd_sdk::PlatformInfo& platform,
                 const std::string& bases_folder, const BackupSettingsSource* engine)
    : locator_(locator),
      platform_(platform),
      bases_folder_(bases_folder),
      facade_module_(std::make_unique<qd_sdk::ServiceMaker>(locator)),
      meta_module_(std::make_unique<qd_sdk::ServiceMaker>(locator)),
      engine_(engine)
{
    // The order matters: both modules must be loaded before RegisterModuleServices creates objects
    // from them, and LoadTargetFilter asks for a service registered there.
    try {
        RegisterPersistentStorage();
        RegisterStorageSerializer();
        facade_module_->LoadModule("updater_facade");
        meta_module_->LoadModule("updater_meta");
        RegisterModuleServices();
        LoadTargetFilter();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the registrations made so far
        // are taken back here, before the makers are destroyed and close their modules.
        if (!RemoveRegistrations())
            KeepModulesLoaded();
        throw;
    }
}

Updater::~Updater()
{
    // Registrations go first, while both modules are loaded, then the references held here, and
    // the makers last: releasing a module's object runs that module's code.
    if (!RemoveRegistrations())
        KeepModulesLoaded();
    event_hub_.reset();
    persistent_storage_.reset();
    meta_module_.reset();
    facade_module_.reset();
}

orx::ITracer* Updater::tracer()
{
    // Looked up on first use and then kept. The returned pointer is borrowed from tracer_, so
    // callers must not release it.
    if (!tracer_)
        *tracer_.Ref() = orx::GetInterface<orx::ITracer>(locator_.get());
    return tracer_.get();
}

void Updater::RegisterPersistentStorage()
{
    // This maker loads no module and ends with the method. RemoveRegistrations later takes back
    // both class ids registered here through facade_module_, so removal does not depend on the
    // maker that registered them.
    qd_sdk::ServiceMaker serialization(locator_.get());
    serialization.CreateAndRegister<orx::ITextStorageFactory>(&orx::SerializationGetObjectFactory,
                                                              kTextStorageFactoryClassId);
    const std::string path = qd_sdk::JoinUtf8Path(bases_folder_, "persistent_storage.xml");
    *persistent_storage_.Ref() = UpdaterPersistentStorage::Create(locator_.get(), path);
    // The databases installed serve scans all the same; the file stays as it is for whoever
    // repairs it, and every operation of the modules is refused with its name meanwhile.
    if (orx::Failed(persistent_storage_->failure()))
        ORX_TRACE(tracer(), orx::kTraceError)
            << "The update modules' state '" << path.c_str() << "' cannot be read ("
            << ResultText{persistent_storage_->failure()}
            << "): the update modules' operations are refused until it is repaired or removed";
    // A single id passed as a range of one: `&iid + 1` is the end and is not read.
    const orx::iid_t iid = orx::IPersistentStorage::interface_id;
    serialization.Register(&iid, &iid + 1, kPersistentStorageClassId, persistent_storage_.get());
}

void Updater::RegisterStorageSerializer()
{
    qd_sdk::ServiceMaker serialization(locator_.get());
    orx::objptr_t<orx::IStorageSerializerFactory> factory;
    serialization.Create(&orx::SerializationGetObjectFactory, kStorageSerializerFactoryClassId,
                         factory.Ref());
    orx::objptr_t<orx::IStorageSerializer2> serializer;
    CheckUpdateStep(238, factory->CreateSerializer(nullptr, true, serializer.Ref()));
    const orx::iid_t iid = kStorageSerializer2Iid;
    // The serializer is registered, not the factory that made it, though it goes under the
    // factory's class id.
    serialization.Register(&iid, &iid + 1, kStorageSerializerFactoryClassId, serializer.get());
}

void Updater::RegisterModuleServices()
{
    const orx::ObjectFactoryEntry facade = facade_module_->entry();
    facade_module_->CreateAndRegister<IOpaqueService<kUpdaterServiceAIid>>(facade,
                                                                          kUpdaterServiceAClassId);
    facade_module_->CreateAndRegister<IOpaqueService<kUpdaterServiceBIid>>(facade,
                                                                          kUpdaterServiceBClassId);
    // LoadTargetFilter finds this provider through the locator, so it has to be registered by
    // then.
    facade_module_->CreateAndRegister<ITargetFilterProvider>(facade, kTargetFilterProviderClassId);
    facade_module_->RegisterFactory(facade, kUpdaterFactoryClassId);
    meta_module_->CreateAndRegister<orx::IMetaInfoProvider>(meta_module_->entry(),
                                                            kUpdaterMetaInfoClassId);

    orx::objptr_t<FixedAnswerService> fixed_answers;
    *fixed_answers.Ref() = FixedAnswerService::Create(locator_.get());
    const orx::iid_t fixed_iid = IFixedAnswerService::interface_id;
    facade_module_->Register(&fixed_iid, &fixed_iid + 1, kFixedAnswerServiceClassId,
                             fixed_answers.get());
    RegisterEventHub();
}

void Updater::RegisterEventHub()
{
    constexpr std::int32_t kConstructionLine = 257;
    event_hub_ = CreateEventHub(kConstructionLine);
    orx::objptr_t<orx::IServiceRegistry> registry;
    *registry.Ref() = orx::GetInterface<orx::IServiceRegistry>(locator_.get());
    // One object answers for both interfaces: events go in through the listener interface, and
    // subscriptions through the source interface. `iids + 2` below has to match the size of this
    // array, here and in ResetUpdateEventHub.
    const orx::iid_t iids[] = {IUpdateEventListener::interface_id, IUpdateEventSource::interface_id};
    registry->RegisterService(kUpdateEventHubClassId, iids, iids + 2, event_hub_.get());
}

void Updater::LoadTargetFilter()
{
    orx::objptr_t<ITargetFilterProvider> provider;
    *provider.Ref() = orx::GetInterface<ITargetFilterProvider>(locator_.get());
    // Read once at construction; TaskFilter then puts the value into the filter of every task as
    // its target.
    CheckUpdateStep(269, provider->GetTargetFilter(&target_filter_));
    ORX_TRACE(tracer(), orx::kTraceDebug)
        << "Loaded target filter value: '" << qd_sdk::ToUtf8String(target_filter_).c_str() << "'";
}

// Returns false if a removal made through `remove` threw, which tells the constructor and
// destructor to call KeepModulesLoaded. It must not throw, as it runs during cleanup.
bool Updater::RemoveRegistrations() noexcept
{
    // Each removal on its own: one that fails is traced and the others still run.
    bool all_removed = true;
    const auto remove = [this, &all_removed](orx::clsid_t class_id) {
        try {
            facade_module_->Unregister(class_id);
        } catch (...) {
            orx::TraceExceptionWithLocator(locator_.get(), "Updater: failed to remove a service: ");
            all_removed = false;
        }
    };
    // The reverse of the order in which RegisterModuleServices registered them.
    for (orx::clsid_t class_id : {kUpdaterMetaInfoClassId, kTargetFilterProviderClassId,
                                  kUpdaterServiceBClassId, kUpdaterServiceAClassId})
        remove(class_id);
    RemoveBasesDateRegistrations();
    remove(kTextStorageFactoryClassId);
    remove(kPersistentStorageClassId);
    facade_module_->UnregisterFactory(facade_module_->entry(), kUpdaterFactoryClassId);
    return all_removed;
}

void Updater::KeepModulesLoaded() noexcept
{
    // An object of a module may still be registered: its code must stay when the makers close
    // their handles, so each module gets one more handle that is never closed.
    for (const char16_t* name : {u"updater_facade", u"updater_meta"}) {
        // Tried for each module on its own, so a failure with the first name does not cost the
        // second its handle.
        try {
            const std::string file =
                qd_sdk::ToUtf8String(qd_sdk::ServiceMaker::GetModuleFileName(orx::string_t(name)));
            // RTLD_NOLOAD loads nothing: it returns a handle, and raises the module's reference
            // count, only if the module is already in the process. A module that was never loaded
            // gives null and needs no keeping.
            if (::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD))
                ORX_TRACE(tracer(), orx::kTraceError)
                    << "Updater: " << file.c_str() << " stays loaded for its registered objects";
        } catch (...) {
        }
    }
}

// Called after a date query and again at teardown, so it can run more than once for one updater.
// An exception from Unregister is traced and goes no further, and the factory is still
// unregistered after it.
void Updater::RemoveBasesDateRegistrations() noexcept
{
    const orx::clsid_t bases_date = IBasesDateTaskFactory::interface_id;
    try {
        facade_module_->Unregister(bases_date);
    } catch (...) {
        orx::TraceExceptionWithLocator(locator_.get(), "Updater: failed to remove a service: ");
    }
    facade_module_->UnregisterFactory(facade_module_->entry(), bases_date);
}

// Creates the facade object, asked for as the wanted factory interface, then queries that same
// object for its configuration interface and sets the places there. The settings are thus in force
// before a caller creates a task from the factory. A failure at either step throws.
template <class Factory>
orx::objptr_t<Factory> Updater::CreateFactory(const std::string& source,
                                              const std::string& backup_folder,
                                              bool from_maker_servers)
{
    constexpr std::int32_t kSetSettingsLine = 312;
    orx::objptr_t<Factory> factory;
    facade_module_->Create(facade_module_->entry(), kUpdateFacadeClassId, factory.Ref());
    orx::objptr_t<IUpdaterConfiguration> configuration;
    // A query that reports success but leaves the pointer null is treated like a failed one.
    if (orx::Failed(factory->QueryInterface(IUpdaterConfiguration::interface_id,
                                            reinterpret_cast<void**>(configuration.Ref()))) ||
        !configuration)
        throw orx::BadQueryInterfaceException(IUpdaterConfiguration::interface_id, kUpdaterSource,
                                              kSetSettingsLine);
    // The braces build an UpdatePlaces that only refers to these strings. It lives until the end
    // of this statement, by which time MakeUpdaterSettings has converted what it needs into
    // strings of its own.
    const UpdaterSettings settings = MakeUpdaterSettings(
        {bases_folder_, source, backup_folder, from_maker_servers, backup_enabled_});
    CheckUpdateStep(kSetSettingsLine, configuration->SetSettings(&settings));
    return factory;
}

orx::string_t Updater::TaskFilter(const char* component) const
{
    return MakeTaskFilter({platform_, target_filter_}, component);
}

// Runs one task for the given component with a new DatabaseUpdater as its callback. Failing to
// create the task or to query the callback throws. A failed run throws only if `lines.run` is not
// 0: GetBasesUpdateDate passes 209 and sees only successful runs, while Update and SelfUpdate pass
// 0 and judge the result themselves.
template <class Factory>
Updater::TaskRun Updater::RunTask(Factory& factory, const char* component, const TaskLines& lines)
{
    TaskSettings settings;
    settings.filter = TaskFilter(component);
    orx::objptr_t<IUpdateTask> task;
    CheckUpdateStep(lines.create_task, factory.CreateTask(&settings, task.Ref()));
    DatabaseUpdater* created = DatabaseUpdater::Create(locator_.get());
    // `created` has no owner until `reference` adopts it in the next statement, so nothing that
    // can throw belongs between them. The raw pointer is kept because result() and release_date()
    // are read from the DatabaseUpdater itself.
    TaskRun run{orx::sOk, orx::objptr_t<IUpdateCallback>(), created};
    *run.reference.Ref() = static_cast<IUpdateCallback*>(created);
    orx::objptr_t<IUpdateCallback> callback;
    CheckUpdateStep(lines.query_callback,
                run.reference->QueryInterface(IUpdateCallback::interface_id,
                                              reinterpret_cast<void**>(callback.Ref())));
    run.result = task->Update(callback.get());
    if (lines.run)
        CheckUpdateStep(lines.run, run.result);
    return run;
}

bool Updater::Update(const std::string& source, const std::string& backup_folder,
                     bool from_maker_servers)
{
    ORX_TRACE(tracer(), orx::kTraceInfo) << "Starting update";
    // Cleared at the start, so an update that throws does not leave the answer of the one before.
    task_changed_ = false;
    PersistentStateScope state(*persistent_storage_, tracer(), true);
    const auto factory = CreateFactory<IUpdateTaskFactory>(source, backup_folder, from_maker_servers);
    const TaskRun run = RunTask(*factory, kAllComponents, {410, 416, 0});
    ORX_TRACE(tracer(), orx::kTraceInfo) << "Update completed: " << TaskResultText(run.result).c_str();

    CheckUpdateStep(420, run.result, "update task has failed");
    // The task can return success although the callback recorded a failure, so that result is
    // checked as well.
    CheckUpdateStep(421, run.callback->result(), "update operation failed");
    if (run.result == kBasesCorruptedTaskResult)
        throw orx::ResultCodeException(kUpdaterSource, 425, kBasesCorruptedTaskResult) << "Bases corrupted";
    // After the checks above only success codes are left: sOk means the databases stayed as they
    // were, and another code that they changed.
    task_changed_ = run.result != orx::sOk;
    // Set here but not cleared when nothing changed. If one update changes the databases and their
    // reload fails, the next update may find nothing new and still returns true, until
    // FinishReload(true) is called.
    if (task_changed_)
        reload_pending_ = true;

    // Runs even if the task changed nothing. Anything but sOk counts as a failure here, including
    // success codes that CheckUpdateStep would let pass.
    const orx::result_t refreshed = UpdateHVNConfig(locator_.get());
    if (refreshed != orx::sOk) {
        if (!reload_pending_)
            throw orx::ResultCodeException(kUpdaterSource, 429, orx::eBasesCorrupted)
                << "failed to update HVN configs";
        // The databases changed: they are reloaded first, and the failure reported after that.
        ORX_TRACE(tracer(), orx::kTraceError)
            << "failed to update HVN configs: " << TaskResultText(refreshed).c_str()
            << "; reported after the databases are reloaded";
        deferred_refresh_failure_ = refreshed;
    }
    return reload_pending_;
}

// Called once the reload that Update asked for has been tried. With `done` false the reload stays
// pending for the next Update to report. A deferred config failure is thrown whether or not the
// reload succeeded.
void Updater::FinishReload(bool done)
{
    if (done)
        reload_pending_ = false;
    if (deferred_refresh_failure_ == orx::sOk)
        return;
    // Cleared before the throw, so the failure is reported once and not again by the next call.
    deferred_refresh_failure_ = orx::sOk;
    throw orx::ResultCodeException(kUpdaterSource, 429, orx::eBasesCorrupted)
        << "failed to update HVN configs";
}

// A failed run is traced and dropped, so that SelfUpdateAndUpdate goes on to the databases. What
// does throw is a failure before the run, such as in creating the factory or the task, and the
// corrupted-bases result.
void Updater::SelfUpdate(const std::string& source, const std::string& backup_folder,
                         bool from_maker_servers)
{
    ORX_TRACE(tracer(), orx::kTraceInfo) << "Starting self-update";
    PersistentStateScope state(*persistent_storage_, tracer(), true);
    const auto factory =
        CreateFactory<ISelfUpdateTaskFactory>(source, backup_folder, from_maker_servers);
    const TaskRun run = RunTask(*factory, kSelfUpdateComponent, {454, 460, 0});
    ORX_TRACE(tracer(), orx::kTraceInfo)
        << "Self-update completed: " << TaskResultText(run.result).c_str();
    // Tested ahead of the general check, which only traces.
    if (run.result == kBasesCorruptedTaskResult)
        throw orx::ResultCodeException(kUpdaterSource, 467, orx::eBasesCorrupted) << "Self-update failed";
    if (orx::Failed(run.result))
        ORX_TRACE(tracer(), orx::kTraceError)
            << "Self-update failed: " << TaskResultText(run.result).c_str() << "; ignoring";
}

bool Updater::SelfUpdateAndUpdate(const std::string& source, const std::string& backup_folder,
                                  bool from_maker_servers)
{
    // The self-update's scope ends with this call, so its state is committed before Update opens a
    // scope of its own and reads the state again. If this throws, the databases are not updated.
    SelfUpdate(source, backup_folder, from_maker_servers);
    return Update(source, backup_folder, from_maker_servers);
}

std::string Updater::BackupCopyFolder() const
{
    const std::string folder = engine_->backup_folder();
    // An empty folder stays empty instead of becoming a path made of the subfolders alone. A
    // folder "/b" gives "/b/zafsdk6/backup".
    if (folder.empty())
        return folder;
    return qd_sdk::JoinUtf8Path(qd_sdk::JoinUtf8Path(folder, "zafsdk6"), "backup");
}

// Built anew for each call, so it goes by the engine's backup settings of that moment; with
// backups off the folder is empty. The lambda holds `this`, so the object must not outlive the
// updater.
DatabaseGenerations Updater::Generations()
{
    return DatabaseGenerations(bases_folder_,
                               engine_->backup_enabled() ? BackupCopyFolder() : std::string(),
                               [this] { return RollbackFromBackup(); }, tracer());
}

// Recover comes before BeginUpdate, and EndUpdate is called on both ways out: with (true,
// task_changed_) after success and (false, false) after an exception.
bool Updater::UpdateWithBackup(const std::string& source, bool from_maker_servers)
{
    DatabaseGenerations generations = Generations();
    generations.Recover();
    generations.BeginUpdate();
    task_changed_ = false;
    bool reload = false;
    try {
        reload = SelfUpdateAndUpdate(source, BackupCopyFolder(), from_maker_servers);
    } catch (...) {
        // What the failed task left is judged as after a kill; the task's failure is reported.
        try {
            generations.EndUpdate(false, false);
        } catch (...) {
            orx::TraceCurrentException(tracer(), orx::kTraceError,
                                       "failed to record the databases' state: ");
        }
        // The inner handler has ended by now, so this rethrows the task's exception even if
        // EndUpdate threw one too.
        throw;
    }
    // The two answers can differ: if this task changed nothing but an earlier reload is still
    // pending, `reload` is true and task_changed_ false. EndUpdate is told what this task did, the
    // caller what still has to be loaded.
    generations.EndUpdate(true, task_changed_);
    return reload;
}

bool Updater::RecoverDatabases() { return Generations().Recover(); }

bool Updater::DatabasesWhole() { return Generations().CoreIsWhole(); }

DatabaseGenerations::Outcome Updater::RollBackToPrevious(const std::string& why)
{
    return Generations().RollBackToPrevious(why);
}

orx::result_t Updater::Rollback(const std::string& backup_copy_folder) noexcept
{
    orx::ITracer* trace = nullptr;
    // Held by pointer so that the scope can be opened inside the try block and last until the
    // method returns. Declared before `factory` and `task`, it is destroyed after them, so the
    // commit comes once both are released.
    std::unique_ptr<PersistentStateScope> state;
    orx::objptr_t<IRollbackTaskFactory> factory;
    TaskSettings rollback_settings;
    try {
        trace = tracer();
        state = std::make_unique<PersistentStateScope>(*persistent_storage_, trace, true);
        // With no caller's source, the maker's servers are the only one set. The backup folder
        // reaches the settings only if backup_enabled_ is set.
        factory = CreateFactory<IRollbackTaskFactory>("", backup_copy_folder, true);
        rollback_settings.filter = TaskFilter(kAllComponents);
    } catch (...) {
        return orx::TraceCurrentException(trace, orx::kTraceError,
                                          "failed to create rollback factory");
    }
    orx::objptr_t<IUpdateTask> task;
    orx::result_t result = factory->CreateTask(&rollback_settings, task.Ref());
    if (orx::Failed(result)) {
        TraceCheckFailure(trace,
                          {kUpdaterSource, 382, "factory->CreateRollback(rollbackSettings, task.Ref())",
                           "failed to create rollback task"},
                          result);
        return result;
    }
    // There is no callback here, so the task's result is all that tells how the rollback went.
    result = task->Update(nullptr);
    if (orx::Failed(result)) {
        TraceCheckFailure(trace,
                          {kUpdaterSource, 384, "task->Update(__null)", "failed to execute rollback task"},
                          result);
        return result;
    }
    // Other success codes become sOk too, which leaves sFalse for RollbackFromBackup to return
    // when backups are off.
    return orx::sOk;
}

orx::result_t Updater::RollbackFromBackup() noexcept
{
    bool enabled = false;
    std::string folder;
    // Reading the engine's settings may throw, and this method may not let an exception out, so a
    // failure becomes a result code.
    try {
        enabled = engine_->backup_enabled();
        folder = BackupCopyFolder();
    } catch (...) {
        return orx::TraceExceptionWithLocator(locator_.get(), "failed to create rollback factory");
    }
    if (!enabled)
        return orx::sFalse;
    return Rollback(folder);
}

std::int64_t Updater::GetBasesUpdateDate()
{
    // A query has no changes to keep, so the state is read but not committed.
    PersistentStateScope state(*persistent_storage_, tracer(), false);
    const auto factory = CreateFactory<IBasesDateTaskFactory>("", "", true);
    const TaskRun run = RunTask(*factory, kAllComponents, {203, 208, 209});
    // The date comes from the callback, not from the task's result; a negative one is refused
    // below.
    const std::int64_t date = run.callback->release_date();
    if (date < 0)
        throw orx::CheckFailedException(kUpdaterSource, 212) << "database update date is invalid";
    // The shifted value serves only the trace: dividing its ticks by kTicksPerSecond gives Unix
    // seconds. The caller gets `date` as the callback reported it.
    const std::int64_t posix = date - orx::DateTime::kUtcTimeStampOffset;
    std::tm broken_down{};
    orx::DateTime::ToTm(posix, &broken_down);
    // Room for any int: "-2147483648" has 11 characters, plus the terminator. tm_mon counts from 0
    // and tm_year from 1900, so 5 March 2024 (tm_mon 2, tm_year 124) is traced as 2024:03:5.
    char month[12];
    std::snprintf(month, sizeof month, "%02d", broken_down.tm_mon + 1);
    ORX_TRACE(tracer(), orx::kTraceInfo)
        << "Updater reports bases update date: " << broken_down.tm_year + 1900 << ":" << month
        << ":" << broken_down.tm_mday << "; unixtime: "
        << std::to_string(posix / orx::DateTime::kTicksPerSecond).c_str();
    // A query that throws skips this; RemoveRegistrations makes the same removal at teardown.
    RemoveBasesDateRegistrations();
    return date;
}

// Replaces the hub with an empty one, so listeners of the old hub have to subscribe again to hear
// of later updates. The old registration is removed first because the new hub takes the same class
// id.
void Updater::ResetUpdateEventHub()
{
    constexpr std::int32_t kQueryLine = 482;
    orx::objptr_t<orx::IServiceRegistry> registry;
    *registry.Ref() = orx::GetInterface<orx::IServiceRegistry>(locator_.get());
    registry->UnregisterService(kUpdateEventHubClassId);
    event_hub_.reset();
    event_hub_ = CreateEventHub(kQueryLine);
    const orx::iid_t iids[] = {IUpdateEventListener::interface_id, IUpdateEventSource::interface_id};
    registry->RegisterService(kUpdateEventHubClassId, iids, iids + 2, event_hub_.get());
}

}  // namespace zafsdk
