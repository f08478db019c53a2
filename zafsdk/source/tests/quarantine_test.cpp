#include "zafsdk/source/quarantine.h"

#include <gtest/gtest.h>

namespace {

TEST(QuarantineTest, ComponentNameIsReputationFiltering)
{
    EXPECT_EQ(zafsdk::ReputationFilteringName.Get(), "Reputation Filtering");
}

}  // namespace
