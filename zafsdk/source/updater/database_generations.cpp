/*
 * Tracks which generation of the databases the core folder holds, through updates, rollbacks and
 * kills. A change is recorded on disk before the first file is touched, and its outcome is judged
 * by comparing the folder's manifest with the recorded identities. BeginUpdate must come before an
 * update and EndUpdate after it; Recover settles what a killed process left and should run before
 * both. Recover and RollBackToPrevious share RollBackTo, which works through the rollback
 * callback. Each operation reads the record anew, so the file is the shared state.
 */
#include "zafsdk/source/updater/database_generations.h"

#include <unistd.h>

#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/source/antispam_engine/engine_folders.h"
#include "orx/exception.h"
#include "orx/exception_display.h"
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

// Decides whether an interrupted change left a whole generation after all. An update begun from A
// is settled when the folder still is A, a rollback to B when it already is B; the new record then
// names that generation as the backup too. Anything else gives nullopt.
std::optional<CoreState> DatabaseGenerations::Settled(const CoreState& recorded,
                                                      const FolderManifest& now)
{
    CoreState whole;
    whole.core = now;
    if (recorded.phase == CoreState::kUpdating && now.Identity() == recorded.core.Identity()) {
        // The backup copy may have been replaced by now: only this generation can be in it.
        whole.backup = recorded.core.empty() ? std::string() : recorded.core.Identity();
        return whole;
    }
    if (recorded.phase == CoreState::kRollingBack && now.Identity() == recorded.target) {
        whole.backup = recorded.target;
        return whole;
    }
    return std::nullopt;
}

bool DatabaseGenerations::CoreIsWhole() const
{
    const CoreState state = Read();
    if (state.phase == CoreState::kWhole || state.phase == CoreState::kIncomplete)
        return state.phase == CoreState::kWhole;
    return Settled(state, FolderManifest::Of(core_folder_, &state.core)).has_value();
}

void DatabaseGenerations::RemoveUpdateLeftovers(const FolderManifest& before) const
{
    int removed = 0;
    // An empty manifest lists nothing, so every file would be removed; Recover calls this only
    // with a generation. A file that was changed in place keeps its name and stays, and the next
    // manifest shows it.
    for (const std::string& path : FolderManifest::PathsOf(core_folder_)) {
        // One that stays is judged with the rest: the folder then holds another generation.
        if (!before.Lists(path) && ::unlink((core_folder_ + "/" + path).c_str()) == 0)
            ++removed;
    }
    if (removed != 0)
        ORX_TRACE(tracer_, orx::kTraceWarning)
            << "Removed " << removed << " file(s) that an update which did not complete left in '"
            << core_folder_.c_str() << "'";
}

// A failed write is only traced, because the folder is whole either way. The old record stays; if
// it was of an interrupted change that had settled, the next Recover comes to the same result.
void DatabaseGenerations::WriteWhole(const FolderManifest& core, const std::string& backup) const
{
    try {
        Write(CoreState::kWhole, core, std::string(), backup);
    } catch (const orx::SystemException& failure) {
        ORX_TRACE(tracer_, orx::kTraceError)
            << "The databases in '" << core_folder_.c_str()
            << "' hold the whole generation that their state names and are served as they are, "
               "though the state cannot be brought up to date: "
            << failure;
    }
}

bool DatabaseGenerations::Recover()
{
    const CoreState state = Read();
    if (state.phase == CoreState::kWhole)
        return true;
    if (state.phase == CoreState::kIncomplete)
        return false;
    // Only beside a generation: what an update begun from none left is no leftover of it.
    if (state.phase == CoreState::kUpdating && !state.core.empty())
        RemoveUpdateLeftovers(state.core);
    // Taken after the leftovers are gone: an update from A that had only added files then matches
    // A again and needs no rollback.
    const FolderManifest now = FolderManifest::Of(core_folder_, &state.core);
    if (const std::optional<CoreState> settled = Settled(state, now)) {
        if (state.phase == CoreState::kUpdating)
            ORX_TRACE(tracer_, orx::kTraceWarning)
                << "An update of the databases was cut short before it changed them; they stay "
                   "as they were";
        WriteWhole(now, settled->backup);
        return true;
    }
    // Even the files of a finished update are rolled back here when EndUpdate has not recorded
    // them: only the identity from before the update is known.
    if (state.phase == CoreState::kUpdating) {
        const std::string target = state.core.empty() ? std::string() : state.core.Identity();
        return RollBackTo(target, now, false, "an update that was cut short", std::string()) ==
               Outcome::kRolledBack;
    }
    // A rollback that was cut short before it had done its work: done again.
    const bool untouched = now.Identity() == state.core.Identity();
    // While the folder still holds the whole generation from before the rollback, another failure
    // may keep it, so kKept and kRollbackFailed count as whole. An empty recorded manifest means
    // that there was none, and a match with it proves nothing.
    return RollBackTo(state.target, now, untouched && !state.core.empty(),
                      "a rollback that was cut short", state.backup) != Outcome::kIncomplete;
}

