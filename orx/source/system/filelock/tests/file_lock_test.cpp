/*
 * Exercises the file lock against real lock files in a temporary folder, from building the path to
 * locking across threads and processes. A wrapped flock counts the requests, can fail one with a
 * chosen errno and can run a hook, which lets a test see what reaches the kernel and hold a race
 * open at a fixed point. Blocked requests are found in the kernel's lock list instead of by
 * sleeping, and a separate open of the same file probes whether a lock is held. The counters, the
 * injected errno and the hook are shared by the whole process, so the fixture resets them before
 * its tests. After each of those tests it also checks that objects, memory blocks and service
 * references are back where they began.
 */
#include "orx/file_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "orx/basic_string.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/data_folder_environment.h"
#include "orx_test/gate.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"

// Every flock call of the test program passes here (the program is linked with --wrap=flock):
// the calls are counted by operation, and the next call can be made to fail with a chosen errno.
extern "C" int __real_flock(int descriptor, int operation);

namespace {

// The counters are atomic because several threads of a test lock and unlock at the same time.
// Probes made by CouldLock go straight to the real flock and are not counted.
std::atomic<int> shared_calls{0};
std::atomic<int> exclusive_calls{0};
std::atomic<int> unlock_calls{0};
// Zero lets calls through. Another value is used up by the first flock call of whichever thread
// comes next, so a test sets it just before the call it wants to fail.
std::atomic<int> next_flock_errno{0};
// Runs once, right after the next LOCK_UN call that the thread `hook_thread` makes.
std::mutex hook_mutex;
// Guarded by hook_mutex together with hook_thread, since unlocking threads read both while a test
// may be setting them.
std::function<void()> after_next_unlock;
std::thread::id hook_thread;

void ResetFlockCounts()
{
    shared_calls = 0;
    exclusive_calls = 0;
    unlock_calls = 0;
    next_flock_errno = 0;
    std::lock_guard<std::mutex> lock(hook_mutex);
    // A hook that never ran may hold references to locals of a finished test, so it must not
    // survive into the next one.
    after_next_unlock = nullptr;
    hook_thread = {};
}

// The hook is taken out under the mutex but called after the mutex is released. A hook may wait
// for another thread's Unlock, and that thread passes through here too; with the mutex still held,
// the two would wait for each other.
void RunUnlockHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hook_mutex);
        // Swapping with the empty local function makes the hook run only once. An unlock by
        // another thread leaves it in place for the thread it is meant for.
        if (hook_thread == std::this_thread::get_id())
            hook.swap(after_next_unlock);
    }
    if (hook)
        hook();
}

}  // namespace

// Counting comes first, then the injected error, then the real call, so a request that is made to
// fail still shows up in the counters.
extern "C" int __wrap_flock(int descriptor, int operation)
{
    switch (operation & ~LOCK_NB) {
    case LOCK_SH: ++shared_calls; break;
    case LOCK_EX: ++exclusive_calls; break;
    case LOCK_UN: ++unlock_calls; break;
    }
    // Reading and clearing in one step makes exactly one call fail, even with several threads
    // calling. The kernel is not asked, so the real lock state stays as it was.
    if (const int error = next_flock_errno.exchange(0)) {
        errno = error;
        return -1;
    }
    const int rc = __real_flock(descriptor, operation);
    // At this point the kernel has already dropped the lock, but the caller is still inside its
    // Unlock. That is the window the hook holds open.
    if ((operation & ~LOCK_NB) == LOCK_UN)
        RunUnlockHook();
    return rc;
}

namespace {

// A marker that is never dereferenced. If it is still there after a failed Create, the out
// parameter was not written.
orx::IFileLock* const kUntouched = reinterpret_cast<orx::IFileLock*>(0x1);

// A second, independent open of a lock file that asks without waiting whether a lock of the
// given kind could be had now (it is dropped again at once).
bool CouldLock(const std::string& path, int operation)
{
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor == -1)
        return false;
    // flock locks belong to the open file description, so this new open conflicts even with a lock
    // held by the same process. The real function is called so that the probe neither counts nor
    // uses up an injected error.
    const bool granted = __real_flock(descriptor, operation | LOCK_NB) == 0;
    // Closing the only descriptor of this open also drops the lock it may just have been granted.
    close(descriptor);
    return granted;
}

