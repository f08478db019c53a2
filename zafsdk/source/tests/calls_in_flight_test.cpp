// Calls in flight: a waiter returns only once every pass has gone, also while passes come and go
// on many threads, and may destroy the count at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "zafsdk/source/calls_in_flight.h"

namespace {

using zafsdk::CallsInFlight;

TEST(CallsInFlightTest, WaitEndsWhenTheLastPassGoes)
{
    CallsInFlight calls;
    EXPECT_TRUE(calls.WaitForNoneFor(std::chrono::milliseconds(0)));
    CallsInFlight::Pass first = calls.Enter();
    CallsInFlight::Pass second = calls.Enter();
    EXPECT_FALSE(calls.WaitForNoneFor(std::chrono::milliseconds(10)));
    first = CallsInFlight::Pass();
    EXPECT_FALSE(calls.WaitForNoneFor(std::chrono::milliseconds(10)));
    // A moved pass still counts once.
    CallsInFlight::Pass moved = std::move(second);
    EXPECT_FALSE(calls.WaitForNoneFor(std::chrono::milliseconds(10)));
    std::thread leaver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        moved = CallsInFlight::Pass();
    });
    calls.WaitForNone();
    leaver.join();
    EXPECT_TRUE(calls.WaitForNoneFor(std::chrono::milliseconds(0)));
}

// Scanning threads enter and leave over and over while a waiter holds one pass of its own: the
// wait cannot end before that pass goes, and the count it waits on is destroyed as soon as it
// ends (a leaver that touched it after its last decrement would be caught by the sanitizers).
TEST(CallsInFlightTest, WaiterMayDestroyTheCountOnceTheLastPassWent)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        auto calls = std::make_unique<CallsInFlight>();
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        std::vector<CallsInFlight::Pass> held(kThreads);
        for (int i = 0; i < kThreads; ++i)
            held[i] = calls->Enter();
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                CallsInFlight::Pass own = std::move(held[i]);
                while (!stop.load()) {
                    CallsInFlight::Pass more = calls->Enter();
                }
            });
        EXPECT_FALSE(calls->WaitForNoneFor(std::chrono::milliseconds(1)));
        stop = true;
        calls->WaitForNone();
        calls.reset();
        for (std::thread& thread : threads)
            thread.join();
    }
}

}  // namespace
