#include "oem/helpers/reconfigurator.h"

#include <gtest/gtest.h>

namespace {

TEST(ReconfiguratorTest, PeriodIsFiveSecondsInHundredNanosecondUnits)
{
    EXPECT_EQ(qd_sdk::ReconfiguratorPeriod, 50'000'000);
    EXPECT_EQ(qd_sdk::ReconfiguratorPeriod / 10'000, 5'000);
}

}  // namespace
