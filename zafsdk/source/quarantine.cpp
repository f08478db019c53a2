/*
 * Holds messages as files for a fixed time, then has its own thread scan them again and hand the
 * new result to the callback stored with each. Store adds an entry, FirstCallbackDone releases it
 * for rechecking, and ThreadProc polls for due entries and passes them to Conclude, which delivers
 * the result and drops the entry. The list, its index by scan id, the byte count and the closed
 * flag share one mutex, which is released while messages are rescanned and callbacks run. Close
 * stops the thread, and Shutdown concludes whatever is left as cancelled.
 */
#include "zafsdk/source/quarantine.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/filesystem.h"
#include "orx/object_root.h"
#include "orx/trace_message.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/held_message_file.h"
#include "zafsdk/source/scanner.h"
#include "zafsdk/source/tables/handle_tables.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {

const qd_sdk::LoadTimeConstant<std::string> ReputationFilteringName("Reputation Filtering");

namespace {

constexpr const char* kStoreSource = "source/quarantine";
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kBytesPerMiB = 1048576;

// Set by ThreadProc and never cleared, so it marks the rescan thread of whichever store is
// running, not of one particular store.
thread_local bool on_rescan_thread = false;

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

// "0x", the code in eight hexadecimal digits and its text in parentheses.
std::string CodeText(orx::result_t code)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08x", static_cast<unsigned>(code));
    const char16_t* text = orx::GetResultCodeText(code);
    return std::string(digits) + " (" +
           (text ? qd_sdk::ToUtf8String(orx::string_t(text)) : std::string()) + ")";
}

// A name that is not UTF-8 is no name the store writes (they are ASCII), whatever else left it.
bool IsStoredName(const char* name)
{
    try {
        return IsStoredFileName(qd_sdk::FromUtf8(name));
    } catch (...) {
        return false;
    }
}

}  // namespace

RescanClock SystemRescanClock()
{
    RescanClock clock;
    clock.now = [] { return orx::DateTime::Current().ticks(); };
    return clock;
}

bool ReputationFilteringStorage::RunsOnRescanThread()
{
    return on_rescan_thread;
}

ReputationFilteringStorage::ReputationFilteringStorage(orx::IServiceLocator* locator,
                                                       Scanner& scanner,
                                                       const std::string& working_dir,
                                                       ReputationFilteringLimits limits,
                                                       RescanClock clock)
    : locator_(locator),
      folder_(qd_sdk::JoinUtf8Path(working_dir, "quarantine")),
      limits_(limits),
      scanner_(scanner),
      clock_(std::move(clock))
{
    *tracer_.Ref() = orx::GetInterface<orx::ITracer>(locator);
    qd_sdk::CreateDirectory(folder_);
    RemoveOldFiles();
    // Started last: the thread uses the other members, and an exception from the two steps before
    // must not meet a running std::thread, whose destruction without a join ends the program.
    thread_ = std::thread([this] { ThreadProc(); });
}

ReputationFilteringStorage::~ReputationFilteringStorage()
{
    try {
        Shutdown();
    } catch (...) {
        const std::string prefix = "Error in " + ReputationFilteringName.Get() + " destructor: ";
        orx::TraceCurrentException(tracer_.get(), orx::kTraceError, prefix.c_str());
    }
}

// Entries live only in memory, so files left by an earlier run have no callback and no share in
// the byte count. They go before the thread starts, and one that cannot be removed makes
// construction fail.
void ReputationFilteringStorage::RemoveOldFiles()
{
    orx::filesystem::DirectoryIterator listing;
    const orx::result_t opened = listing.Open(qd_sdk::FromUtf8StdString(folder_));
    // An empty folder has nothing to remove.
    if (opened == orx::eNotFound)
        return;
    if (orx::Failed(opened))
        throw orx::CheckResultFailedException(kStoreSource, __LINE__, opened)
            << "error opening storage dir '" << folder_.c_str() << "'";
    for (dirent* entry = listing.entry(); entry; entry = ::readdir(listing.stream())) {
        if (!IsStoredName(entry->d_name))
            continue;
        const std::string path = qd_sdk::JoinUtf8Path(folder_, entry->d_name);
        const orx::result_t removed = orx::filesystem::RemoveFile(qd_sdk::FromUtf8StdString(path));
        if (orx::Failed(removed))
            throw orx::CheckResultFailedException(kStoreSource, __LINE__, removed)
                << "error removing old quarantined file: '" << path.c_str() << "'";
        ORX_TRACE(tracer_.get(), orx::kTraceDebug)
            << "Removed old quarantined file: '" << path.c_str() << "'";
    }
}

