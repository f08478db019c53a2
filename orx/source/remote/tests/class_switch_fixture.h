// What the class-switch tests share: a locator with a counting allocator and a tracer, and the
// check that every factory and object they made has gone with its references.
#pragma once

#include <gtest/gtest.h>

#include "orx/module_object_count.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace remote_test {

class ClassSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
    }

    void TearDown() override
    {
        EXPECT_EQ(orx::ModuleObjectCount.load(), 0);
        EXPECT_EQ(allocator.live_blocks(), 0u);
        EXPECT_EQ(allocator.refs(), 0u);
        EXPECT_EQ(tracer.refs(), 0u);
        EXPECT_EQ(locator.refs(), 0u);
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
};

}  // namespace remote_test
