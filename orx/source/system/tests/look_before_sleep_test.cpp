// The rule by which a waiting thread looks for what it waits for before it sleeps: it looks
// while the waits have lately been shorter than the look, and a look ends when the awaited thing
// comes or the look is over.
#include "orx/look_before_sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using orx::LookBeforeSleep;

// Looking is worth it while the typical wait is under half the look.
TEST(LookBeforeSleepTest, TheTypicalWaitFollowsEachNewOneByAnEighth)
{
    LookBeforeSleep rule(2ms);
    EXPECT_EQ(rule.typical(), 0ns);
    EXPECT_TRUE(rule.WorthLooking());
    rule.Note(10ms);
    EXPECT_EQ(rule.typical(), 1250us);
    EXPECT_FALSE(rule.WorthLooking());
    rule.Note(0ns);
    EXPECT_EQ(rule.typical(), 1093750ns);
    EXPECT_FALSE(rule.WorthLooking());
    rule.Note(0ns);
    EXPECT_EQ(rule.typical(), 957032ns);
    EXPECT_TRUE(rule.WorthLooking());
    // A wait longer than half the look does not end the looking on its own.
    rule.Note(1043us);
    EXPECT_EQ(rule.typical(), 967778ns);
    EXPECT_TRUE(rule.WorthLooking());
}

TEST(LookBeforeSleepTest, AWaitThatEndedBeforeItBeganCountsAsNone)
{
    LookBeforeSleep rule(1ms);
    rule.Note(8ms);
    rule.Note(-80ms);
    EXPECT_EQ(rule.typical(), 875us);
}

TEST(LookBeforeSleepTest, ALookEndsWhenTheAwaitedThingComes)
{
    LookBeforeSleep rule(10s);
    int asked = 0;
    EXPECT_TRUE(rule.Look([&] { return ++asked == 3; }, LookBeforeSleep::Clock::now()));
    EXPECT_EQ(asked, 3);
}

TEST(LookBeforeSleepTest, ALookInVainEndsWhenTheLookIsOver)
{
    LookBeforeSleep rule(2ms);
    const LookBeforeSleep::Clock::time_point began = LookBeforeSleep::Clock::now();
    int asked = 0;
    EXPECT_FALSE(rule.Look([&] {
        ++asked;
        return false;
    }, began));
    const LookBeforeSleep::Clock::duration looked = LookBeforeSleep::Clock::now() - began;
    EXPECT_GE(looked, 2ms);
    EXPECT_GT(asked, 1);
    // Only a fault, not a loaded machine, takes that long.
    EXPECT_LT(looked, 30s);
}

TEST(LookBeforeSleepTest, NoLookWhileTheWaitsAreLong)
{
    LookBeforeSleep rule(2ms);
    rule.Note(8ms);
    EXPECT_EQ(rule.typical(), 1ms);
    int asked = 0;
    EXPECT_FALSE(rule.Look([&] {
        ++asked;
        return true;
    }, LookBeforeSleep::Clock::now()));
    EXPECT_EQ(asked, 0);
}

}  // namespace
