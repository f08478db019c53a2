// The reputation-filtering store, which holds messages for a later second check. An
// asynchronous scan whose message the scanning engine wants checked again later hands it to the
// store: the message goes to a file of its own (held_message_file.h), the scan's first callback
// reports QUARANTINED, and once the message TTL has passed the store's own thread scans the
// message again and calls the same callback a second time with the new result. Then the file
// goes and the scan id is released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "oem/helpers/load_time_constant.h"
#include "orx/iservice_locator.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "zafsdk/source/async_scan.h"
#include "zafsdk/source/common/message_source.h"

namespace zafsdk {

class CheckResult;
class Scanner;

// The store's component name: its trace lines begin with it and ": ", its error lines read
// "Error in ", the name, then " thread: " or " destructor: ".
extern const qd_sdk::LoadTimeConstant<std::string> ReputationFilteringName;

// The two limits of ZAF_ConfigureReputationFiltering, fixed for the life of a store.
struct ReputationFilteringLimits {
    std::uint32_t message_ttl_minutes = 40;
    std::uint32_t storage_size_mib = 100;
};

// Where the store takes the time of day from and how often its thread looks for due messages;
// tests shorten both.
struct RescanClock {
    // 100-ns ticks since 1970, as orx::DateTime counts them.
    std::function<std::int64_t()> now;
    std::chrono::milliseconds poll_interval{10000};
};

// The real-time clock and the 10-second wake-up.
RescanClock SystemRescanClock();

class ReputationFilteringStorage {
public:
    // Makes the folder "quarantine" in `working_dir`, removes the held files that an earlier run
    // left there ("Removed old quarantined file: '<path>'" at level 800 each; other files stay)
    // and starts the re-scan thread. A folder that cannot be made or listed, or an old file
    // that cannot be removed, throws.
    ReputationFilteringStorage(orx::IServiceLocator* locator, Scanner& scanner,
                               const std::string& working_dir, ReputationFilteringLimits limits,
                               RescanClock clock = SystemRescanClock());
    ReputationFilteringStorage(const ReputationFilteringStorage&) = delete;
    ReputationFilteringStorage& operator=(const ReputationFilteringStorage&) = delete;
    // Shutdown; a failure is traced ("Error in Reputation Filtering destructor: ").
    ~ReputationFilteringStorage();

    // Holds the message of scan `scan_id` for its second check, due after the TTL: true when
    // the file is written. False when the storage limit refuses it (traced at level 500) and
    // once the store is closed. A file that cannot be written throws ResultCodeException
    // kHeldFileError. The second check waits until FirstCallbackDone was called for the scan.
    bool Store(std::uint32_t scan_id, const MessageEnvelope& message,
               const AsyncCallback& callback);
    // The scan's first callback has returned: its second may come from now on. Once the store
    // is closed it comes at once, on the calling thread, as Close gives it.
    void FirstCallbackDone(std::uint32_t scan_id) noexcept;

    // Returns once the scan is no longer held (at once when it is not): after its second
    // callback or its cancellation, or once the store is closed.
    void Wait(std::uint32_t scan_id);
    // Returns once nothing is held, or once the store is closed.
    void WaitAll();
    // A held scan that is not being checked again goes without a second callback, with its
    // file; one being checked is waited for, until the store is closed.
    void Cancel(std::uint32_t scan_id);
    // Every held scan that is not being checked again goes without a second callback (its file
    // too when `remove_files`); then the checks running are waited for, until the store is
    // closed. Scans held meanwhile stay.
    void CancelAll(bool remove_files);
    // The first step of the engine's tear-down, before the scans are waited for: refuses new
    // holds, ends every wait and cancel of the store that waits, stops the re-scan thread after
    // the check it runs, then gives every held scan whose first callback has returned its
    // second callback, ERROR with ZAF_E_CANCELED, removes its file and releases its scan id.
    // A scan whose first callback is still running gets the same when that returns. Called by
    // one thread at a time; a second call finds nothing more to do.
    void Close();
    // Close, then the same last callback for every scan still held: once no first callback is
    // running any more, no scan that was reported QUARANTINED is left without a verdict.
    void Shutdown();

    // Whether the calling thread is a store's re-scan thread (its second callbacks run there).
    static bool RunsOnRescanThread();

    // Whether Close has begun.
    bool closed() const;
    // Bytes of the held files this store wrote and has not removed.
    std::uint64_t usage_bytes() const;
    const std::string& folder() const { return folder_; }
    const ReputationFilteringLimits& limits() const { return limits_; }

private:
    struct Entry {
        std::uint32_t scan_id;
        AsyncCallback callback;
        // 100-ns ticks of the store's clock.
        std::int64_t deadline;
        std::uint64_t file_size;
        // The first callback has returned.
        bool announced = false;
        // Being checked again (or given its final callback) without the lock.
        bool busy = false;
    };
    using EntryList = std::list<Entry>;
    using Lock = std::unique_lock<std::mutex>;

    void RemoveOldFiles();
    void ThreadProc();
    void ProcessDueEntries();
    // The first entry that is due and announced and not busy, or end().
    EntryList::iterator NextDue(std::int64_t now);
    // The first entry that is not busy and, with `announced_only`, announced; or end().
    EntryList::iterator NextIdle(bool announced_only);
    bool AnyBusy() const;
    // The second check of one entry into `result`; every failure becomes the result.
    void Recheck(CheckResult& result, const Entry& entry);
    // Ends the entry with `lock` held on entry and exit: marked busy, its result filled by
    // `fill(result, entry)` and handed to its callback without the lock, then its file and the
    // entry itself removed. What fails on the way is traced; the entry goes all the same.
    template <class Fill>
    void Conclude(Lock& lock, EntryList::iterator entry, Fill&& fill);
    // Concludes the entry with ERROR and ZAF_E_CANCELED: the engine is shutting down.
    void ConcludeCancelled(Lock& lock, EntryList::iterator entry);
    // Deletes the entry's file and lowers the usage; a failure is traced, not thrown.
    void RemoveFile(const Entry& entry);
    // Releases the scan id and forgets the entry, then wakes every waiter.
    void DeleteEntry(EntryList::iterator entry);
    // Waits (with `lock` held on entry and exit) until `done()` holds.
    template <class Done>
    void WaitUntil(Lock& lock, Done&& done);
    // Refuses a wait on the re-scan thread that only this thread could end.
    void RefuseWaitOnRescanThread(const char* what) const;

    orx::objptr_t<orx::IServiceLocator> locator_;
    orx::objptr_t<orx::ITracer> tracer_;
    const std::string folder_;
    const ReputationFilteringLimits limits_;
    Scanner& scanner_;
    const RescanClock clock_;

    mutable std::mutex mutex_;
    // In the order stored, which is the order of their deadlines.
    EntryList entries_;
    std::unordered_map<std::uint32_t, EntryList::iterator> index_;
    std::uint64_t usage_bytes_ = 0;
    // Raised whenever an entry leaves.
    std::condition_variable entry_removed_;
    std::condition_variable stop_event_;
    // Set by Close: no new holds, no waits, the thread ends.
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace zafsdk