void DatabaseGenerations::BeginUpdate()
{
    const CoreState state = Read();
    // A folder that was not whole is recorded as empty, so there is no generation to return to if
    // this update fails too.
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
    // The backup copy is now taken to be of the generation that the update replaced: after an
    // update from A to B the record holds core B and backup A. An update that changed nothing
    // keeps the earlier claim.
    if (changed)
        backup = state.core.empty() ? std::string() : state.core.Identity();
    Write(CoreState::kWhole, now, std::string(), backup);
}

DatabaseGenerations::Outcome DatabaseGenerations::RollBackToPrevious(const std::string& why)
{
    CoreState state = Read();
    FolderManifest now;
    if (state.phase != CoreState::kIncomplete)
        now = FolderManifest::Of(core_folder_, &state.core);
    if (state.phase != CoreState::kWhole) {
        std::optional<CoreState> settled;
        if (state.phase != CoreState::kIncomplete)
            settled = Settled(state, now);
        if (!settled) {
            ORX_TRACE(tracer_, orx::kTraceError)
                << "No rollback of the databases after " << why.c_str()
                << ": they hold no whole generation";
            return Outcome::kIncomplete;
        }
        state = *settled;
    }
    if (state.backup.empty())
        return Keep(now, true, why, "no earlier generation is kept", std::string());
    // After a rollback from B to A both identities are A, so a second call stays at A instead of
    // copying it over itself.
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
        WriteWhole(current, backup);
        ORX_TRACE(tracer_, orx::kTraceWarning)
            << "No rollback of the databases after " << why.c_str() << ": " << reason.c_str()
            << "; the databases in use stay";
        return Outcome::kKept;
    }
    // With kIncomplete recorded, Recover and RollBackToPrevious give up at once; a completed
    // update makes the folder whole again. This write may throw, unlike WriteWhole.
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
    // The record's claim is checked against the files before the core folder is touched. A copy
    // that does not match loses its claim, so later calls do not try it again.
    if (copy.Identity() != target)
        return Keep(current, current_whole, why,
                    "the backup copy '" + backup_copy_folder_ +
                        "' is not a whole copy of the earlier generation",
                    std::string());
    // Written first, so that a kill during the rollback leaves the target for Recover. When this
    // write fails and the folder is not whole, the exception goes on and the older record stays.
    try {
        Write(CoreState::kRollingBack, current_whole ? current : FolderManifest(), target, target);
    } catch (const orx::SystemException& failure) {
        // Nothing has changed yet: a rollback that no record would cover never starts.
        if (!current_whole)
            throw;
        ORX_TRACE(tracer_, orx::kTraceError)
            << "No rollback of the databases after " << why.c_str()
            << ": it cannot be recorded (" << failure << "); the databases in use stay";
        return Outcome::kRollbackFailed;
    }
    // The result code only goes into the trace; success is judged by what the folder holds.
    const orx::result_t rolled_back = rollback_();
    const FolderManifest now =
        FolderManifest::Of(core_folder_, current_whole ? &current : nullptr);
    if (now.Identity() == target) {
        WriteWhole(now, target);
        ORX_TRACE(tracer_, orx::kTraceWarning)
            << "Databases rolled back to the previous generation after " << why.c_str();
        return Outcome::kRolledBack;
    }
    if (current_whole && now.Identity() == current.Identity()) {
        WriteWhole(now, target);
        ORX_TRACE(tracer_, orx::kTraceError)
            << "Rollback of the databases after " << why.c_str() << " failed ("
            << ResultText{rolled_back} << "); the databases in use stay";
        return Outcome::kRollbackFailed;
    }
    // No record is written: kRollingBack stays on disk with the target, so the next Recover
    // repeats the rollback.
    ORX_TRACE(tracer_, orx::kTraceError)
        << "Rollback of the databases after " << why.c_str() << " failed ("
        << ResultText{rolled_back}
        << "); they are incomplete until a rollback or an update completes";
    return Outcome::kIncomplete;
}

}  // namespace zafsdk
