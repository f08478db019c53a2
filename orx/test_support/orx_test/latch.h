// A one-shot count-down latch for concurrency tests (C++17 has none): threads wait until the
// count reaches 0. Tests order their threads with latches, never with sleeps or timed checks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orx_test {

class Latch {
public:
    explicit Latch(std::ptrdiff_t count = 1) : count_(count) {}
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    void CountDown()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ > 0 && --count_ == 0)
            reached_zero_.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_zero_.wait(lock, [this] { return count_ == 0; });
    }

    bool IsOpen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ == 0;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable reached_zero_;
    std::ptrdiff_t count_;
};

}  // namespace orx_test
