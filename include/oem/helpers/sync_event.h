// The meeting point of a scan and the checks it runs on the thread pool: a completion event
// that counts outstanding parts, carries one result record from the parts to the waiter,
// completes early when a part reports a non-zero code, and can be waited for until a deadline
// (or looked for, a short while, without sleeping).
#pragma once

#include <atomic>
#include <cstdint>

#include "oem/helpers/event.h"
#include "orx/datetime.h"

namespace qd_sdk {

namespace throw_site {

constexpr const char* kSyncEvent = "sync_event";
constexpr std::int32_t kSyncEventCreateLine = 42;
constexpr std::int32_t kSyncEventCompleteLine = 52;
constexpr std::int32_t kSyncEventWaitLine = 57;
constexpr std::int32_t kSyncEventWaitUntilLine = 67;

}  // namespace throw_site

class SyncEvent {
public:
    // What the parts report. The event gives meaning only to code 0 (no result) and to
    // kTimedOut, which its timed wait returns; the flags are the parts' own.
    struct Result {
        std::int32_t code = 0;
        std::uint8_t flags[2] = {0, 0};
    };
    static constexpr std::int32_t kTimedOut = 3;

    // `count` parts are outstanding. With none (0 or less) the event is complete at once, so a
    // waiter never waits for parts that do not exist. A condition variable that cannot be made
    // throws CheckResultFailedException (line 42).
    explicit SyncEvent(std::int32_t count);
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;
    ~SyncEvent();

    // Reports one part. A non-zero code is stored (replacing an earlier one) and completes the
    // event; code 0 counts down and completes it when the count reaches exactly 0. A failed
    // wake-up throws (line 52) with the change already made.
    void Complete(const Result& result);
    // Returns the stored result at once when there is one, else waits for completion. A failed
    // wait throws (line 57).
    Result Wait();
    // As Wait until `deadline` (real-time clock); then the time-out record (code 3, no flags),
    // which is not stored: a later wait still waits for the parts. A failed wait throws
    // (line 67).
    Result WaitUntil(const orx::DateTime& deadline);
    // Whether the event is complete, without waiting: a waiter may look for completion on its
    // processor a short while before it sleeps (orx::LookBeforeSleep); Wait or WaitUntil then
    // gives the result.
    bool Completed() const { return complete_.load(); }

    // The wait of WaitUntil between `now` and `deadline`, in whole milliseconds; a distance
    // beyond the 32-bit range waits the longest period instead of wrapping to a short one.
    static std::uint32_t WaitMilliseconds(const orx::DateTime& now,
                                          const orx::DateTime& deadline);

private:
    // The result under the guarding mutex.
    Result StoredResult();

    // Guards the flag, the count and the result, and is the condition's mutex.
    RecursiveMutex mutex_;
    pthread_cond_t condition_;
    // Set under the mutex; read without it by Completed and by the waits' first look.
    std::atomic<bool> complete_{false};
    std::int32_t count_;
    Result result_;
};

}  // namespace qd_sdk