// Waits until the kernel lists a flock request on `path` that waits for another holder (false
// after the generous limit). Waiting in the kernel is the only state in which a blocked lock call
// can be seen from outside.
bool WaitForBlockedRequest(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    // The kernel names the file as major:minor:inode, the device numbers in hexadecimal.
    char file_id[64];
    // The spaces at both ends keep an inode from matching part of a longer number: device 8:1 with
    // inode 12 gives " 08:01:12 ", which is not found in a line for inode 123.
    std::snprintf(file_id, sizeof file_id, " %02x:%02x:%llu ", major(info.st_dev),
                  minor(info.st_dev), static_cast<unsigned long long>(info.st_ino));
    const auto limit = std::chrono::steady_clock::now() + orx_test::kGenerousWait;
    while (std::chrono::steady_clock::now() < limit) {
        // Opened anew in each round, so that every pass reads the current list.
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            // A waiting request is marked with "->"; the line of a granted lock lacks it and must
            // not end the wait.
            if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
                line.find(file_id) != std::string::npos)
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// Public members: the failure table spoils them from plain functions.
class FileLockTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // SetUp also runs in the middle of a test, once for each row of the failure table, so it
        // has to put back the services and the data folder that a row may have spoiled.
        ResetFlockCounts();
        environment.set_data_folder(folder.Utf16());
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        locator.Provide(orx::IUpdaterEnvironment::service_id, &environment);
        // Only the difference counts in TearDown, so the module's object count need not start at
        // 0.
        objects_before = orx::ModuleObjectCount.load();
    }

    // A test must have released its locks by now: a lock still alive keeps its memory block and
    // its references to the tracer and the locator.
    void TearDown() override
    {
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before);
        EXPECT_EQ(allocator.live_blocks(), 0u);
        EXPECT_EQ(allocator.foreign_frees(), 0);
        EXPECT_EQ(allocator.refs(), 0u);
        EXPECT_EQ(tracer.refs(), 0u);
        EXPECT_EQ(locator.refs(), 0u);
        EXPECT_EQ(environment.refs(), 0u);
    }

    // The caller owns one reference and must Release it. EXPECT does not stop the test, so a
    // failed creation returns null and callers check for that before using the lock.
    orx::IFileLock* MakeLock(const char16_t* name = u"upd")
    {
        orx::IFileLock* lock = nullptr;
        EXPECT_EQ(orx::FileLock::Create(&locator, name, &lock), orx::sOk);
        return lock;
    }

    // Spells out the file name prefix by hand, so a change of the prefix in the code makes the
    // tests fail.
    std::string LockFile(const std::string& name = "upd") const
    {
        return folder.File("orx_lock_" + name);
    }

    orx_test::TempFolder folder;
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::DataFolderEnvironment environment;
    orx_test::ScriptableLocator locator;
    std::int32_t objects_before = 0;
};

TEST(LockFilePath, FolderSeparatorPrefixAndName)
{
    struct Case {
        const char16_t* folder;
        const char16_t* name;
        const char* path;
    };
    // A folder with or without a closing slash gives the same path, and an empty folder gets no
    // slash, which leaves the path relative. A null name counts as an empty one. The name ".." is
    // accepted because the prefix turns it into an ordinary file name.
    const Case cases[] = {
        {u"/var/data", u"upd", "/var/data/orx_lock_upd"},
        {u"/var/data/", u"upd", "/var/data/orx_lock_upd"},
        {u"/", u"upd", "/orx_lock_upd"},
        {u"", u"upd", "orx_lock_upd"},
        {u"/var/data", nullptr, "/var/data/orx_lock_"},
        {u"/var/data", u"", "/var/data/orx_lock_"},
        {u"/var/data", u"\u00fc\u20ac", "/var/data/orx_lock_\xc3\xbc\xe2\x82\xac"},
        {u"/var/data", u"..", "/var/data/orx_lock_.."},
    };
    for (const Case& c : cases) {
        orx::string8_t path;
        ASSERT_EQ(orx::detail::MakeLockFilePath(orx::string_t(c.folder), c.name, path), orx::sOk);
        EXPECT_STREQ(path.c_str(), c.path);
    }
}

