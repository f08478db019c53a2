// The SDK's reader/writer lock, which guards the handle tables of the C interface: lookups take
// it shared, insertions and removals exclusive. It prefers writers, so that a table change is
// not starved by a stream of lookups, and it is not recursive. Every failing system call
// becomes CheckResultFailedException with source "rwlock" and a fixed line.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "orx/result_codes.h"

namespace qd_sdk {

namespace throw_site {

constexpr const char* kRWLock = "rwlock";
constexpr std::int32_t kRWLockCreateLine = 90;
constexpr std::int32_t kRWLockSharedLine = 101;
constexpr std::int32_t kRWLockExclusiveLine = 106;
constexpr std::int32_t kRWLockUnlockLine = 111;

}  // namespace throw_site

class RWLock {
public:
    // Never throws: the tables' locks are built while the library loads, where nothing could
    // catch. A lock that could not be created makes every acquisition throw with the create
    // line and the creation's code, so the first exported call that needs it reports it.
    RWLock() noexcept;
    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;
    // Destroys the system lock when it exists (one retry); failures are ignored.
    ~RWLock();

    // Releases either mode. EBUSY and ETIMEDOUT count as success; any other failure throws.
    void Unlock();
    // 0, or the code of the failure with the lock left as it was; 1 (nothing done) when there
    // is no system lock. Afterwards the lock refuses acquisitions.
    orx::result_t Destroy() noexcept;

    pthread_rwlock_t* native_handle() noexcept { return &lock_; }

private:
    friend class ReadLock;
    friend class WriteLock;

    void LockShared();
    void LockExclusive();
    // Throws when there is no system lock to take.
    void CheckUsable() const;

    pthread_rwlock_t lock_;
    bool initialised_;
    // Why an acquisition is refused while not initialised: the creation's code, or
    // eNotInitialized after Destroy.
    orx::result_t unusable_result_;
};

// Scoped guards: the constructor acquires (a failure throws and nothing is held), the
// destructor releases. A failed release throws from the destructor, except while another
// exception unwinds the guarded region: a second exception would end the process.
class ReadLock {
public:
    explicit ReadLock(RWLock& lock);
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ~ReadLock() noexcept(false);

private:
    RWLock* lock_;
    int exceptions_at_entry_;
};

class WriteLock {
public:
    explicit WriteLock(RWLock& lock);
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() noexcept(false);

private:
    RWLock* lock_;
    int exceptions_at_entry_;
};

}  // namespace qd_sdk
