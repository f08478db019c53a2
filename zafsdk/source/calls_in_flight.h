// Counts the calls that go on using an object after they let go of the lock under which they
// found it, so that the object's shut-down can wait until none is left.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zafsdk {

class CallsInFlight {
public:
    // One call in flight, from Enter until the pass is destroyed or moved from.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept : calls_(other.calls_) { other.calls_ = nullptr; }
        Pass& operator=(Pass&& other) noexcept
        {
            if (this != &other) {
                Leave();
                calls_ = other.calls_;
                other.calls_ = nullptr;
            }
            return *this;
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { Leave(); }

    private:
        friend class CallsInFlight;
        explicit Pass(CallsInFlight& calls) : calls_(&calls) {}
        void Leave() noexcept
        {
            if (calls_)
                calls_->Leave();
            calls_ = nullptr;
        }

        CallsInFlight* calls_ = nullptr;
    };

    Pass Enter()
    {
        count_.fetch_add(1, std::memory_order_relaxed);
        return Pass(*this);
    }

    // Returns once every pass has gone.
    void WaitForNone()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        none_left_.wait(guard, [this] { return count_.load(std::memory_order_acquire) == 0; });
    }
    // Returns true once every pass has gone, false when one is still there after `limit`.
    bool WaitForNoneFor(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return none_left_.wait_for(
            guard, limit, [this] { return count_.load(std::memory_order_acquire) == 0; });
    }

private:
    // Every scan enters and leaves, on every scanning thread at once: only the last pass takes
    // the lock. The count reaches 0 only under it, so a waiter that sees 0 (under it too) may
    // destroy this object: the last leaver is done with it by then.
    void Leave() noexcept
    {
        std::size_t calls = count_.load(std::memory_order_relaxed);
        while (calls > 1)
            if (count_.compare_exchange_weak(calls, calls - 1, std::memory_order_release,
                                             std::memory_order_relaxed))
                return;
        std::lock_guard<std::mutex> guard(mutex_);
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            none_left_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable none_left_;
    std::atomic<std::size_t> count_{0};
};

}  // namespace zafsdk
