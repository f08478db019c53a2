// The rule by which a waiting thread looks for what it waits for before it sleeps: it looks
// while the waits have lately taken less than half the look, and a look ends when the awaited
// thing comes or the look is over.
#include "orx/look_before_sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using orx::LookBeforeSleep;

TEST(LookBeforeSleepTest, TheTypicalWaitFollowsEachNewOneByAnEighth)
{
    LookBeforeSleep rule(2ms);
    EXPECT_EQ(rule.typical(), 0ns);
    rule.Note(1ms);
    EXPECT_EQ(rule.typical(), 125us);
    rule.Note(1ms);
    EXPECT_EQ(rule.typical(), 234375ns);
    rule.Note(0ns);
    EXPECT_EQ(rule.typical(), 205079ns);
}

TEST(LookBeforeSleepTest, AWaitLongerThanTheLookCountsAsTheLookAndOneBeforeItsStartAsNone)
{
    LookBeforeSleep rule(2ms);
    rule.Note(1s);
    EXPECT_EQ(rule.typical(), 250us);
    rule.Note(-80ms);
    EXPECT_EQ(rule.typical(), 218750ns);
}

// Looking is worth it while the typical wait is under half the look: six long waits in a row
// end it, one short wait after them brings it back.
TEST(LookBeforeSleepTest, LongWaitsInARowEndTheLookingAndShortOnesBringItBack)
{
    LookBeforeSleep rule(2ms);
    EXPECT_TRUE(rule.WorthLooking());
    for (int wait = 0; wait < 5; ++wait)
        rule.Note(1s);
    EXPECT_EQ(rule.typical(), 974181ns);
    EXPECT_TRUE(rule.WorthLooking());
    rule.Note(1s);
    EXPECT_EQ(rule.typical(), 1102408ns);
    EXPECT_FALSE(rule.WorthLooking());
    rule.Note(0ns);
    EXPECT_EQ(rule.typical(), 964607ns);
    EXPECT_TRUE(rule.WorthLooking());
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
    for (int wait = 0; wait < 8; ++wait)
        rule.Note(1s);
    ASSERT_FALSE(rule.WorthLooking());
    int asked = 0;
    EXPECT_FALSE(rule.Look([&] {
        ++asked;
        return true;
    }, LookBeforeSleep::Clock::now()));
    EXPECT_EQ(asked, 0);
}

}  // namespace
