// Expectations that many component tests share.
#pragma once

#include <gtest/gtest.h>

#include "orx_test/counting_allocator.h"

namespace orx_test {

// Expects `action` to throw E with exactly the text `what`.
template <class E, class Action>
void ExpectThrowWithText(Action action, const char* what)
{
    try {
        action();
        ADD_FAILURE() << "expected an exception with text " << what;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), what);
    }
}

// Every block went back to the allocator that gave it, growth never reallocated, and every
// reference on the allocator was released.
inline void ExpectCleanAllocator(const CountingAllocator& allocator)
{
    EXPECT_EQ(allocator.live_blocks(), 0u);
    EXPECT_EQ(allocator.foreign_frees(), 0);
    EXPECT_EQ(allocator.reallocs(), 0);
    EXPECT_EQ(allocator.refs(), 0u);
}

}  // namespace orx_test
