/*
 * Checks the pid files and the file lock by which processes share a backup folder, using real
 * files and real processes. The tests write pid files by hand or through BackupFolderUser, list
 * and clean them, and compare the rollback decision with what live and dead owners left behind.
 * Because fcntl locks belong to a process, whether the lock is held is asked from a forked child.
 * LiveChild and DeadPid supply process ids whose state is known, and temporary folders keep the
 * files of the tests apart.
 */
#include "zafsdk/source/updater/backup_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orx/exception.h"
#include "orx_test/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using zafsdk::BackupFolderUser;
using zafsdk::BackupGuard;
using zafsdk::PidFileRecord;

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also checks that the file exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void WritePidFile(const std::string& folder, pid_t pid, const std::string& state)
{
    WriteFile(folder + "/" + std::to_string(pid) + ".pid", state);
}

bool HasPidFile(const std::string& folder, pid_t pid)
{
    return fs::exists(folder + "/" + std::to_string(pid) + ".pid");
}

// A child process that stays alive until the object goes.
class LiveChild {
public:
    // The child blocks in read on a pipe into which nothing is ever written; it leaves the loop
    // when read returns 0 at end of file, and a read interrupted by a signal (EINTR) is retried.
    LiveChild()
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // Without this close the child would hold a write end itself, and its read would never
            // reach end of file.
            close(ends[1]);
            char byte;
            while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // _exit skips the exit handlers and stream buffers copied from the test process, which
            // must run or be flushed only there.
            _exit(0);
        }
        close(ends[0]);
        release_ = ends[1];
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;
    ~LiveChild()
    {
        // The close has to come before the wait: it is what gives the child its end of file, and
        // waitpid would otherwise block on a child that is still reading.
        close(release_);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
    int release_;
};

// The id of a process that has ended and been reaped.
pid_t DeadPid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    // Reaping is what makes the id count as dead: until then the ended child remains as a zombie,
    // which kill still finds.
    waitpid(pid, nullptr, 0);
    return pid;
}

// Whether another process could take the whole-file write lock of `path` now (without
// waiting): forks a child that tries.
bool OtherProcessCanLock(const std::string& path)
{
    // The attempt needs a process of its own, since fcntl locks never conflict within one process
    // and a forked child does not inherit them. Opening and closing the file here would also drop
    // any lock this process holds on it.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        // The zeroed l_start and l_len, with SEEK_SET, cover the file from its first byte to its
        // end, however long it grows.
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &range) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ListPidFilesTest, OnlyWellFormedPidFilesOfRegularFilesAreListed)
{
    orx_test::TempFolder folder;
    const std::string dir = folder.path();
    // Name and content of each regular file: two pid files, then what is no pid file. Names
    // that a lenient number reader would take are among them: a sign, leading blanks, trailing
    // letters, a number beyond any pid, and names that are not text in any locale.
    const std::pair<const char*, const char*> files[] = {
        {"12.pid", "1\n"},         {"21.pid", " 2"},       {"abc.pid", "1"},
        {"0.pid", "1"},            {"13.pid", ""},         {"14.pid", "x"},
        {"15.pid", "70000"},       {"12.pid.old", "1"},    {"12.PID", "1"},
        {"target", "1"},           {"-1.pid", "0"},        {"+19.pid", "0"},
        {" 18.pid", "0"},          {"20x.pid", "0"},       {"99999999999.pid", "0"},
        {".pid", "0"},             {"\xff\xfe.pid", "0"},  {"22\xff.pid", "0"},
    };
    for (const auto& [name, content] : files)
        WriteFile(dir + "/" + name, content);
    // A folder and a link with well-formed names: the link's target holds a valid state, so 17.pid
    // would be listed if links were followed.
    fs::create_directory(dir + "/16.pid");
    fs::create_symlink(dir + "/target", dir + "/17.pid");

    std::vector<PidFileRecord> records = zafsdk::ListPidFiles(dir);
    std::sort(records.begin(), records.end(),
              [](const PidFileRecord& a, const PidFileRecord& b) { return a.pid < b.pid; });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].pid, 12);
    EXPECT_EQ(records[0].state, 1);
    EXPECT_EQ(records[1].pid, 21);
    EXPECT_EQ(records[1].state, 2);
}