TEST(LockFilePath, NamesHoldingASeparatorAreRefused)
{
    // The slash is refused wherever it stands, even as the last character, and the check comes
    // before the output is written, so the old text stays.
    for (const char16_t* name : {u"../etc/passwd", u"a/b", u"/", u"upd/"}) {
        orx::string8_t path("kept");
        EXPECT_EQ(orx::detail::MakeLockFilePath(orx::string_t(u"/var/data"), name, path),
                  orx::eInvalidPathName);
        EXPECT_STREQ(path.c_str(), "kept");
    }
}

TEST_F(FileLockTest, CreationOpensTheLockFileInTheDataFolder)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(LockFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0) << "the lock file holds no data";
    // The mask 0137 covers owner execute, group write and execute, and all rights of others. With
    // a umask of 022, mode 0660 becomes 0640 and passes; the check needs a umask that clears group
    // write.
    EXPECT_EQ(info.st_mode & 0137, 0u) << "created with mode 0660 before the umask";
    EXPECT_EQ(allocator.live_blocks(), 1u) << "the lock comes from the locator's allocator";
    EXPECT_EQ(tracer.refs(), 1u);
    EXPECT_EQ(locator.refs(), 1u);
    EXPECT_EQ(environment.refs(), 0u) << "the environment is needed only to open";

    EXPECT_EQ(lock->Release(), 0u);
    EXPECT_EQ(stat(LockFile().c_str(), &info), 0) << "the lock file is never removed";
}

TEST_F(FileLockTest, AnswersItsInterfaceAndIdZeroOnly)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    // Each successful query adds a reference that the loop gives back, so the one from MakeLock is
    // still there for the last Release.
    for (orx::iid_t iid : {orx::iid_t{0}, orx::IFileLock::interface_id}) {
        void* out = nullptr;
        ASSERT_EQ(lock->QueryInterface(iid, &out), orx::sOk);
        EXPECT_EQ(out, lock);
        lock->Release();
    }
    // Starts as a non-null value, so that the check below shows that a refused query clears it.
    void* out = &out;
    EXPECT_EQ(lock->QueryInterface(0x12345678, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    lock->Release();
}

TEST_F(FileLockTest, ADataFolderWithATrailingSlashGivesTheSameFile)
{
    orx::IFileLock* plain = MakeLock();
    environment.set_data_folder(folder.Utf16() + u"/");
    orx::IFileLock* slashed = MakeLock();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(slashed, nullptr);

    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"orx_lock_upd"});

    // One file, so the two locks exclude each other.
    ASSERT_EQ(plain->LockShared(), orx::sOk);
    // The second object has its own mutexes and descriptors, so this thread can only be held up by
    // the kernel's lock on the common file. It also unlocks by itself, because the exclusive mutex
    // belongs to the thread that locked it.
    std::thread writer([&] {
        EXPECT_EQ(slashed->LockExclusive(), orx::sOk);
        EXPECT_EQ(slashed->Unlock(), orx::sOk);
    });
    ASSERT_TRUE(WaitForBlockedRequest(LockFile()));
    EXPECT_EQ(plain->Unlock(), orx::sOk);
    writer.join();
    plain->Release();
    slashed->Release();
}

