// Coordination of the processes that share one databases directory, through the backup folder:
// the bases lock ("zafsdk.lock", a whole-file fcntl write lock) that serialises every change of
// the databases across processes, and one pid file per process ("<pid>.pid" holding "0"
// starting, "1" running or "2" stopped) from which a start learns whether another process is
// still starting or died without stopping cleanly. Both files are shared with every process of
// the SDK, so their names, contents and the lock type do not change.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zafsdk {

// Where the texts of these failures say they come from.
constexpr const char* kBackupControllerSource = "zafsdk/source/backup_controller";
constexpr std::int32_t kLockFileOpenLine = 38;
constexpr std::int32_t kUsedByAnotherInstanceLine = 244;
// 0xA0100001: the bases directory is used by another instance.
constexpr std::int32_t kBasesUsedByAnotherInstance = static_cast<std::int32_t>(0xA0100001u);

enum BackupUserState : std::uint16_t {
    kUserStarting = 0,
    kUserRunning = 1,
    kUserStopped = 2,
};

// The bases lock. A record lock belongs to the process, and closing any descriptor of the file
// would drop it, so all guards of one process on one lock file share one descriptor and one
// hold count: the first Lock takes the file lock, the last Unlock releases it, and the
// descriptor is closed only when no guard uses it. Threads of one process do not exclude each
// other through it (the engine's update mutex does that).
class BackupGuard {
public:
    // Opens "zafsdk.lock" in `path` when it is a directory (or a link to one), else `path`
    // itself, creating the file when missing; does not lock. The lock file must be a regular
    // file of that name: a symbolic link is not followed. A file that cannot be opened or
    // created, or is a link or no regular file, throws ResultCodeException eUnspecifiedError
    // "failed to open/create file in BackupGuard ctor <file>" (line 38); a failing reopen
    // throws std::system_error.
    explicit BackupGuard(const std::string& path);
    BackupGuard(const BackupGuard&) = delete;
    BackupGuard& operator=(const BackupGuard&) = delete;
    // Unlocks when locked; never throws.
    ~BackupGuard();

    // Waits without a time limit until the lock is held. A failing fcntl throws
    // std::system_error. A second Lock of the same guard does nothing.
    void Lock();
    // Releases this guard's hold; nothing when it holds none. A failing fcntl throws
    // std::system_error.
    void Unlock();

    const std::string& lock_file_path() const { return lock_file_path_; }

    struct SharedLockFile;

private:
    std::string lock_file_path_;
    std::shared_ptr<SharedLockFile> file_;
    bool locked_ = false;
};

struct PidFileRecord {
    pid_t pid;
    std::uint16_t state;
    // Last modification in 100-ns units since 1970, whole seconds.
    std::int64_t file_time;
};

// The pid files of `folder`, in the order the directory lists them. Only regular files (not
// links) whose name is decimal digits and ".pid", with 0 < pid <= the system's largest pid,
// holding a decimal number up to 65535 after optional white space, are listed; everything else
// is skipped. A missing or unreadable folder gives none.
std::vector<PidFileRecord> ListPidFiles(const std::string& folder);

// Whether a process of that id exists: it may be signalled, or exists but belongs to another
// user (EPERM).
bool process_is_alive(pid_t pid);

// Removes the pid file of `pid` in `folder` when it exists; a failing removal is ignored.
void RemovePidFile(const std::string& folder, pid_t pid);

enum class StalePidFiles {
    // Dead processes that recorded the stopped state: what a clean shut-down may remove.
    kStoppedOnly,
    // Every dead process: only after the databases were rolled back for them.
    kAll,
};

// Under the bases lock, removes the pid files of the listed processes that are no longer
// alive, as `which` says. Nothing when `folder` is not a directory.
void RemoveStalePidFiles(const std::string& folder, const std::vector<PidFileRecord>& records,
                         StalePidFiles which);

// Under the bases lock: true when a listed process died before it recorded the stopped state
// (the databases need the rollback). A live process still starting (state 0, this process
// included) throws ResultCodeException 0xA0100001 "ZAF SDK bases directory used by another
// instance" (line 244). False when `folder` is not a directory or lists no pid file.
bool CheckBackupFolderUsers(const std::string& folder);

// This process as a user of one backup folder.
class BackupFolderUser {
public:
    explicit BackupFolderUser(std::string folder);
    BackupFolderUser(const BackupFolderUser&) = delete;
    BackupFolderUser& operator=(const BackupFolderUser&) = delete;
    // Unregisters when Unregister has not run; a failure there is swallowed, as a destructor
    // must not throw. Owners that can report it call Unregister first.
    ~BackupFolderUser();

    // Writes this process's pid file with `state` under the bases lock. Nothing when the folder
    // is not a directory; a pid file that cannot be written, or whose name is a link or no
    // regular file, is ignored (never written through).
    void Register(BackupUserState state);
    // Removes this process's pid file under the bases lock (once). Nothing when the folder is
    // not a directory. A status query that fails for another reason than a missing path throws
    // std::filesystem::filesystem_error.
    void Unregister();

    const std::string& folder() const { return folder_; }
    pid_t pid() const { return pid_; }

private:
    const std::string folder_;
    const pid_t pid_;
    bool unregistered_ = false;
};

}  // namespace zafsdk