TEST(ListPidFilesTest, FileTimeIsTheModificationTimeInWholeSeconds)
{
    orx_test::TempFolder folder;
    WriteFile(folder.File("7.pid"), "0");
    // The first entry is the access time and the second the modification time; they differ so that
    // a mix-up shows. The expected value is 1399366987 s times 10000000, or 13993669870000000 in
    // units of 100 ns, with the 750000 microseconds dropped.
    const struct timeval times[2] = {{1400000000, 500000}, {1399366987, 750000}};
    ASSERT_EQ(utimes(folder.File("7.pid").c_str(), times), 0);
    const std::vector<PidFileRecord> records = zafsdk::ListPidFiles(folder.path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].file_time, std::int64_t{1399366987} * 10000000);
}

TEST(ListPidFilesTest, MissingFolderOrAFileInPlaceOfItListsNothing)
{
    orx_test::TempFolder folder;
    EXPECT_TRUE(zafsdk::ListPidFiles(folder.File("missing")).empty());
    WriteFile(folder.File("file"), "1");
    EXPECT_TRUE(zafsdk::ListPidFiles(folder.File("file")).empty());
}

TEST(ProcessIsAliveTest, LiveDeadAndForeignProcesses)
{
    EXPECT_TRUE(zafsdk::process_is_alive(getpid()));
    LiveChild child;
    EXPECT_TRUE(zafsdk::process_is_alive(child.pid()));
    EXPECT_FALSE(zafsdk::process_is_alive(DeadPid()));
    // A process of another user cannot be signalled (EPERM) and is alive all the same.
    const pid_t prober = fork();
    if (prober == 0) {
        // Root may signal process 1, so a root run first switches to an unprivileged user id; this
        // happens in a child because the test process could not switch back. Exit code 2 tells a
        // failed switch from a wrong answer, which is 1.
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(2);
        _exit(zafsdk::process_is_alive(1) ? 0 : 1);
    }
    int status = 0;
    waitpid(prober, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct UserCase {
    const char* what;
    // Each pid file: alive or dead, and its state text.
    std::vector<std::pair<bool, std::string>> files;
    bool rollback_needed;
};

TEST(CheckBackupFolderUsersTest, DecisionTable)
{
    // The rollback is needed exactly when some dead process left state 0 or 1; live processes and
    // state 2 do not ask for it. In the row with a live and a dead running process, the live one
    // does not hide the unclean end of the other.
    const UserCase cases[] = {
        {"no pid file", {}, false},
        {"live running", {{true, "1"}}, false},
        {"live stopped", {{true, "2"}}, false},
        {"dead stopped", {{false, "2"}}, false},
        {"dead starting", {{false, "0"}}, true},
        {"dead running", {{false, "1"}}, true},
        {"dead running beside live running", {{true, "1"}, {false, "1"}}, true},
        {"dead stopped beside live running", {{false, "2"}, {true, "1"}}, false},
    };
    for (const UserCase& c : cases) {
        orx_test::TempFolder folder;
        WriteFile(folder.File("zafsdk.lock"), "");
        std::vector<std::unique_ptr<LiveChild>> children;
        for (const auto& [alive, state] : c.files) {
            pid_t pid;
            if (alive) {
                children.push_back(std::make_unique<LiveChild>());
                pid = children.back()->pid();
            } else {
                pid = DeadPid();
            }
            WritePidFile(folder.path(), pid, state);
        }
        EXPECT_EQ(zafsdk::CheckBackupFolderUsers(folder.path()), c.rollback_needed) << c.what;
    }
}

TEST(CheckBackupFolderUsersTest, ALiveProcessStillStartingBlocksEvenWhenItIsThisOne)
{
    for (const bool self : {false, true}) {
        orx_test::TempFolder folder;
        LiveChild child;
        WritePidFile(folder.path(), self ? getpid() : child.pid(), "0");
        // By the table above this file alone would call for a rollback; the starting process takes
        // precedence and the check throws instead.
        WritePidFile(folder.path(), DeadPid(), "1");
        try {
            zafsdk::CheckBackupFolderUsers(folder.path());
            ADD_FAILURE() << "no refusal";
        } catch (const orx::ResultCodeException& refusal) {
            EXPECT_EQ(static_cast<std::uint32_t>(refusal.GetResult()), 0xA0100001u);
            EXPECT_EQ(std::u16string(refusal.GetMessage().view()),
                      u"ZAF SDK bases directory used by another instance");
            EXPECT_STREQ(refusal.GetFile(), "zafsdk/source/backup_controller");
            EXPECT_EQ(refusal.GetLine(), 244);
        }
        // The check released the lock on its way out.
        EXPECT_TRUE(OtherProcessCanLock(folder.File("zafsdk.lock")));
    }
}

TEST(CheckBackupFolderUsersTest, MissingFolderNeedsNothing)
{
    orx_test::TempFolder folder;
    EXPECT_FALSE(zafsdk::CheckBackupFolderUsers(folder.File("missing")));
    EXPECT_FALSE(fs::exists(folder.File("missing")));
}

// One live process and three dead ones, one for each state. kStoppedOnly may delete a file only if
// its process is dead and its state is 2; kAll drops the state condition but still spares the live
// process.
TEST(RemoveStalePidFilesTest, ShutDownRemovesOnlyStoppedDeadProcessesAndRollbackAllDead)
{
    orx_test::TempFolder folder;
    LiveChild child;
    const pid_t dead_stopped = DeadPid();
    const pid_t dead_running = DeadPid();
    const pid_t dead_starting = DeadPid();
    WritePidFile(folder.path(), child.pid(), "2");
    WritePidFile(folder.path(), dead_stopped, "2");
    WritePidFile(folder.path(), dead_running, "1");
    WritePidFile(folder.path(), dead_starting, "0");

    zafsdk::RemoveStalePidFiles(folder.path(), zafsdk::ListPidFiles(folder.path()),
                                zafsdk::StalePidFiles::kStoppedOnly);
    EXPECT_TRUE(HasPidFile(folder.path(), child.pid()));
    EXPECT_FALSE(HasPidFile(folder.path(), dead_stopped));
    // The evidence of an unclean exit stays for the rollback of the next start.
    EXPECT_TRUE(HasPidFile(folder.path(), dead_running));
    EXPECT_TRUE(HasPidFile(folder.path(), dead_starting));

    zafsdk::RemoveStalePidFiles(folder.path(), zafsdk::ListPidFiles(folder.path()),
                                zafsdk::StalePidFiles::kAll);
    EXPECT_TRUE(HasPidFile(folder.path(), child.pid()));
    EXPECT_FALSE(HasPidFile(folder.path(), dead_running));
    EXPECT_FALSE(HasPidFile(folder.path(), dead_starting));
}

TEST(BackupFolderUserTest, RegisterWritesTheStateAndUnregisterRemovesTheFile)
{
    orx_test::TempFolder folder;
    const std::string pid_file = folder.File(std::to_string(getpid()) + ".pid");
    {
        BackupFolderUser user(folder.path());
        // Registering again replaces the previous state rather than adding to it, so the file
        // holds one state at a time.
        for (const auto state : {zafsdk::kUserStarting, zafsdk::kUserRunning, zafsdk::kUserStopped}) {
            user.Register(state);
            EXPECT_EQ(ReadFile(pid_file), std::to_string(state));
        }
        user.Unregister();
        EXPECT_FALSE(fs::exists(pid_file));
        user.Register(zafsdk::kUserRunning);
        EXPECT_TRUE(fs::exists(pid_file));
    }
    // Once unregistered, destruction leaves the file (the owner registered it again).
    EXPECT_TRUE(fs::exists(pid_file));

    {
        BackupFolderUser user(folder.path());
        // Unregister is not called here, so the destructor has to remove the file; above, an
        // explicit Unregister had ended that duty even though Register followed.
        user.Register(zafsdk::kUserRunning);
    }
    EXPECT_FALSE(fs::exists(pid_file));
}

TEST(BackupFolderUserTest, MissingFolderMakesRegisterAndUnregisterDoNothing)
{
    orx_test::TempFolder folder;
    const std::string missing = folder.File("missing");
    BackupFolderUser user(missing);
    user.Register(zafsdk::kUserStarting);
    user.Unregister();
    EXPECT_FALSE(fs::exists(missing));
}

TEST(BackupFolderUserTest, UnreadableFolderStatusIsReportedByUnregister)
{
    orx_test::TempFolder folder;
    const std::string loop = folder.File("loop");
    // The link points to itself, so resolving it fails with ELOOP. That is different from a
    // missing folder, which Unregister passes over in silence, and must come out as an exception.
    fs::create_symlink(loop, loop);
    BackupFolderUser user(loop);
    EXPECT_THROW(user.Unregister(), fs::filesystem_error);
}

TEST(BackupGuardTest, LockFileIsInTheFolderOrThePathItself)
{
    orx_test::TempFolder folder;
    fs::create_directory(folder.File("dir"));
    fs::create_directory_symlink(folder.File("dir"), folder.File("link"));
    EXPECT_EQ(BackupGuard(folder.File("dir")).lock_file_path(), folder.File("dir/zafsdk.lock"));
    EXPECT_EQ(BackupGuard(folder.File("dir/")).lock_file_path(), folder.File("dir/zafsdk.lock"));
    EXPECT_EQ(BackupGuard(folder.File("link")).lock_file_path(),
              folder.File("link/zafsdk.lock"));
    // A path that does not exist becomes a plain file of that name, contents untouched.
    {
        BackupGuard guard(folder.File("plain"));
        guard.Lock();
    }
    EXPECT_TRUE(fs::is_regular_file(folder.File("plain")));
    WriteFile(folder.File("kept"), "content");
    // The temporary guard lives to the end of the statement; opening and locking must not truncate
    // the existing file.
    BackupGuard(folder.File("kept")).Lock();
    EXPECT_EQ(ReadFile(folder.File("kept")), "content");
}

TEST(BackupGuardTest, UnopenableLockFileThrowsTheFixedText)
{
    orx_test::TempFolder folder;
    // The parent folder does not exist, so the path is taken as the lock file itself and cannot be
    // created.
    const std::string path = folder.File("missing/zafsdk.lock");
    try {
        BackupGuard guard(path);
        ADD_FAILURE() << "opened";
    } catch (const orx::ResultCodeException& failure) {
        EXPECT_EQ(failure.GetResult(), orx::eUnspecifiedError);
        EXPECT_EQ(std::u16string(failure.GetMessage().view()),
                  fs::path("failed to open/create file in BackupGuard ctor " + path).u16string());
        EXPECT_STREQ(failure.GetFile(), "zafsdk/source/backup_controller");
        EXPECT_EQ(failure.GetLine(), 38);
    }
}

// A lock file that is a symbolic link is not followed, whether its target exists or not, and
// one that is no regular file is refused without waiting (a FIFO has no writer); each is the
// documented failure, and nothing is made or changed where a link points.
TEST(BackupGuardTest, ALockFileThatIsALinkOrNoRegularFileIsRefused)
{
    orx_test::TempFolder folder;
    const std::string outside = folder.File("outside");
    WriteFile(outside, "kept");
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"link to a file", [&](const std::string& path) { fs::create_symlink(outside, path); }},
        {"dangling link",
         [&](const std::string& path) { fs::create_symlink(folder.File("created"), path); }},
        {"folder", [](const std::string& path) { fs::create_directory(path); }},
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        const std::string backup = folder.File(std::string("backup ") + c.name);
        fs::create_directory(backup);
        const std::string lock_file = backup + "/zafsdk.lock";
        c.make(lock_file);
        try {
            BackupGuard guard(backup);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const orx::ResultCodeException& failure) {
            EXPECT_EQ(failure.GetResult(), orx::eUnspecifiedError) << c.name;
            EXPECT_EQ(failure.GetLine(), 38) << c.name;
        }
        // The checks that take the lock fail with it.
        EXPECT_THROW(zafsdk::CheckBackupFolderUsers(backup), orx::ResultCodeException) << c.name;
    }
    EXPECT_EQ(ReadFile(outside), "kept");
    // symlink_status does not follow links, so this fails for anything at all under the name, even
    // another dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.File("created"))));
}

