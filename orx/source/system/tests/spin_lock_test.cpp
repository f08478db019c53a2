#include "orx/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(SpinLock, KeepsConcurrentUpdatesApart)
{
    orx::SpinLock lock;
    // Written without atomics: only the lock keeps the increments whole.
    std::uint64_t counter = 0;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                orx::SpinLockGuard guard(lock);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, std::uint64_t{kThreads} * kRounds);
}

TEST(SpinLock, AWaiterPastItsSpinsStillGetsTheLockWhenItIsFreed)
{
    orx::SpinLock lock;
    lock.Lock();
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        orx::SpinLockGuard guard(lock);
        taken = true;
    });
    // Long enough for the waiter to use up its spins and sleep between attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken);
    lock.Unlock();
    waiter.join();
    EXPECT_TRUE(taken);
    // Free again after the guard.
    lock.Lock();
    lock.Unlock();
}

}  // namespace