bool ReputationFilteringStorage::Store(std::uint32_t scan_id, const MessageEnvelope& message,
                                       const AsyncCallback& callback)
{
    const std::string& name = ReputationFilteringName.Get();
    Lock lock(mutex_);
    if (closed_) {
        ORX_TRACE(tracer_.get(), orx::kTraceInfo)
            << name.c_str() << ": engine is shutting down, Async scan #" << scan_id
            << " is not held";
        return false;
    }
    // Read under the lock, so entries join the list in the order of their times, which NextDue
    // relies on.
    const std::int64_t now = clock_.now();
    const std::string header = HeldFileHeader(message);
    const std::uint64_t size = header.size() + message.message.size();
    // Exactly full is still allowed: with a limit of 1 MiB and 1000000 bytes in use, a file of
    // 48576 bytes fits (1048576 in all) and one of 48577 is refused. The header counts as well as
    // the message.
    if (usage_bytes_ + size > limits_.storage_size_mib * kBytesPerMiB) {
        ORX_TRACE(tracer_.get(), orx::kTraceWarning)
            << name.c_str() << ": storage size limit reached (" << limits_.storage_size_mib
            << " MB) when trying to save file of size " << Decimal(size).c_str() << " B";
        return false;
    }
    // The entry is made and indexed before the file is written, so that nothing can fail
    // after the write: the file and its entry exist together or not at all.
    const std::int64_t ttl_ticks =
        static_cast<std::int64_t>(limits_.message_ttl_minutes) * 60 * kTicksPerSecond;
    EntryList made;
    // A TTL of 15 minutes gives 15 * 60 * 10000000 = 9000000000 ticks, too many for 32 bits, so
    // the arithmetic runs in 64.
    made.push_back(Entry{scan_id, callback, now + ttl_ticks, size});
    const auto indexed = index_.emplace(scan_id, made.begin());
    if (!indexed.second)
        throw orx::CheckFailedException(kStoreSource, __LINE__)
            << "Async scan #" << scan_id << " is held already";
    const std::string path = HeldFilePath(folder_, scan_id);
    try {
        WriteHeldFile(path, header, message.message);
    } catch (...) {
        index_.erase(indexed.first);
        throw;
    }
    // Splicing moves the list node itself without allocating, so it cannot fail and the iterator
    // already in the index stays valid.
    entries_.splice(entries_.end(), made);
    usage_bytes_ += size;
    ORX_TRACE(tracer_.get(), orx::kTraceInfo)
        << name.c_str() << ": stored file: '" << path.c_str() << "' of size "
        << Decimal(size).c_str() << " B; storage usage is now "
        << Decimal(usage_bytes_ / 1024).c_str() << " KB";
    return true;
}

// Lets the store's thread recheck the scan: until `announced` is set, NextDue skips the entry, so
// a rechecked result cannot overtake the first callback. An id no longer held is ignored. After
// Close the entry is concluded right here, on the caller's thread.
void ReputationFilteringStorage::FirstCallbackDone(std::uint32_t scan_id) noexcept
{
    try {
        Lock lock(mutex_);
        const auto found = index_.find(scan_id);
        if (found == index_.end())
            return;
        const EntryList::iterator entry = found->second;
        entry->announced = true;
        // Close passed over it while its first callback ran.
        if (closed_ && !entry->busy)
            ConcludeCancelled(lock, entry);
    } catch (...) {
        // The entry stays for Shutdown, which concludes what is left.
        const std::string prefix = "Error in " + ReputationFilteringName.Get() + " thread: ";
        orx::TraceCurrentException(tracer_.get(), orx::kTraceError, prefix.c_str());
    }
}

void ReputationFilteringStorage::ThreadProc()
{
    on_rescan_thread = true;
    const std::string prefix = "Error in " + ReputationFilteringName.Get() + " thread: ";
    // A failure ends a pass, never the thread: held scans would then wait for ever.
    for (;;) {
        try {
            {
                // A timeout with the store still open leads to a pass. The inner block gives the
                // mutex back first, because ProcessDueEntries locks it itself.
                Lock lock(mutex_);
                if (stop_event_.wait_for(lock, clock_.poll_interval, [this] { return closed_; }))
                    return;
            }
            ProcessDueEntries();
        } catch (...) {
            orx::TraceCurrentException(tracer_.get(), orx::kTraceError, prefix.c_str());
        }
    }
}

ReputationFilteringStorage::EntryList::iterator ReputationFilteringStorage::NextDue(
    std::int64_t now)
{
    // Every entry has the same TTL, so the list is in deadline order; an entry whose first
    // callback is still running is passed over until a later pass.
    for (auto entry = entries_.begin(); entry != entries_.end() && entry->deadline <= now; ++entry)
        if (entry->announced && !entry->busy)
            return entry;
    return entries_.end();
}

