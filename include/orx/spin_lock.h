// A lock over one 32-bit word for the one-time creation of a process-wide object, where no
// mutex exists yet to guard it. Constant-initialised, so a lock in static storage is usable
// before any constructor of its module has run.
#pragma once

#include <atomic>
#include <cstdint>

namespace orx {

class SpinLock {
public:
    // Attempts before the lock starts sleeping between attempts.
    static constexpr std::uint32_t kSpinCount = 4000;
    // The sleep before each attempt after that, in microseconds.
    static constexpr std::uint32_t kSleepMicroseconds = 1000;

    constexpr SpinLock() noexcept = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // A full fence and an exchange of 1 until an exchange finds the word free; waits without
    // limit.
    void Lock() noexcept;
    // A full fence and an exchange of 0.
    void Unlock() noexcept;

private:
    // 0 free, 1 taken.
    std::atomic<std::uint32_t> word_{0};
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) noexcept : lock_(lock) { lock_.Lock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;
    ~SpinLockGuard() { lock_.Unlock(); }

private:
    SpinLock& lock_;
};

}  // namespace orx
