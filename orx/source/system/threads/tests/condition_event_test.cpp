/*
 * Checks the event's two reset modes through its public calls: an auto-reset event gives one
 * successful wait per Set, while a manual-reset one goes on satisfying waits until Reset.
 * MakeEvent builds the heap events through the Create factory; the last test constructs one in
 * place and calls Init instead. The single-threaded tests probe the state with WaitFor(0), which
 * reports a timeout rather than blocking. Two tests put real threads into Wait and join them
 * before they read the results.
 */
#include "condition_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "orx_test/gate.h"

namespace orx {
namespace {

std::unique_ptr<ConditionEvent> MakeEvent(ConditionEvent::ResetMode mode)
{
    std::unique_ptr<ConditionEvent> event;
    EXPECT_EQ(ConditionEvent::Create(mode, &event), sOk);
    return event;
}

TEST(ConditionEventTest, AutoResetEventIsClearedByEachSuccessfulWait)
{
    auto event = MakeEvent(ConditionEvent::ResetMode::kAuto);
    ASSERT_EQ(event->Set(), sOk);
    EXPECT_EQ(event->Wait(), sOk);
    EXPECT_EQ(event->WaitFor(0), eOperationTimeout);
    ASSERT_EQ(event->Set(), sOk);
    EXPECT_EQ(event->WaitFor(0), sOk);
    EXPECT_EQ(event->WaitFor(0), eOperationTimeout);
}

TEST(ConditionEventTest, ManualResetEventStaysSetUntilReset)
{
    auto event = MakeEvent(ConditionEvent::ResetMode::kManual);
    ASSERT_EQ(event->Set(), sOk);
    EXPECT_EQ(event->Wait(), sOk);
    EXPECT_EQ(event->Wait(), sOk);
    EXPECT_EQ(event->WaitFor(0), sOk);
    event->Reset();
    EXPECT_EQ(event->WaitFor(0), eOperationTimeout);
}

TEST(ConditionEventTest, TimedWaitOnAnUnsetEventTimesOut)
{
    auto event = MakeEvent(ConditionEvent::ResetMode::kAuto);
    EXPECT_EQ(event->WaitFor(0), eOperationTimeout);
    EXPECT_EQ(event->WaitFor(1), eOperationTimeout);
    // More than a second of offset carries into the seconds of the deadline.
    event->Set();
    EXPECT_EQ(event->WaitFor(1999), sOk);
}

TEST(ConditionEventTest, ResetClearsAPendingSignal)
{
    auto event = MakeEvent(ConditionEvent::ResetMode::kAuto);
    event->Set();
    event->Reset();
    EXPECT_EQ(event->WaitFor(0), eOperationTimeout);
}

TEST(ConditionEventTest, SetReleasesEveryWaiterOfAManualEvent)
{
    auto event = MakeEvent(ConditionEvent::ResetMode::kManual);
    std::vector<std::thread> waiters;
    std::vector<result_t> results(4, eUnexpected);
    // The vector has its final size before the first thread starts, so the element that each
    // lambda captures by reference stays where it is.
    for (auto& result : results)
        waiters.emplace_back([&event, &result] { result = event->Wait(); });
    // Some threads may not have reached Wait yet; the manual event stays set, so late ones return
    // too.
    event->Set();
    for (auto& waiter : waiters)
        waiter.join();
    for (result_t result : results)
        EXPECT_EQ(result, sOk);
}

TEST(ConditionEventTest, SetWakesAThreadThatWaitsAlready)
{
    auto event = MakeEvent(ConditionEvent::ResetMode::kAuto);
    orx_test::Gate waiting;
    result_t result = eUnexpected;
    std::thread waiter([&] {
        waiting.Open();
        result = event->Wait();
    });
    // The gate opens just before the wait, so Set may still come first; the signal then stays
    // pending and the waiter takes it.
    ASSERT_TRUE(waiting.Wait());
    event->Set();
    waiter.join();
    EXPECT_EQ(result, sOk);
}

TEST(ConditionEventTest, EmbeddedEventNeedsInitOnce)
{
    ConditionEvent event(ConditionEvent::ResetMode::kManual);
    ASSERT_EQ(event.Init(), sOk);
    EXPECT_EQ(event.Init(), sOk);
    event.Set();
    EXPECT_EQ(event.WaitFor(0), sOk);
}

}  // namespace
}  // namespace orx
