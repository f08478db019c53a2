/*
 * Tests the event against real time and a second thread: timeouts, several sets taken by one wait,
 * and a wait without limit ended from outside.
 */
#include "orx/detail/pipe_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using orx::timer_detail::PipeEvent;

class PipeEventTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(event_.Create(), orx::sOk); }
    PipeEvent event_;
};

TEST_F(PipeEventTest, WaitWithoutSetTimesOut)
{
    EXPECT_EQ(event_.Wait(0u), orx::sFalse);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(event_.Wait(30u), orx::sFalse);
    // Holds because Wait rounds its remaining time up to whole milliseconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
}

TEST_F(PipeEventTest, OneWaitConsumesAnyNumberOfSets)
{
    EXPECT_EQ(event_.Set(), orx::sOk);
    // Finds the event already signalled and adds no second byte, so the next wait leaves nothing
    // behind.
    EXPECT_EQ(event_.Set(), orx::sOk);
    EXPECT_EQ(event_.Wait(0u), orx::sOk);
    EXPECT_EQ(event_.Wait(0u), orx::sFalse);
    EXPECT_EQ(event_.Set(), orx::sOk);
    EXPECT_EQ(event_.Wait(std::nullopt), orx::sOk);
}

TEST_F(PipeEventTest, SetFromAnotherThreadEndsAnUnlimitedWait)
{
    std::thread setter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event_.Set();
    });
    EXPECT_EQ(event_.Wait(std::nullopt), orx::sOk);
    setter.join();
}

}  // namespace
