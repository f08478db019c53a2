#include "zafsdk/source/updater/backup_controller.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "zafsdk/source/common/file_descriptor.h"

namespace zafsdk {
namespace {

constexpr const char* kLockFileName = "zafsdk.lock";
constexpr const char* kPidSuffix = ".pid";
// The kernel's limit when /proc does not tell the configured one.
constexpr long kPidMaxLimit = 4194304;

[[noreturn]] void ThrowSystemError(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A directory after following links; a missing path is no directory, any other failing status
// query throws std::filesystem::filesystem_error.
bool IsDirectory(const std::string& path)
{
    return std::filesystem::is_directory(std::filesystem::path(path));
}

std::string PidFilePath(const std::string& folder, pid_t pid)
{
    return qd_sdk::JoinUtf8Path(folder, std::to_string(pid) + kPidSuffix);
}

long PidMax()
{
    static const long pid_max = [] {
        long value = 0;
        std::ifstream file("/proc/sys/kernel/pid_max");
        if (!(file >> value) || value <= 0)
            value = kPidMaxLimit;
        return value;
    }();
    return pid_max;
}

// The pid of a pid file name: decimal digits followed by ".pid", 0 < pid <= pid_max; 0 for any
// other name.
pid_t PidOfFileName(const std::string& name)
{
    const std::size_t suffix = std::char_traits<char>::length(kPidSuffix);
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kPidSuffix) != 0)
        return 0;
    long pid = 0;
    for (std::size_t i = 0; i < name.size() - suffix; ++i) {
        const char digit = name[i];
        if (digit < '0' || digit > '9')
            return 0;
        pid = pid * 10 + (digit - '0');
        if (pid > PidMax())
            return 0;
    }
    return static_cast<pid_t>(pid);
}

// The state held in a pid file: a decimal number up to 65535 after optional white space.
bool ReadState(const std::string& path, std::uint16_t& state)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file >> std::ws;
    unsigned long value = 0;
    int digits = 0;
    for (int next = file.peek(); next >= '0' && next <= '9'; next = file.peek()) {
        value = value * 10 + static_cast<unsigned long>(file.get() - '0');
        if (value > 0xFFFFu)
            return false;
        ++digits;
    }
    if (digits == 0)
        return false;
    state = static_cast<std::uint16_t>(value);
    return true;
}

// Opens a file of the backup folder as itself only: a symbolic link of that name is refused
// rather than followed (it would make the SDK create, lock or write a file wherever it points),
// without waiting for a FIFO's other end. IsRegularFile then refuses anything but a regular file.
int OpenNoFollow(const std::string& path, int flags, mode_t mode)
{
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

// Whether `descriptor` (-1: a failed open, errno kept) is a regular file, with its status; errno
// tells why not.
bool IsRegularFile(int descriptor, struct stat& status)
{
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return false;
    if (S_ISREG(status.st_mode))
        return true;
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
}

}  // namespace

// The descriptor of one lock file in this process and how many guards hold the lock.
struct BackupGuard::SharedLockFile {
    // Opens the lock file at `path` for reading and writing, creating it when missing; the
    // descriptor is -1 when that fails.
    explicit SharedLockFile(const std::string& path)
        : file(OpenNoFollow(path, O_RDWR | O_CREAT, 0644))
    {
    }

    const FileDescriptor file;
    std::mutex mutex;
    int holds = 0;
};

