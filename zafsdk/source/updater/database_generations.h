// Keeps the databases' core folder a whole generation of the databases when a process is killed
// at any moment of an update or a rollback. The update modules copy the files and may be killed
// half-way through (or copy in place), so the SDK keeps its own record (core_state_file.h):
// before an update task the core folder is recorded as being updated, after it as whole again
// with what it then holds, the generation it held before being the one the backup copy was made
// of. A start after a kill finds the record: a core folder that the interrupted task left as it
// was is whole as it is; one that it changed goes back to the generation before, from the backup
// copy, and only when that copy holds exactly that generation (every file and its content) and
// the generation is not empty. A rollback is recorded the same way, so that one cut short is run
// again. Whatever cannot be made whole is recorded as incomplete, and nothing may load it.
// The files that an interrupted or failed update added beside the generation it began from (the
// modules' partial copies) go before anything is judged or written, so that a full disk gets its
// room back. A core folder that holds the whole generation its record names is served even when
// the record cannot be brought up to date (a full disk): a line says so, and the next call
// judges the same again. Every call runs under the bases lock.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "orx/itracer.h"
#include "orx/result_codes.h"
#include "zafsdk/source/updater/core_state_file.h"

namespace zafsdk {

class DatabaseGenerations {
public:
    enum class Outcome {
        // The core folder holds the generation of the backup copy now.
        kRolledBack,
        // No rollback was run: it holds the whole generation it held before.
        kKept,
        // The rollback failed and left the whole generation it held before.
        kRollbackFailed,
        // It holds no whole generation.
        kIncomplete,
    };
    // The update modules' rollback of the core folder from the backup copy; sOk when it ran.
    using RollbackTask = std::function<orx::result_t()>;

    // `backup_copy_folder`: the folder the update modules keep the backup copy in; empty while
    // backups are off.
    DatabaseGenerations(const std::string& bases_dir, std::string backup_copy_folder,
                        RollbackTask rollback, orx::ITracer* tracer);

    // Makes whole what an interrupted update or rollback left: true when the core folder holds a
    // whole generation now; false (traced) when it does not, and nothing may load it.
    bool Recover();
    // Whether the core folder holds a whole generation as its record says: recorded as whole, or
    // as an update cut short before it changed anything, or a rollback cut short after its work.
    bool CoreIsWhole() const;
    // Records the core folder as being updated from what it holds now.
    void BeginUpdate();
    // After the update task: `completed` when it ended without a failure, `changed` when it
    // changed the databases. A failed one is recovered from as after a kill.
    void EndUpdate(bool completed, bool changed);
    // Goes back to the generation that the backup copy was made of, because of `why` (a trace
    // line says which way it went): only from a whole core folder, only to a whole copy of a
    // generation that is not empty and not the one in use.
    Outcome RollBackToPrevious(const std::string& why);

private:
    // The whole record that `recorded` comes to without any work on the core folder, which holds
    // `now`: an update that changed nothing, a rollback that had done its work; none otherwise.
    static std::optional<CoreState> Settled(const CoreState& recorded, const FolderManifest& now);
    // The files of the core folder that an update begun from the whole generation `before` added
    // beside it.
    void RemoveUpdateLeftovers(const FolderManifest& before) const;
    // Records the core folder as whole; when the record cannot be written, the folder (which holds
    // that whole generation) is served all the same, with a line that says so.
    void WriteWhole(const FolderManifest& core, const std::string& backup) const;
    // Rolls back to the generation `target` from what the core folder holds now (`current`, a
    // whole generation when `current_whole`); `backup` is the claim kept when nothing is done.
    Outcome RollBackTo(const std::string& target, const FolderManifest& current,
                       bool current_whole, const std::string& why, const std::string& backup);
    // Without a rollback: a whole current generation stays (recorded with the claim `backup`),
    // anything else is recorded as incomplete.
    Outcome Keep(const FolderManifest& current, bool current_whole, const std::string& why,
                 const std::string& reason, const std::string& backup);
    CoreState Read() const;
    void Write(CoreState::Phase phase, const FolderManifest& core, const std::string& target,
               const std::string& backup) const;

    CoreStateFile file_;
    std::string core_folder_;
    std::string backup_copy_folder_;
    RollbackTask rollback_;
    orx::ITracer* tracer_;
};

}  // namespace zafsdk
