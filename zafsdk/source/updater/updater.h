// The database updater.
#pragma once

#include <cstdint>
#include <string>

#include "oem/helpers/load_time_constant.h"
#include "orx/basic_string.h"
#include "orx/iservice_locator.h"
#include "orx/result_codes.h"
#include "oem/helpers/qd_sdk/platform_info.h"

namespace zafsdk {

class Engine;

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

// The updater's operations. This build drives no update modules yet: construction binds
// nothing, and every operation that would run an update task reports eNotImplemented (the
// operations that throw throw ResultCodeException with it).
class Updater {
public:
    Updater(orx::IServiceLocator* locator, const qd_sdk::PlatformInfo& platform,
            const std::string& bases_folder, Engine* engine);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    ~Updater() = default;

    // True when the databases changed.
    bool Update(const std::string& source, const std::string& backup_folder,
                bool from_maker_servers);
    void SelfUpdate(const std::string& source, const std::string& backup_folder,
                    bool from_maker_servers);
    bool SelfUpdateAndUpdate(const std::string& source, const std::string& backup_folder,
                             bool from_maker_servers);
    bool UpdateWithBackup(const std::string& source, bool from_maker_servers);
    // Never throw for a failed rollback: the result says it.
    orx::result_t Rollback(const std::string& backup_copy_folder) noexcept;
    orx::result_t RollbackFromBackup() noexcept;
    // 100-ns units since 1601-01-01.
    std::int64_t GetBasesUpdateDate();
    void ResetUpdateEventHub();

    // The engine's backup switch.
    void SetBackupEnabled(bool enabled) { backup_enabled_ = enabled; }
    bool backup_enabled() const { return backup_enabled_; }

private:
    bool backup_enabled_ = true;
};

}  // namespace zafsdk