ReputationFilteringStorage::EntryList::iterator ReputationFilteringStorage::NextIdle(
    bool announced_only)
{
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
        if (!entry->busy && (entry->announced || !announced_only))
            return entry;
    return entries_.end();
}

bool ReputationFilteringStorage::AnyBusy() const
{
    for (const Entry& entry : entries_)
        if (entry.busy)
            return true;
    return false;
}

// Called with the lock held and returns with it held, but releases it in between, so callers must
// look up their next entry afresh. `entry` is erased by the end.
template <class Fill>
void ReputationFilteringStorage::Conclude(Lock& lock, EntryList::iterator entry, Fill&& fill)
{
    // The mark keeps other threads from concluding or erasing the entry while the mutex is free,
    // so the iterator stays good. The copy is used meanwhile because FirstCallbackDone may write
    // to the entry.
    entry->busy = true;
    const Entry held = *entry;
    // The scan can be long and the callback may call back into the store, which would block on a
    // mutex still held here.
    lock.unlock();
    const std::string& name = ReputationFilteringName.Get();
    try {
        CheckResult result(CheckResult::Kind::kAsync);
        fill(result, held);
        trace_check_result(held.scan_id, tracer_.get(), result.TraceView());
        held.callback.Invoke(tracer_.get(), name, held.scan_id, result);
    } catch (...) {
        // The result itself could not be made or listed: the entry goes all the same.
        const std::string prefix = name + ": error delivering the result of Async scan #" +
                                   std::to_string(held.scan_id) + ": ";
        orx::TraceCurrentException(tracer_.get(), orx::kTraceError, prefix.c_str());
    }
    lock.lock();
    RemoveFile(held);
    DeleteEntry(entry);
}

void ReputationFilteringStorage::ProcessDueEntries()
{
    // One time serves the whole pass: an entry that falls due during it waits for the next. The
    // search restarts from the front each round, since the list may have changed while Conclude
    // had the lock released.
    const std::int64_t now = clock_.now();
    Lock lock(mutex_);
    for (auto entry = NextDue(now); entry != entries_.end() && !closed_; entry = NextDue(now))
        Conclude(lock, entry, [this](CheckResult& result, const Entry& held) {
            Recheck(result, held);
        });
}

// Runs without the lock. A failure to load or scan becomes an error result rather than an
// exception, so that Conclude still calls the callback and the host program learns of it.
void ReputationFilteringStorage::Recheck(CheckResult& result, const Entry& entry)
{
    const std::string& name = ReputationFilteringName.Get();
    try {
        MessageEnvelope message;
        LoadHeldFile(HeldFilePath(folder_, entry.scan_id), message);
        ORX_TRACE(tracer_.get(), orx::kTraceInfo)
            << name.c_str() << ": rescanning message for Async scan #" << entry.scan_id
            << ", md5=" << message.md5.c_str();
        scanner_.Scan(message, result);
    } catch (...) {
        const std::string prefix = name + ": error rechecking message from Async scan #" +
                                   std::to_string(entry.scan_id) + ": ";
        result.error = result_to_zaf_error(
            orx::TraceCurrentException(tracer_.get(), orx::kTraceError, prefix.c_str()));
        result.status = ERROR;
    }
}

// The caller holds the lock, which guards the byte count. When removal fails the bytes stay
// counted, as the file may still take up the space.
void ReputationFilteringStorage::RemoveFile(const Entry& entry)
{
    const std::string& name = ReputationFilteringName.Get();
    const std::string path = HeldFilePath(folder_, entry.scan_id);
    const orx::result_t removed = orx::filesystem::RemoveFile(qd_sdk::FromUtf8StdString(path));
    if (orx::Failed(removed)) {
        ORX_TRACE(tracer_.get(), orx::kTraceError)
            << name.c_str() << ": error removing quarantined file '" << path.c_str()
            << "': " << CodeText(removed).c_str();
        return;
    }
    usage_bytes_ -= entry.file_size;
    ORX_TRACE(tracer_.get(), orx::kTraceDebug)
        << name.c_str() << ": file '" << path.c_str() << "' of size "
        << Decimal(entry.file_size).c_str() << " B is removed from storage; storage usage is now "
        << Decimal(usage_bytes_ / 1024).c_str() << " KB";
}

void ReputationFilteringStorage::DeleteEntry(EntryList::iterator entry)
{
    // The scan id is released last of all: from then on no call finds the scan.
    const std::uint32_t scan_id = entry->scan_id;
    index_.erase(scan_id);
    entries_.erase(entry);
    delete AsyncScanTable.Remove(scan_id);
    // Waiters watch for different things, one scan gone, all gone or none busy, so each of them
    // has to check again.
    entry_removed_.notify_all();
}

