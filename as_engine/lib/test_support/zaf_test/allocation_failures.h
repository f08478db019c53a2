// Running one piece of work with every allocation failing in turn: the first, then the second,
// and so on until the work runs through. Each failure must come out as ZAF_ERROR_NO_MEMORY and
// leave no block behind.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "ZUtils/zaf_error.h"
#include "zaf_test/test_allocator.h"

namespace zaf_test {

// `attempt()` builds what it works on itself, so that a failed attempt leaves nothing alive.
// Returns the number of attempts that failed (the allocations the work makes); the allocator
// fails nothing afterwards.
template <class Attempt>
std::size_t ExpectCleanAllocationFailures(TestAllocator& allocator, Attempt attempt, std::size_t limit = 1000)
{
    for (std::size_t successes = 0;; ++successes) {
        if (successes == limit) {
            ADD_FAILURE() << "the work never ran through";
            return successes;
        }
        const std::size_t live = allocator.live_blocks();
        allocator.FailAfter(successes);
        bool ran_through = false;
        try {
            attempt();
            ran_through = true;
        } catch (const ZAFErrorException& error) {
            EXPECT_EQ(error.code(), ZAF_ERROR_NO_MEMORY) << "allocation " << successes;
        }
        allocator.FailNone();
        EXPECT_EQ(allocator.live_blocks(), live) << "allocation " << successes;
        if (ran_through)
            return successes;
    }
}

}  // namespace zaf_test
