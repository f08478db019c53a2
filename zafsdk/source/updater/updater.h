// The database updater: drives everything the SDK does with its databases through the update
// modules "updater_facade" and "updater_meta" (updates, self-updates of the modules, rollbacks to
// the backup copy, the databases' release date), and publishes the services the modules look up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "oem/helpers/load_time_constant.h"
#include "oem/helpers/qd_sdk/platform_info.h"
#include "oem/helpers/qd_sdk/service_maker.h"
#include "orx/basic_string.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx/result_codes.h"
#include "zafsdk/source/updater/backup_settings_source.h"
#include "zafsdk/source/updater/database_generations.h"

namespace zafsdk {

class DatabaseUpdater;
class IUpdateEventListener;
class UpdaterPersistentStorage;

// The keys of the update task filter that the self-update, update, rollback and database-date
// operations hand to the updater modules.
namespace UpdaterFilterKeys {

extern const qd_sdk::LoadTimeConstant<orx::string_t> ComponentId;
extern const qd_sdk::LoadTimeConstant<orx::string_t> Os;
extern const qd_sdk::LoadTimeConstant<orx::string_t> App;
extern const qd_sdk::LoadTimeConstant<orx::string_t> Arch;
extern const qd_sdk::LoadTimeConstant<orx::string_t> SysArch;
extern const qd_sdk::LoadTimeConstant<orx::string_t> Target;

}  // namespace UpdaterFilterKeys

// The updater has no lock: its callers serialise it (the engine's update mutex and the bases
// lock for updates and rollbacks). Every operation re-reads the modules' persistent state
// first; the updates and the rollback commit it before they return, so that it is written
// while the caller still holds the bases lock.
class Updater {
public:
    // Publishes the storage services, loads the two modules (lib<name>.so on the loader's
    // search path), publishes their services, the fixed-answer service and the update event
    // hub, and reads the modules' target filter. A failure throws and takes back what was
    // published. The operations read the backup settings of `engine`, which outlives them.
    Updater(orx::IServiceLocator* locator, const qd_sdk::PlatformInfo& platform,
            const std::string& bases_folder, const BackupSettingsSource* engine);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    // Removes the modules' services and factories, then unloads "updater_meta" and
    // "updater_facade". Never throws: a removal that fails is traced, the rest still runs, and
    // the modules stay loaded for the object left registered.
    ~Updater();

    // True when the databases must be reloaded: this update changed them, or an earlier one
    // did and its reload was not confirmed through FinishReload. A failed refresh of the cloud
    // client's configuration is thrown at once when nothing is to be reloaded, else kept back
    // for FinishReload.
    bool Update(const std::string& source, const std::string& backup_folder,
                bool from_maker_servers);
    void SelfUpdate(const std::string& source, const std::string& backup_folder,
                    bool from_maker_servers);
    bool SelfUpdateAndUpdate(const std::string& source, const std::string& backup_folder,
                             bool from_maker_servers);
    // With the backup copy in the engine's backup folder joined with "zafsdk6" and "backup".
    // What an earlier update or rollback cut short is made whole first, and the update is
    // recorded in the databases' state (database_generations.h), so that a kill at any moment
    // of it leaves a whole generation or one that is known to be incomplete.
    bool UpdateWithBackup(const std::string& source, bool from_maker_servers);

    // The databases' core folder after a kill (database_generations.h), under the bases lock:
    // true when it holds a whole generation, after what was cut short was made whole.
    bool RecoverDatabases();
    // Whether the databases' state says that the core folder holds a whole generation.
    bool DatabasesWhole();
    // Back to the generation that the backup copy was made of, because of `why`.
    DatabaseGenerations::Outcome RollBackToPrevious(const std::string& why);

    // The caller's reload after Update answered true: `done` says whether nothing is left to
    // reload (it worked, or the databases went back to the generation that runs). A refresh
    // failure kept back by Update is thrown now, as ResultCodeException eBasesCorrupted "failed
    // to update HVN configs".
    void FinishReload(bool done);
    bool reload_pending() const { return reload_pending_; }

    // Never throw for a failed rollback: the result says it.
    orx::result_t Rollback(const std::string& backup_copy_folder) noexcept;
    // sFalse without touching the modules when backups are off.
    orx::result_t RollbackFromBackup() noexcept;
    // 100-ns units since 1601-01-01; 0 when the modules report no date.
    std::int64_t GetBasesUpdateDate();
    // Replaces the update event hub by an empty one, dropping every listener.
    void ResetUpdateEventHub();

    // The engine's backup switch.
    void SetBackupEnabled(bool enabled) { backup_enabled_ = enabled; }
    bool backup_enabled() const { return backup_enabled_; }

private:
    struct TaskRun;
    struct TaskLines;

    void RegisterPersistentStorage();
    void RegisterStorageSerializer();
    void RegisterModuleServices();
    void RegisterEventHub();
    void LoadTargetFilter();
    // The removals of the destructor, each on its own; false when one failed.
    bool RemoveRegistrations() noexcept;
    void KeepModulesLoaded() noexcept;
    void RemoveBasesDateRegistrations() noexcept;

    template <class Factory>
    orx::objptr_t<Factory> CreateFactory(const std::string& source,
                                         const std::string& backup_folder, bool from_maker_servers);
    template <class Factory>
    TaskRun RunTask(Factory& factory, const char* component, const TaskLines& lines);
    orx::string_t TaskFilter(const char* component) const;
    std::string BackupCopyFolder() const;
    DatabaseGenerations Generations();
    orx::ITracer* tracer();

    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::ITracer> tracer_;
    qd_sdk::PlatformInfo platform_;
    std::string bases_folder_;
    std::unique_ptr<qd_sdk::ServiceMaker> facade_module_;
    std::unique_ptr<qd_sdk::ServiceMaker> meta_module_;
    orx::string_t target_filter_;
    bool backup_enabled_ = true;
    const BackupSettingsSource* engine_;
    orx::objptr_t<IUpdateEventListener> event_hub_;
    orx::objptr_t<UpdaterPersistentStorage> persistent_storage_;
    bool reload_pending_ = false;
    // Whether the last update task changed the databases.
    bool task_changed_ = false;
    // A refused refresh of the cloud client's files, reported after the reload.
    orx::result_t deferred_refresh_failure_ = orx::sOk;
};

}  // namespace zafsdk