TEST_F(FileLockTest, ReservedSlotsAreNotImplemented)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->LockSharedReserved(), orx::eNotImplemented);
    EXPECT_EQ(lock->LockExclusiveReserved(), orx::eNotImplemented);
    EXPECT_EQ(shared_calls + exclusive_calls + unlock_calls, 0) << "nothing touches the file";
    lock->Release();
}

TEST_F(FileLockTest, DescriptorsAreClosedOnExec)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error form is used because the listing can name a descriptor that is gone by the
        // time its link is read.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        // The link holds the resolved path of the open file, so this match needs a temporary
        // folder whose path contains no symbolic link.
        if (error || target.string() != LockFile())
            continue;
        ++found;
        const int descriptor = std::stoi(entry.path().filename().string());
        EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(found, 2) << "a shared and an exclusive descriptor";
    lock->Release();
}

// Each case spoils one thing that the creation needs; no lock object may be left behind.
TEST_F(FileLockTest, FailedCreationsReturnTheCauseAndNoObject)
{
    struct Case {
        const char* what;
        void (*spoil)(FileLockTest&);
        orx::result_t expected;
    };
    // The errors of open arrive here as mapped codes: a missing folder gives ENOENT, a file used
    // as a folder ENOTDIR, a symbolic link ELOOP because of O_NOFOLLOW, and a directory opened for
    // writing EISDIR.
    const Case cases[] = {
        {"environment service missing",
         [](FileLockTest& t) { t.locator.Forget(orx::IUpdaterEnvironment::service_id); },
         orx::eNoInterface},
        {"environment service refused with its own code",
         [](FileLockTest& t) {
             t.locator.Fail(orx::IUpdaterEnvironment::service_id, orx::eNotInitialized);
         },
         orx::eNotInitialized},
        {"expansion of %Data% fails",
         [](FileLockTest& t) { t.environment.FailWith(orx::eNotFound); }, orx::eNotFound},
        {"data folder does not exist",
         [](FileLockTest& t) { t.environment.set_data_folder(t.folder.Utf16() + u"/missing"); },
         orx::eFileNotFound},
        {"data folder is a file",
         [](FileLockTest& t) {
             std::ofstream(t.folder.File("plain"));
             t.environment.set_data_folder(t.folder.Utf16() + u"/plain");
         },
         orx::ePathNotFound},
        {"lock file is a symbolic link",
         [](FileLockTest& t) {
             ASSERT_EQ(symlink(t.folder.File("target").c_str(), t.LockFile().c_str()), 0);
         },
         orx::eInvalidState},
        {"lock file is a directory",
         [](FileLockTest& t) { ASSERT_EQ(mkdir(t.LockFile().c_str(), 0700), 0); },
         orx::ePlatformError},
        {"allocator missing",
         [](FileLockTest& t) { t.locator.Forget(orx::IAllocator::service_id); },
         orx::eNoInterface},
        {"tracer missing", [](FileLockTest& t) { t.locator.Forget(orx::ITracer::service_id); },
         orx::eNoInterface},
        {"allocator out of memory", [](FileLockTest& t) { t.allocator.FailAllocAt(1); },
         orx::eOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends the previous round with the full leak check before a new one is set up; the last
        // round is checked by the TearDown that the test framework runs.
        TearDown();
        // Clears away what an earlier row put in place of the lock file. For a symbolic link this
        // removes the link itself, and for a directory the whole directory.
        std::filesystem::remove_all(LockFile());
        // SetUp leaves the scripted failures of the environment and the allocator alone, so they
        // are switched off here before the next row is applied.
        environment.FailWith(orx::sOk);
        allocator.FailAllocAt(0);
        SetUp();
        c.spoil(*this);
        orx::IFileLock* out = kUntouched;
        EXPECT_EQ(orx::FileLock::Create(&locator, u"upd", &out), c.expected);
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(allocator.live_blocks(), 0u);
    }
    // The link points to a file that does not exist, so an open that followed it with O_CREAT
    // would have made that file.
    EXPECT_FALSE(std::filesystem::exists(folder.File("target")))
        << "a link is never followed to create its target";
}

TEST_F(FileLockTest, ANameHoldingASeparatorIsRefusedBeforeAnythingIsOpened)
{
    orx::IFileLock* out = kUntouched;
    EXPECT_EQ(orx::FileLock::Create(&locator, u"../escape", &out), orx::eInvalidPathName);
    EXPECT_EQ(out, kUntouched);
    // Still empty although the data folder was already looked up: the name is checked while the
    // path is built, before the first open creates a file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path()).parent_path() /
                                         "escape"));
}