void ReputationFilteringStorage::RefuseWaitOnRescanThread(const char* what) const
{
    if (on_rescan_thread)
        throw orx::ResultCodeException(kStoreSource, __LINE__, orx::eNotSupported)
            << "a callback of the reputation-filtering store cannot " << what
            << ": only its own thread rechecks them";
}

template <class Done>
void ReputationFilteringStorage::WaitUntil(Lock& lock, Done&& done)
{
    // The mutex is free during the sleep and held while `done` is evaluated. The conditions passed
    // in include `closed_`, so a wait can end with the scan still held.
    entry_removed_.wait(lock, done);
}

void ReputationFilteringStorage::Wait(std::uint32_t scan_id)
{
    Lock lock(mutex_);
    if (index_.count(scan_id) == 0)
        return;
    RefuseWaitOnRescanThread("wait for a held scan");
    WaitUntil(lock, [&] { return closed_ || index_.count(scan_id) == 0; });
}

void ReputationFilteringStorage::WaitAll()
{
    Lock lock(mutex_);
    if (index_.empty())
        return;
    RefuseWaitOnRescanThread("wait for the held scans");
    WaitUntil(lock, [&] { return closed_ || index_.empty(); });
}

void ReputationFilteringStorage::Cancel(std::uint32_t scan_id)
{
    Lock lock(mutex_);
    const auto found = index_.find(scan_id);
    if (found == index_.end())
        return;
    const EntryList::iterator entry = found->second;
    // A busy entry belongs to the Conclude that is running and cannot be erased here, so its
    // result still goes out. An idle one goes at once, without a further callback.
    if (entry->busy) {
        RefuseWaitOnRescanThread("cancel the scan being rechecked");
        WaitUntil(lock, [&] { return closed_ || index_.count(scan_id) == 0; });
        return;
    }
    RemoveFile(*entry);
    DeleteEntry(entry);
}

void ReputationFilteringStorage::CancelAll(bool remove_files)
{
    Lock lock(mutex_);
    // On the store's thread the scan being rechecked is the caller's own: refused before
    // anything is cancelled.
    if (!index_.empty())
        RefuseWaitOnRescanThread("cancel all held scans, its own among them");
    // The successor is taken first, because DeleteEntry erases the node. With `remove_files` false
    // the files stay on disk and their bytes stay counted.
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        const auto next = std::next(entry);
        if (!entry->busy) {
            if (remove_files)
                RemoveFile(*entry);
            DeleteEntry(entry);
        }
        entry = next;
    }
    // Only the checks that run now are waited for: scans still running may hold new messages.
    WaitUntil(lock, [&] { return closed_ || !AnyBusy(); });
}

void ReputationFilteringStorage::ConcludeCancelled(Lock& lock, EntryList::iterator entry)
{
    Conclude(lock, entry, [this](CheckResult& result, const Entry& held) {
        ORX_TRACE(tracer_.get(), orx::kTraceWarning)
            << ReputationFilteringName.Get().c_str() << ": engine is shutting down, Async scan #"
            << held.scan_id << " is not rechecked";
        result.status = ERROR;
        result.error = ZAF_E_CANCELED;
    });
}

void ReputationFilteringStorage::Close()
{
    {
        // Set under the mutex so that a thread between testing its condition and going to sleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
    }
    stop_event_.notify_all();
    entry_removed_.notify_all();
    // Joined without the lock, which the thread needs to finish its current entry. The test lets
    // Close run twice, as when the destructor follows an explicit shutdown.
    if (thread_.joinable())
        thread_.join();
    Lock lock(mutex_);
    for (auto entry = NextIdle(true); entry != entries_.end(); entry = NextIdle(true))
        ConcludeCancelled(lock, entry);
}

void ReputationFilteringStorage::Shutdown()
{
    Close();
    Lock lock(mutex_);
    // Each round looks again, as the lock is free during every conclusion and wait. Entries whose
    // first callback has not ended are taken too; a busy one is waited for until DeleteEntry
    // notifies.
    while (!entries_.empty()) {
        const auto entry = NextIdle(false);
        if (entry == entries_.end())
            // Another thread concludes the rest.
            entry_removed_.wait(lock);
        else
            ConcludeCancelled(lock, entry);
    }
}

bool ReputationFilteringStorage::closed() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return closed_;
}

std::uint64_t ReputationFilteringStorage::usage_bytes() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return usage_bytes_;
}

}  // namespace zafsdk
