#include "um/tracer.h"

#include <gtest/gtest.h>

namespace {

TEST(UmTracerTest, GlobalTracerStartsWithALoggerThatWritesNothing)
{
    ASSERT_NE(um::GlobalTracer.logger(), nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    um::GlobalTracer.logger()->Log("statistics", 0);
    um::GlobalTracer.logger()->Log("load error", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(UmTracerTest, EveryTracerStartsWithTheSameDiscardingLogger)
{
    const um::Tracer tracer;
    EXPECT_EQ(tracer.logger(), um::GlobalTracer.logger());
}

}  // namespace