TEST_F(FileLockTest, NullOutIsRefused)
{
    EXPECT_EQ(orx::FileLock::Create(&locator, u"upd", nullptr), orx::eInvalidArg);
}

TEST_F(FileLockTest, TenSharedHoldersTakeTheFileLockOnceAndTheTenthUnlockReleasesIt)
{
    constexpr int kHolders = 10;
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    // Holder i unlocks once `released` is above i.
    orx_test::Progress progress;
    // These plain counters are changed only inside Notify and read only inside WaitUntil, so
    // threads share them through `progress` alone.
    int locked = 0;
    int released = 0;
    int unlocked = 0;
    std::vector<std::thread> holders;
    for (int i = 0; i < kHolders; ++i) {
        holders.emplace_back([&, i] {
            EXPECT_EQ(lock->LockShared(), orx::sOk);
            progress.Notify([&] { ++locked; });
            EXPECT_TRUE(progress.WaitUntil([&] { return released > i; }));
            EXPECT_EQ(lock->Unlock(), orx::sOk);
            progress.Notify([&] { ++unlocked; });
        });
    }
    ASSERT_TRUE(progress.WaitUntil([&] { return locked == kHolders; }));
    // The first holder raised the count from 0 to 1 and took the file lock; the other nine only
    // raised it further.
    EXPECT_EQ(shared_calls, 1);
    EXPECT_FALSE(CouldLock(LockFile(), LOCK_EX));

    // With `released` at 9, holders 0 to 8 pass their test `released > i` and unlock, while holder
    // 9 keeps waiting.
    progress.Notify([&] { released = kHolders - 1; });
    ASSERT_TRUE(progress.WaitUntil([&] { return unlocked == kHolders - 1; }));
    EXPECT_EQ(unlock_calls, 0);
    EXPECT_FALSE(CouldLock(LockFile(), LOCK_EX)) << "one holder is left";

    progress.Notify([&] { released = kHolders; });
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(unlock_calls, 1);
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));
    lock->Release();
}

TEST_F(FileLockTest, InsideOneProcessExclusiveWaitsForShared)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->LockShared(), orx::sOk);
    std::atomic<bool> shared_released{false};
    std::thread writer([&] {
        EXPECT_EQ(lock->LockExclusive(), orx::sOk);
        EXPECT_TRUE(shared_released) << "granted while a shared holder was still in";
        EXPECT_EQ(lock->Unlock(), orx::sOk);
    });
    // The object keeps separate descriptors for shared and exclusive locks, so the kernel sets its
    // own two requests against each other and the writer shows up as blocked.
    ASSERT_TRUE(WaitForBlockedRequest(LockFile()));
    // Set before Unlock, because the writer may be granted its lock and read the flag before
    // Unlock has returned here.
    shared_released = true;
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    writer.join();
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));
    lock->Release();
}

TEST_F(FileLockTest, InsideOneProcessSharedWaitsForExclusive)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->LockExclusive(), orx::sOk);
    std::atomic<bool> exclusive_released{false};
    std::thread reader([&] {
        // While it waits in flock, this call holds the shared mutex. The main thread can still
        // unlock, because ending an exclusive lock does not take that mutex.
        EXPECT_EQ(lock->LockShared(), orx::sOk);
        EXPECT_TRUE(exclusive_released) << "granted while the exclusive holder was still in";
        EXPECT_EQ(lock->Unlock(), orx::sOk);
    });
    ASSERT_TRUE(WaitForBlockedRequest(LockFile()));
    exclusive_released = true;
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    reader.join();
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));
    lock->Release();
}

