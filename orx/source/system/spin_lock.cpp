/*
 * Spins on one atomic word: Lock swaps in 1 until the value it gets back shows that the word was
 * free, and Unlock swaps 0 back in.
 */
#include "orx/spin_lock.h"

#include <unistd.h>

namespace orx {

void SpinLock::Lock() noexcept
{
    for (std::uint32_t attempt = 0;; ++attempt) {
        // The first kSpinCount attempts follow each other at once; later ones sleep first, so a
        // long wait does not keep a processor busy.
        if (attempt >= kSpinCount)
            ::usleep(kSleepMicroseconds);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (word_.exchange(1, std::memory_order_acquire) != 1)
            return;
    }
}

void SpinLock::Unlock() noexcept
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    word_.exchange(0, std::memory_order_release);
}

}  // namespace orx
