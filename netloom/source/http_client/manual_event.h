// A manual-reset event: once set it stays set, and every waiter returns, until it is reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace netloom {

// After construction the flag is touched only under mutex_, and both waits test it as their
// predicate. A Set() made before the wait is therefore not missed, and a spurious wakeup does not
// end it.
class ManualEvent {
public:
    explicit ManualEvent(bool signalled = false) : signalled_(signalled) {}
    ManualEvent(const ManualEvent&) = delete;
    ManualEvent& operator=(const ManualEvent&) = delete;

    void Set()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
        condition_.notify_all();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A waiter that has not yet rechecked the flag after a Set() goes back to sleep.
        signalled_ = false;
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return signalled_;
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return signalled_; });
    }
    // False when `milliseconds` passed first.
    bool WaitFor(std::uint32_t milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // With 0 milliseconds this just reports the flag's current state.
        return condition_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [this] { return signalled_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_;
};

}  // namespace netloom
