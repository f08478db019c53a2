/*
 * Keeps a running average of wait times, each clamped to 0..`look_`, and offers a short busy
 * pause.
 */
#include "orx/look_before_sleep.h"

namespace orx {

void LookBeforeSleep::Note(Clock::duration waited) noexcept
{
    std::int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
    if (nanoseconds < 0)
        nanoseconds = 0;
    else if (nanoseconds > look_.count())
        nanoseconds = look_.count();
    const std::int64_t typical = typical_.load(std::memory_order_relaxed);
    // Moves the average an eighth of the way: from 800, a wait of 1600 gives 900. Truncation makes
    // differences under 8 change nothing.
    typical_.store(typical + (nanoseconds - typical) / 8, std::memory_order_relaxed);
}

void LookBeforeSleep::Pause() noexcept
{
    for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }
}

}  // namespace orx