// A pid file name that is a link is not written through, nor is its missing target made.
TEST(BackupFolderUserTest, APidFileThatIsALinkIsNotWrittenThrough)
{
    orx_test::TempFolder folder;
    const std::string outside = folder.File("outside");
    WriteFile(outside, "kept");
    for (const std::string& target : {outside, folder.File("created")}) {
        const std::string backup = folder.File("backup");
        // Removing the folder deletes the link of the previous round but not its target, so
        // outside can be checked after the loop.
        fs::remove_all(backup);
        fs::create_directory(backup);
        const std::string pid_file = backup + "/" + std::to_string(getpid()) + ".pid";
        fs::create_symlink(target, pid_file);
        BackupFolderUser user(backup);
        user.Register(zafsdk::kUserRunning);
        EXPECT_TRUE(fs::is_symlink(pid_file)) << target;
    }
    EXPECT_EQ(ReadFile(outside), "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.File("created"))));
}

// Two pipes order the two processes: the child reports r after its refused try, then blocks in
// Lock; the parent writes u, unlocks, and waits for l, which the child sends once it holds the
// lock and has read the u. The child's exit codes 3 and 4 mean a failed write to the pipe.
TEST(BackupGuardTest, AnotherProcessWaitsUntilTheHolderUnlocks)
{
    orx_test::TempFolder folder;
    BackupGuard guard(folder.path());
    guard.Lock();
    int to_parent[2];
    int to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The lock is taken: a try without waiting fails, then Lock waits for the parent.
        const int fd = open(guard.lock_file_path().c_str(), O_RDWR);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        const char refused = fcntl(fd, F_SETLK, &range) != 0 ? 'r' : 'x';
        // This descriptor must be closed before the guard locks: closing any descriptor of a file
        // drops all fcntl locks the process holds on it.
        close(fd);
        if (write(to_parent[1], &refused, 1) != 1)
            _exit(3);
        BackupGuard mine(folder.path());
        mine.Lock();
        char unlocked = 0;
        // Locked only after the parent let go: the parent wrote this before it unlocked.
        const bool after_unlock = read(to_child[0], &unlocked, 1) == 1 && unlocked == 'u';
        const char done = after_unlock ? 'l' : 'x';
        _exit(write(to_parent[1], &done, 1) == 1 ? 0 : 4);
    }
    char reply = 0;
    ASSERT_EQ(read(to_parent[0], &reply, 1), 1);
    EXPECT_EQ(reply, 'r');
    const char unlocked = 'u';
    ASSERT_EQ(write(to_child[1], &unlocked, 1), 1);
    guard.Unlock();
    ASSERT_EQ(read(to_parent[0], &reply, 1), 1);
    EXPECT_EQ(reply, 'l');
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(BackupGuardTest, GuardsOfOneProcessShareTheLockUntilTheLastLetsGo)
{
    orx_test::TempFolder folder;
    // The link lies inside the folder and points back to it, so alias/zafsdk.lock and zafsdk.lock
    // are one file under two paths.
    fs::create_directory_symlink(folder.path(), folder.File("alias"));
    const std::string lock_file = folder.File("zafsdk.lock");
    auto first = std::make_unique<BackupGuard>(folder.path());
    first->Lock();
    EXPECT_FALSE(OtherProcessCanLock(lock_file));
    {
        // Another guard of the same file, even through another path, does not wait, and its
        // end leaves the first one's lock in place.
        BackupGuard second(folder.File("alias"));
        second.Lock();
        // POSIX drops a process's locks on a file when any of its descriptors for it is closed, so
        // the second guard must not simply open and close the file on its own while the first
        // holds the lock.
        second.Unlock();
    }
    EXPECT_FALSE(OtherProcessCanLock(lock_file));
    {
        // A pid file written by a user of the folder in the meantime neither.
        BackupFolderUser user(folder.path());
        user.Register(zafsdk::kUserRunning);
        user.Unregister();
    }
    EXPECT_FALSE(OtherProcessCanLock(lock_file));
    // No Unlock precedes this: destroying the last guard has to release the lock.
    first.reset();
    EXPECT_TRUE(OtherProcessCanLock(lock_file));
}

}  // namespace
