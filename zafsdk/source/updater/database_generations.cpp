#include "zafsdk/source/updater/database_generations.h"

#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/source/antispam_engine/engine_folders.h"
#include "orx/trace_message.h"

namespace zafsdk {

DatabaseGenerations::DatabaseGenerations(const std::string& bases_dir,
                                         std::string backup_copy_folder, RollbackTask rollback,
                                         orx::ITracer* tracer)
    : file_(bases_dir),
      core_folder_(qd_sdk::JoinUtf8Path(bases_dir, "core")),
      backup_copy_folder_(std::move(backup_copy_folder)),
      rollback_(std::move(rollback)),
      tracer_(tracer)
{
}

CoreState DatabaseGenerations::Read() const
{
    bool damaged = false;
    CoreState state = file_.Read(&damaged);
    if (damaged)
        ORX_TRACE(tracer_, orx::kTraceError)
            << "The record of the databases' state '" << file_.path().c_str()
            << "' is damaged; the databases are taken as whole and it is written anew";
    return state;
}

void DatabaseGenerations::Write(CoreState::Phase phase, const FolderManifest& core,
                                const std::string& target, const std::string& backup) const
{
    CoreState state;
    state.phase = phase;
    state.core = core;
    state.target = target;
    state.backup = backup;
    file_.Write(state);
}

bool DatabaseGenerations::CoreIsWhole() const { return Read().phase == CoreState::kWhole; }

bool DatabaseGenerations::Recover()
{
    const CoreState state = Read();
    if (state.phase == CoreState::kWhole)
        return true;
    if (state.phase == CoreState::kIncomplete)
        return false;
    const FolderManifest now = FolderManifest::Of(core_folder_, &state.core);
    const bool untouched = now.Identity() == state.core.Identity();
    if (state.phase == CoreState::kUpdating) {
        if (untouched) {
            // The backup copy may have been replaced by now: only this generation can be in it.
            Write(CoreState::kWhole, now, std::string(),
                  state.core.empty() ? std::string() : state.core.Identity());
            ORX_TRACE(tracer_, orx::kTraceWarning)
                << "An update of the databases was cut short before it changed them; they stay "
                   "as they were";
            return true;
        }
        const std::string target = state.core.empty() ? std::string() : state.core.Identity();
        return RollBackTo(target, now, false, "an update that was cut short", std::string()) ==
               Outcome::kRolledBack;
    }
    // A rollback that was cut short: done again, unless it had already done its work.
    if (now.Identity() == state.target) {
        Write(CoreState::kWhole, now, std::string(), state.target);
        return true;
    }
    return RollBackTo(state.target, now, untouched && !state.core.empty(),
                      "a rollback that was cut short", state.backup) != Outcome::kIncomplete;
}

void DatabaseGenerations::BeginUpdate()
{
    const CoreState state = Read();
    const FolderManifest before = state.phase == CoreState::kWhole
                                      ? FolderManifest::Of(core_folder_, &state.core)
                                      : FolderManifest();
    Write(CoreState::kUpdating, before, std::string(), state.backup);
}

void DatabaseGenerations::EndUpdate(bool completed, bool changed)
{
    if (!completed) {
        Recover();
        return;
    }
    const CoreState state = Read();
    const FolderManifest now = FolderManifest::Of(core_folder_, &state.core);
    std::string backup = state.backup;
    if (changed)
        backup = state.core.empty() ? std::string() : state.core.Identity();
    Write(CoreState::kWhole, now, std::string(), backup);
}

DatabaseGenerations::Outcome DatabaseGenerations::RollBackToPrevious(const std::string& why)
{
    const CoreState state = Read();
    if (state.phase != CoreState::kWhole) {
        ORX_TRACE(tracer_, orx::kTraceError)
            << "No rollback of the databases after " << why.c_str()
            << ": they hold no whole generation";
        return Outcome::kIncomplete;
    }
    const FolderManifest now = FolderManifest::Of(core_folder_, &state.core);
    if (state.backup.empty())
        return Keep(now, true, why, "no earlier generation is kept", std::string());
    if (state.backup == now.Identity())
        return Keep(now, true, why, "the backup copy holds the generation in use", state.backup);
    return RollBackTo(state.backup, now, true, why, state.backup);
}

DatabaseGenerations::Outcome DatabaseGenerations::Keep(const FolderManifest& current,
                                                       bool current_whole, const std::string& why,
                                                       const std::string& reason,
                                                       const std::string& backup)
{
    if (current_whole) {
        Write(CoreState::kWhole, current, std::string(), backup);
        ORX_TRACE(tracer_, orx::kTraceWarning)
            << "No rollback of the databases after " << why.c_str() << ": " << reason.c_str()
            << "; the databases in use stay";
        return Outcome::kKept;
    }
    Write(CoreState::kIncomplete, FolderManifest(), std::string(), std::string());
    ORX_TRACE(tracer_, orx::kTraceError)
        << "The databases in '" << core_folder_.c_str() << "' are incomplete after "
        << why.c_str() << " and cannot be rolled back: " << reason.c_str();
    return Outcome::kIncomplete;
}

DatabaseGenerations::Outcome DatabaseGenerations::RollBackTo(const std::string& target,
                                                             const FolderManifest& current,
                                                             bool current_whole,
                                                             const std::string& why,
                                                             const std::string& backup)
{
    if (target.empty())
        return Keep(current, current_whole, why, "no earlier generation is kept", std::string());
    if (backup_copy_folder_.empty())
        return Keep(current, current_whole, why, "backups are off", backup);
    const FolderManifest copy = FolderManifest::Of(backup_copy_folder_);
    if (copy.Identity() != target)
        return Keep(current, current_whole, why,
                    "the backup copy '" + backup_copy_folder_ +
                        "' is not a whole copy of the earlier generation",
                    std::string());
    Write(CoreState::kRollingBack, current_whole ? current : FolderManifest(), target, target);
    const orx::result_t rolled_back = rollback_();
    const FolderManifest now =
        FolderManifest::Of(core_folder_, current_whole ? &current : nullptr);
    if (now.Identity() == target) {
        Write(CoreState::kWhole, now, std::string(), target);
        ORX_TRACE(tracer_, orx::kTraceWarning)
            << "Databases rolled back to the previous generation after " << why.c_str();
        return Outcome::kRolledBack;
    }
    if (current_whole && now.Identity() == current.Identity()) {
        Write(CoreState::kWhole, now, std::string(), target);
        ORX_TRACE(tracer_, orx::kTraceError)
            << "Rollback of the databases after " << why.c_str() << " failed ("
            << ResultText{rolled_back} << "); the databases in use stay";
        return Outcome::kRollbackFailed;
    }
    ORX_TRACE(tracer_, orx::kTraceError)
        << "Rollback of the databases after " << why.c_str() << " failed ("
        << ResultText{rolled_back}
        << "); they are incomplete until a rollback or an update completes";
    return Outcome::kIncomplete;
}

}  // namespace zafsdk