// The shared request is granted the moment the exclusive holder's file lock goes, while the
// holder is still inside Unlock: the new shared holder's Unlock must end its own lock.
TEST_F(FileLockTest, ASharedHolderGrantedDuringTheExclusiveUnlockEndsItsOwnLock)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->LockExclusive(), orx::sOk);
    orx_test::Gate reader_done;
    std::thread reader([&] {
        EXPECT_EQ(lock->LockShared(), orx::sOk);
        EXPECT_EQ(lock->Unlock(), orx::sOk);
        reader_done.Open();
    });
    ASSERT_TRUE(WaitForBlockedRequest(LockFile()));
    {
        std::lock_guard<std::mutex> hook(hook_mutex);
        // Keeps the main thread inside its LOCK_UN call until the reader has locked and unlocked.
        // If the exclusive flag were still set then, the reader's Unlock would go for the
        // exclusive lock.
        after_next_unlock = [&] { EXPECT_TRUE(reader_done.Wait()); };
        // The reader's own Unlock issues LOCK_UN as well; if it ran the hook, it would wait for a
        // gate that only it can open.
        hook_thread = std::this_thread::get_id();
    }
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    reader.join();
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX)) << "the shared file lock was left behind";
    ASSERT_EQ(lock->LockExclusive(), orx::sOk) << "the exclusive mutex is free again";
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    lock->Release();
}

TEST_F(FileLockTest, SharedLocksOfTwoProcessesCoexistAndExclusiveWaitsForTheOther)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->LockShared(), orx::sOk);

    // Set by the parent just before it lets go of its shared lock; read by the child once its
    // exclusive lock is granted.
    auto* released = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(released, MAP_FAILED);
    // The mapping is raw memory, so the atomic has to be constructed in it, and before the fork,
    // so that both processes find it ready.
    new (released) std::atomic<int>(0);
    int to_parent[2];
    int to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);

    // The child inherits descriptors that share the parent's open file descriptions, so an unlock
    // through them would end the parent's lock. It therefore leaves `lock` alone and creates its
    // own object, whose new opens count as a separate holder.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child's own lock object on the same name: 1 = shared lock failed, 2 = exclusive
        // lock failed, 3 = exclusive granted before the parent let go.
        int status = 0;
        orx::IFileLock* other = nullptr;
        if (orx::Failed(orx::FileLock::Create(&locator, u"upd", &other)) ||
            orx::Failed(other->LockShared()))
            _exit(1);
        // The byte tells the parent that both processes hold the shared lock at once. The child
        // then waits for the answer before it asks for the exclusive lock.
        char byte = 'S';
        (void)!write(to_parent[1], &byte, 1);
        (void)!read(to_child[0], &byte, 1);
        // The child must give up its own shared lock first: it sits on another descriptor than the
        // exclusive request and would block that request forever.
        other->Unlock();
        if (orx::Failed(other->LockExclusive()))
            _exit(2);
        if (released->load() != 1)
            status = 3;
        other->Unlock();
        other->Release();
        // _exit skips destructors and the test framework's own ending, which would otherwise run a
        // second time in the child and clean up what the parent still uses.
        _exit(status);
    }

    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1) << "the child's shared lock was granted";
    EXPECT_EQ(byte, 'S');
    ASSERT_EQ(write(to_child[1], &byte, 1), 1);
    ASSERT_TRUE(WaitForBlockedRequest(LockFile()));
    // Stored before the unlock, so a child that is granted the lock afterwards reads 1. Reading 0
    // means that it got in too early, and it exits with 3.
    released->store(1);
    EXPECT_EQ(lock->Unlock(), orx::sOk);

    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int descriptor : {to_parent[0], to_parent[1], to_child[0], to_child[1]})
        close(descriptor);
    munmap(released, sizeof(std::atomic<int>));
    lock->Release();
}

