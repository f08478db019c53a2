// Whether a thread that waits for something another thread will do looks for it on its
// processor for a short while before it sleeps. Looking spares the sleep and, above all, the
// other thread's wake-up of the sleeper, which on a virtual machine whose idle processors halt
// costs the waker several microseconds; it pays only when what is waited for comes within the
// look. So a thread looks only while its waits have lately taken less than half the look, which
// most of them then end within: the rule keeps a running mean of how long they took (until the
// awaited thing came, not until the sleeper ran again; a wait longer than the look counts as the
// look, so that one long wait does not stop the looking for long), which follows each new one by
// an eighth of the way, from 0. The look is
// about what a sleep and its wake-up cost, so that a look in vain costs little more than sleeping
// at once would have.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orx {

class LookBeforeSleep {
public:
    using Clock = std::chrono::steady_clock;

    explicit constexpr LookBeforeSleep(std::chrono::nanoseconds look) noexcept : look_(look) {}
    LookBeforeSleep(const LookBeforeSleep&) = delete;
    LookBeforeSleep& operator=(const LookBeforeSleep&) = delete;

    std::chrono::nanoseconds look() const noexcept { return look_; }
    // Whether the waits have lately taken less than half the look.
    bool WorthLooking() const noexcept
    {
        return 2 * typical_.load(std::memory_order_relaxed) < look_.count();
    }
    // One more wait took `waited` (below 0 counts as 0, above the look as the look). Any thread
    // may note; concurrent notes may lose one of them, which a running mean can afford.
    void Note(Clock::duration waited) noexcept;
    std::chrono::nanoseconds typical() const noexcept
    {
        return std::chrono::nanoseconds(typical_.load(std::memory_order_relaxed));
    }

    // While worth looking: asks `arrived` until it answers true or the look since `began` is
    // over, and returns its last answer; otherwise false without asking.
    template <class Arrived>
    bool Look(Arrived arrived, Clock::time_point began) const
    {
        if (!WorthLooking())
            return false;
        while (!arrived()) {
            if (Clock::now() - began >= look_)
                return false;
            Pause();
        }
        return true;
    }

private:
    // A short pause between two looks, gentle on a processor's sibling thread.
    static void Pause() noexcept;

    const std::chrono::nanoseconds look_;
    std::atomic<std::int64_t> typical_{0};
};

}  // namespace orx
