/*
 * Checks which ids the table hands out and how it answers for ids it does not hold. Insert counts
 * on from last_id and passes over zero and ids in use. Lookup and Remove answer null for an
 * unknown id, while Find and Take throw XInvalidHandle. The table keeps addresses only, so the
 * objects on the stack live and die independently of it.
 */
#include "zafsdk/source/api/handle_table.h"

#include <gtest/gtest.h>

namespace {

// Reports its own destruction through the flag it was given; with the default null nobody is told.
struct Item {
    bool* destroyed = nullptr;
    ~Item()
    {
        if (destroyed)
            *destroyed = true;
    }
};

using Table = zafsdk::HandleTable<Item>;

TEST(HandleTableTest, HandsOutIdsFromOneUpwards)
{
    Table table;
    Item a, b, c;
    EXPECT_EQ(table.Insert(&a), 1u);
    EXPECT_EQ(table.Insert(&b), 2u);
    EXPECT_EQ(table.Insert(&c), 3u);
    EXPECT_EQ(table.last_id, 3u);
    EXPECT_EQ(table.Lookup(2), &b);
}

TEST(HandleTableTest, RemovedIdsAreNotHandedOutAgainBeforeTheCounterWraps)
{
    Table table;
    Item a, b;
    table.Insert(&a);
    EXPECT_EQ(table.Remove(1), &a);
    EXPECT_EQ(table.Insert(&b), 2u);
}

TEST(HandleTableTest, AfterTheLargestIdTheNextIsOneNeverZero)
{
    Table table;
    table.last_id = 0xFFFFFFFEu;
    Item a, b;
    EXPECT_EQ(table.Insert(&a), 0xFFFFFFFFu);
    EXPECT_EQ(table.Insert(&b), 1u);
    EXPECT_EQ(table.Lookup(0), nullptr);
}

TEST(HandleTableTest, IdsStillInUseAreSkippedAfterTheWrap)
{
    Table table;
    Item old1, old2, old4, fresh1, fresh2;
    table.entries = {{1, &old1}, {2, &old2}, {4, &old4}};
    table.last_id = 0xFFFFFFFFu;
    // The counter wraps past 0 to 1; 1 and 2 are taken, so 3 is given. Next, 4 is taken, which
    // leads to 5.
    EXPECT_EQ(table.Insert(&fresh1), 3u);
    EXPECT_EQ(table.Insert(&fresh2), 5u);
    EXPECT_EQ(table.last_id, 5u);
    EXPECT_EQ(table.Lookup(1), &old1);
}

TEST(HandleTableTest, LookupAndRemoveOfUnknownIdsGiveNull)
{
    Table table;
    Item a;
    table.Insert(&a);
    EXPECT_EQ(table.Lookup(7), nullptr);
    EXPECT_EQ(table.Remove(7), nullptr);
    EXPECT_EQ(table.entries.size(), 1u);
}

TEST(HandleTableTest, NullEntryLooksUpAsNull)
{
    Table table;
    const auto id = table.Insert(nullptr);
    EXPECT_EQ(table.Lookup(id), nullptr);
    EXPECT_EQ(table.entries.count(id), 1u);
}

TEST(HandleTableTest, DestroyingATableLeavesItsObjectsAlone)
{
    bool destroyed = false;
    Item item{&destroyed};
    {
        Table table;
        table.Insert(&item);
    }
    EXPECT_FALSE(destroyed);
    item.destroyed = nullptr;
}

}  // namespace

namespace {

TEST(HandleTableTest, FindAndTakeOfUnknownOrNullEntriesThrowInvalidHandle)
{
    zafsdk::HandleTable<int> table;
    int object = 0;
    const auto id = table.Insert(&object);
    const auto null_id = table.Insert(nullptr);
    EXPECT_EQ(table.Find(id), &object);
    EXPECT_THROW(table.Find(null_id), zafsdk::XInvalidHandle);
    EXPECT_THROW(table.Find(0), zafsdk::XInvalidHandle);
    EXPECT_THROW(table.Take(99), zafsdk::XInvalidHandle);
    // Take hands back a null entry that exists and throws only for a missing one, whereas Find
    // refuses both.
    EXPECT_EQ(table.Take(null_id), nullptr);
    EXPECT_EQ(table.Take(id), &object);
    EXPECT_THROW(table.Take(id), zafsdk::XInvalidHandle);
    EXPECT_TRUE(table.entries.empty());
}

}  // namespace
