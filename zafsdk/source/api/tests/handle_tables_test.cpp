#include "zafsdk/source/api/handle_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace zafsdk_test {

// handle_tables_other_unit_test.cpp: the tables as another unit of the program sees them.
std::vector<const void*> TablesSeenByOtherUnit();
zafsdk::MessageSource* LookUpMessageInOtherUnit(std::uint32_t id);

}  // namespace zafsdk_test

namespace {

using namespace zafsdk;

TEST(HandleTablesTest, StartEmptyAndHandOutOneFirst)
{
    EXPECT_TRUE(EngineTable.table.slots.empty());
    EXPECT_EQ(EngineTable.table.free_count, 0u);
    for (const auto* last_id : {&MessageTable.table.last_id, &CheckResultTable.table.last_id,
                                &EventTable.table.last_id, &AsyncScanTable.table.last_id})
        EXPECT_EQ(*last_id, 0u);

    // The tables only keep addresses; these stand in for objects they never touch.
    int anchors[5] = {};
    auto* engine = reinterpret_cast<Engine*>(&anchors[0]);
    auto* message = reinterpret_cast<MessageSource*>(&anchors[1]);
    auto* result = reinterpret_cast<CheckResult*>(&anchors[2]);
    auto* event = reinterpret_cast<SdkEvent*>(&anchors[3]);
    auto* scan = reinterpret_cast<AsyncScanRegistration*>(&anchors[4]);
    {
        qd_sdk::WriteLock guard(EngineTable.lock);
        EXPECT_EQ(EngineTable.table.Insert(engine), 1u);
    }
    {
        qd_sdk::WriteLock guard(MessageTable.lock);
        EXPECT_EQ(MessageTable.table.Insert(message), 1u);
    }
    {
        qd_sdk::WriteLock guard(CheckResultTable.lock);
        EXPECT_EQ(CheckResultTable.table.Insert(result), 1u);
    }
    {
        qd_sdk::WriteLock guard(EventTable.lock);
        EXPECT_EQ(EventTable.table.Insert(event), 1u);
    }
    {
        qd_sdk::WriteLock guard(AsyncScanTable.lock);
        EXPECT_EQ(AsyncScanTable.table.Insert(scan), 1u);
    }

    // One table of each kind in the whole program: another unit finds what this one added.
    EXPECT_EQ(zafsdk_test::LookUpMessageInOtherUnit(1), message);
    const std::vector<const void*> here = {
        &EngineTable, &MessageTable, &CheckResultTable, &EventTable, &AsyncScanTable};
    EXPECT_EQ(zafsdk_test::TablesSeenByOtherUnit(), here);

    EngineTable.table.Release(1);
    MessageTable.table.Remove(1);
    CheckResultTable.table.Remove(1);
    EventTable.table.Remove(1);
    AsyncScanTable.table.Remove(1);
}

}  // namespace