namespace {

// The lock files of this process by device and inode, so that every path that reaches one file
// shares its descriptor; the process id keeps a child of fork, which has none of its parent's
// record locks, from using its parent's entries.
using FileKey = std::tuple<dev_t, ino_t, pid_t>;

struct LockFileRegistry {
    std::mutex mutex;
    std::map<FileKey, std::weak_ptr<BackupGuard::SharedLockFile>> files;
};

LockFileRegistry& Registry()
{
    static LockFileRegistry* registry = new LockFileRegistry();  // outlives every guard
    return *registry;
}

FileKey KeyOf(const struct stat& status)
{
    return FileKey(status.st_dev, status.st_ino, ::getpid());
}

// The lock file that a guard of this process has open already. Closing any descriptor of the
// file would drop this process's lock, so a known file is never opened again. The name itself
// is looked at: a link is no lock file, whatever it points to.
std::shared_ptr<BackupGuard::SharedLockFile> FindOpenLockFile(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    LockFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    const auto found = registry.files.find(KeyOf(status));
    return found == registry.files.end() ? nullptr : found->second.lock();
}

// Registers a newly opened lock file (`status` is its own); should another guard have
// registered the same file meanwhile, that one is used and `opened` closes with its last
// reference (no lock can be held on it yet).
std::shared_ptr<BackupGuard::SharedLockFile> ShareLockFile(
    std::shared_ptr<BackupGuard::SharedLockFile> opened, const struct stat& status)
{
    LockFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    for (auto entry = registry.files.begin(); entry != registry.files.end();)
        entry = entry->second.expired() ? registry.files.erase(entry) : std::next(entry);
    std::weak_ptr<BackupGuard::SharedLockFile>& slot = registry.files[KeyOf(status)];
    if (std::shared_ptr<BackupGuard::SharedLockFile> shared = slot.lock())
        return shared;
    slot = opened;
    return opened;
}

struct flock WholeFile(short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

}  // namespace

BackupGuard::BackupGuard(const std::string& path)
    : lock_file_path_(IsDirectory(path) ? qd_sdk::JoinUtf8Path(path, kLockFileName) : path)
{
    file_ = FindOpenLockFile(lock_file_path_);
    if (file_)
        return;
    struct stat status {};
    std::shared_ptr<SharedLockFile> opened;
    {
        // Made through a descriptor of its own, closed before the lock's descriptor is shared.
        const FileDescriptor append(
            OpenNoFollow(lock_file_path_, O_WRONLY | O_APPEND | O_CREAT, 0666));
        if (!IsRegularFile(append.get(), status))
            throw orx::ResultCodeException(kBackupControllerSource, kLockFileOpenLine,
                                           orx::eUnspecifiedError)
                << "failed to open/create file in BackupGuard ctor " << lock_file_path_.c_str();
        opened = std::make_shared<SharedLockFile>(lock_file_path_);
        if (!IsRegularFile(opened->file.get(), status))
            ThrowSystemError("open of the bases lock file");
    }
    file_ = ShareLockFile(std::move(opened), status);
}

BackupGuard::~BackupGuard()
{
    try {
        Unlock();
    } catch (...) {
        // The descriptor closes with the last guard, which drops the record lock anyway.
    }
}

void BackupGuard::Lock()
{
    if (locked_)
        return;
    std::lock_guard<std::mutex> guard(file_->mutex);
    if (file_->holds == 0) {
        struct flock range = WholeFile(F_WRLCK);
        while (::fcntl(file_->file.get(), F_SETLKW, &range) != 0)
            if (errno != EINTR)
                ThrowSystemError("lock of the bases lock file");
    }
    ++file_->holds;
    locked_ = true;
}

void BackupGuard::Unlock()
{
    if (!locked_)
        return;
    std::lock_guard<std::mutex> guard(file_->mutex);
    if (file_->holds == 1) {
        struct flock range = WholeFile(F_UNLCK);
        if (::fcntl(file_->file.get(), F_SETLK, &range) != 0)
            ThrowSystemError("unlock of the bases lock file");
    }
    --file_->holds;
    locked_ = false;
}

bool process_is_alive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<PidFileRecord> ListPidFiles(const std::string& folder)
{
    std::vector<PidFileRecord> records;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.empty() ? "." : folder.c_str()),
                                                  &::closedir);
    if (!directory)
        return records;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        const pid_t pid = PidOfFileName(name);
        if (pid == 0)
            continue;
        const std::string path = qd_sdk::JoinUtf8Path(folder, name);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        std::uint16_t state = 0;
        if (!ReadState(path, state))
            continue;
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        records.push_back({pid, state, static_cast<std::int64_t>(status.st_mtime) * 10000000});
    }
    return records;
}

void RemovePidFile(const std::string& folder, pid_t pid)
{
    const std::filesystem::path path(PidFilePath(folder, pid));
    if (!std::filesystem::exists(path))
        return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void RemoveStalePidFiles(const std::string& folder, const std::vector<PidFileRecord>& records,
                         StalePidFiles which)
{
    if (!IsDirectory(folder))
        return;
    BackupGuard guard(folder);
    guard.Lock();
    for (const PidFileRecord& record : records) {
        if (which == StalePidFiles::kStoppedOnly && record.state != kUserStopped)
            continue;
        if (!process_is_alive(record.pid))
            RemovePidFile(folder, record.pid);
    }
}

bool CheckBackupFolderUsers(const std::string& folder)
{
    if (!IsDirectory(folder))
        return false;
    BackupGuard guard(folder);
    guard.Lock();
    std::vector<PidFileRecord> records = ListPidFiles(folder);
    std::stable_sort(records.begin(), records.end(),
                     [](const PidFileRecord& a, const PidFileRecord& b) {
                         return a.file_time < b.file_time;
                     });
    for (const PidFileRecord& record : records)
        if (record.state == kUserStarting && process_is_alive(record.pid))
            throw orx::ResultCodeException(kBackupControllerSource, kUsedByAnotherInstanceLine,
                                           kBasesUsedByAnotherInstance)
                << "ZAF SDK bases directory used by another instance";
    return std::any_of(records.begin(), records.end(), [](const PidFileRecord& record) {
        return record.state != kUserStopped && !process_is_alive(record.pid);
    });
}

BackupFolderUser::BackupFolderUser(std::string folder)
    : folder_(std::move(folder)), pid_(::getpid())
{
}

BackupFolderUser::~BackupFolderUser()
{
    try {
        Unregister();
    } catch (...) {
        // The owner's explicit Unregister reports failures; here the pid file may stay.
    }
}

void BackupFolderUser::Register(BackupUserState state)
{
    if (!IsDirectory(folder_))
        return;
    BackupGuard guard(folder_);
    guard.Lock();
    const FileDescriptor file(
        OpenNoFollow(PidFilePath(folder_, pid_), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    struct stat status {};
    if (!IsRegularFile(file.get(), status))
        return;
    const std::string digits = std::to_string(static_cast<unsigned>(state));
    // A failed write is ignored, as a file that cannot be opened is.
    const ssize_t written = ::write(file.get(), digits.data(), digits.size());
    static_cast<void>(written);
}

void BackupFolderUser::Unregister()
{
    if (unregistered_)
        return;
    unregistered_ = true;
    if (!IsDirectory(folder_))
        return;
    BackupGuard guard(folder_);
    guard.Lock();
    RemovePidFile(folder_, pid_);
}

}  // namespace zafsdk