TEST_F(FileLockTest, InterruptedLockCallsAreRepeated)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    // The first request fails without reaching the kernel and the repeated one is granted, hence
    // two counted calls for one LockShared.
    next_flock_errno = EINTR;
    EXPECT_EQ(lock->LockShared(), orx::sOk);
    EXPECT_EQ(shared_calls, 2);
    next_flock_errno = EINTR;
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    EXPECT_EQ(unlock_calls, 2);
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));
    lock->Release();
}

TEST_F(FileLockTest, AFailedSharedLockOrUnlockLeavesTheCountAsBefore)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    // The count went from 0 to 1 before the request failed and has to be back at 0 afterwards.
    next_flock_errno = ENOLCK;
    EXPECT_EQ(lock->LockShared(), orx::ePlatformError);
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));

    // Still the first holder: the next call takes the file lock.
    EXPECT_EQ(lock->LockShared(), orx::sOk);
    EXPECT_EQ(shared_calls, 2);
    EXPECT_FALSE(CouldLock(LockFile(), LOCK_EX));

    // Still the last holder: the next call releases the file lock.
    next_flock_errno = EBADF;
    // The count dropped from 1 to 0 and is put back to 1 when the kernel call fails, so the caller
    // is still a holder and can unlock again.
    EXPECT_EQ(lock->Unlock(), orx::eInvalidHandle);
    EXPECT_FALSE(CouldLock(LockFile(), LOCK_EX));
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    EXPECT_EQ(unlock_calls, 2);
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));
    lock->Release();
}

TEST_F(FileLockTest, AFailedExclusiveLockLetsOtherThreadsIn)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    next_flock_errno = ENOLCK;
    EXPECT_EQ(lock->LockExclusive(), orx::ePlatformError);
    // Another thread is needed here: the mutex is recursive and would let the same thread in again
    // even if the failed call had kept it.
    std::thread other([&] {
        EXPECT_EQ(lock->LockExclusive(), orx::sOk) << "the exclusive mutex was given back";
        EXPECT_EQ(lock->Unlock(), orx::sOk);
    });
    other.join();
    lock->Release();
}

TEST_F(FileLockTest, AFailedExclusiveUnlockKeepsTheLockHeld)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->LockExclusive(), orx::sOk);
    next_flock_errno = EBADF;
    EXPECT_EQ(lock->Unlock(), orx::eInvalidHandle);
    // Even a shared request is refused, which shows that the lock still held is the exclusive one.
    EXPECT_FALSE(CouldLock(LockFile(), LOCK_SH));
    // The failed call set the exclusive flag again and kept the mutex, so this second call takes
    // the exclusive branch once more.
    EXPECT_EQ(lock->Unlock(), orx::sOk) << "still the exclusive holder";
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));
    lock->Release();
}

TEST_F(FileLockTest, AnUnlockWithoutAHolderIsRefusedAndChangesNothing)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->Unlock(), orx::eNotLocked);
    EXPECT_EQ(unlock_calls, 0);
    ASSERT_EQ(lock->LockShared(), orx::sOk);
    // The refused unlock left the count at 0, so this LockShared still asks the kernel.
    EXPECT_EQ(shared_calls, 1) << "the next holder is still the first one";
    EXPECT_FALSE(CouldLock(LockFile(), LOCK_EX));
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    lock->Release();
}

TEST_F(FileLockTest, ReleasingAHeldLockDropsTheFileLock)
{
    orx::IFileLock* lock = MakeLock();
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->LockShared(), orx::sOk);
    EXPECT_FALSE(CouldLock(LockFile(), LOCK_EX));
    // The last reference destroys the object, which closes both descriptors, and the kernel drops
    // a flock lock when the last descriptor of its open is closed.
    lock->Release();
    EXPECT_TRUE(CouldLock(LockFile(), LOCK_EX));
}

}  // namespace
