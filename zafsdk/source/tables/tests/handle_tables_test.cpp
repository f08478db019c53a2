#include "zafsdk/source/tables/handle_tables.h"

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
    for (const std::uint32_t last_id : {MessageTable.last_id(), CheckResultTable.last_id(),
                                        EventTable.last_id(), AsyncScanTable.last_id()})
        EXPECT_EQ(last_id, 0u);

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
    EXPECT_EQ(MessageTable.Insert(message), 1u);
    EXPECT_EQ(CheckResultTable.Insert(result), 1u);
    EXPECT_EQ(EventTable.Insert(event), 1u);
    EXPECT_EQ(AsyncScanTable.Insert(scan), 1u);

    // One table of each kind in the whole program: another unit finds what this one added.
    EXPECT_EQ(zafsdk_test::LookUpMessageInOtherUnit(1), message);
    const std::vector<const void*> here = {
        &EngineTable, &MessageTable, &CheckResultTable, &EventTable, &AsyncScanTable};
    EXPECT_EQ(zafsdk_test::TablesSeenByOtherUnit(), here);

    EngineTable.table.Release(1);
    MessageTable.Remove(1);
    CheckResultTable.Remove(1);
    EventTable.Remove(1);
    AsyncScanTable.Remove(1);
}

}  // namespace
