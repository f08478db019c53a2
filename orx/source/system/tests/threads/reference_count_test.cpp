#include "orx/reference_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

namespace {

TEST(ReferenceCount, StepsEveryCountButZero)
{
    struct Case {
        std::uint32_t before;
        std::optional<std::uint32_t> added, released;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt},
        {1, 2, 0},
        {2, 3, 1},
        {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFDu},
    };
    for (const Case& c : cases) {
        std::atomic<std::uint32_t> count{c.before};
        EXPECT_EQ(orx::AddReferenceUnlessZero(count), c.added) << c.before;
        EXPECT_EQ(count.load(), c.added.value_or(0)) << c.before;
        count.store(c.before);
        EXPECT_EQ(orx::ReleaseReferenceUnlessZero(count), c.released) << c.before;
        EXPECT_EQ(count.load(), c.released.value_or(0)) << c.before;
    }
}

// One thread drops the last reference while another tries to add one, round after round. The
// adder either gets in first (and then drops its own reference, which becomes the last) or is
// refused; a count that reached zero is never raised again, so every round destroys its object
// exactly once, after the adder is done with it. The object is a plain int: under
// ThreadSanitizer a read by an adder that revived a destroyed count races with the destruction.
TEST(ReferenceCount, AnAddRacingTheLastReleaseNeverRevivesTheObject)
{
    constexpr int kRounds = 5000;
    std::atomic<std::uint32_t> count{0};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> destructions{0};
    int object = 0;
    auto release = [&] {
        const std::optional<std::uint32_t> left = orx::ReleaseReferenceUnlessZero(count);
        ASSERT_TRUE(left.has_value());
        if (*left == 0) {
            object = -1;
            ++destructions;
        }
    };
    std::thread adder([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (started.load() < round)
                std::this_thread::yield();
            if (orx::AddReferenceUnlessZero(count)) {
                EXPECT_EQ(object, round);
                release();
            }
            finished.store(round);
        }
    });
    for (int round = 1; round <= kRounds; ++round) {
        object = round;
        count.store(1);
        started.store(round);
        release();
        while (finished.load() < round)
            std::this_thread::yield();
        ASSERT_EQ(count.load(), 0u) << round;
        ASSERT_EQ(destructions.load(), round) << round;
        EXPECT_EQ(object, -1) << round;
    }
    adder.join();
}

}  // namespace
