// Waiting for a pool's task count to reach 0.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orx {

// Waiting until the task count reaches 0. Every drop to 0 opens a new generation, so that every
// caller waiting at that moment returns, however soon the count rises again, and no caller can
// consume or reset another's wake-up.
class AllDoneSignal {
public:
    std::uint64_t generation() const { return generation_.load(); }
    // The count has reached 0.
    void Notify(bool has_waiters);
    // Until `is_zero()` holds or a generation after `since` began.
    template <class IsZero>
    void WaitSince(std::uint64_t since, IsZero is_zero)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return is_zero() || generation_.load() != since; });
    }

private:
    std::atomic<std::uint64_t> generation_{0};
    std::mutex mutex_;
    std::condition_variable ready_;
};

}  // namespace orx
