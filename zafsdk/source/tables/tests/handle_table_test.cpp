/*
 * Exercises HandleTable as a map from increasing ids to object addresses it doesn't own. The first
 * tests fix the numbering, including the wrap past the largest 32-bit id, where 0 is skipped and
 * ids in use are passed over. The next ones separate the calls that answer null (Lookup, Remove)
 * from those that throw XInvalidHandle (Read, Change, Take). The last runs insertions and removals
 * on several threads to check that ids stay unique.
 */
#include "zafsdk/source/tables/handle_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "orx_test/gate.h"

namespace {

// Reports its own destruction through the flag, which lets a test see whether the table deleted
// it.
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
    EXPECT_EQ(table.last_id(), 3u);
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
    // Moves the counter to just below the top, since reaching it by insertions would take billions
    // of calls.
    table.set_last_id_for_test(0xFFFFFFFEu);
    Item a, b;
    EXPECT_EQ(table.Insert(&a), 0xFFFFFFFFu);
    EXPECT_EQ(table.Insert(&b), 1u);
    EXPECT_EQ(table.Lookup(0), nullptr);
}

TEST(HandleTableTest, IdsStillInUseAreSkippedAfterTheWrap)
{
    Table table;
    Item old1, old2, old3, old4, fresh1, fresh2;
    for (Item* old : {&old1, &old2, &old3, &old4})
        table.Insert(old);
    // Leaves 1, 2 and 4 in use. From the top the counter wraps to 1, passes 1 and 2 and stops at
    // 3; the next insertion passes 4 and gives 5.
    table.Remove(3);
    table.set_last_id_for_test(0xFFFFFFFFu);
    EXPECT_EQ(table.Insert(&fresh1), 3u);
    EXPECT_EQ(table.Insert(&fresh2), 5u);
    EXPECT_EQ(table.last_id(), 5u);
    EXPECT_EQ(table.Lookup(1), &old1);
}

TEST(HandleTableTest, LookupAndRemoveOfUnknownIdsGiveNull)
{
    Table table;
    Item a;
    table.Insert(&a);
    EXPECT_EQ(table.Lookup(7), nullptr);
    EXPECT_EQ(table.Remove(7), nullptr);
    EXPECT_EQ(table.Lookup(1), &a);
}

// Lookup alone can't tell a null entry from an unknown id; Contains can.
TEST(HandleTableTest, NullEntryLooksUpAsNull)
{
    Table table;
    const auto id = table.Insert(nullptr);
    EXPECT_EQ(table.Lookup(id), nullptr);
    EXPECT_TRUE(table.Contains(id));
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
    // The item dies at the end of the test, and clearing the pointer keeps its destructor from
    // setting the flag then.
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
    EXPECT_EQ(table.Read(id, [](int& found) { return &found; }), &object);
    // Read hands its function a reference, so a listed null has to be refused just like an unknown
    // id.
    EXPECT_THROW(table.Read(null_id, [](int&) {}), zafsdk::XInvalidHandle);
    EXPECT_THROW(table.Change(0, [](int&) {}), zafsdk::XInvalidHandle);
    EXPECT_THROW(table.Take(99), zafsdk::XInvalidHandle);
    // Take throws only when the id isn't listed. A listed null is unlisted and returned as null,
    // so callers of Take still have to expect null.
    EXPECT_EQ(table.Take(null_id), nullptr);
    EXPECT_EQ(table.Take(id), &object);
    EXPECT_THROW(table.Take(id), zafsdk::XInvalidHandle);
    EXPECT_FALSE(table.Contains(id));
    EXPECT_FALSE(table.Contains(null_id));
}

}  // namespace

namespace {

// Scans list and unlist their objects on many threads at once: every insertion gets an id of its
// own, in one run of ids from 1, and finds its own object.
TEST(HandleTableThreadsTest, InsertionsOnManyThreadsGetDistinctIdsThatFindTheirObjects)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    zafsdk::HandleTable<int> table;
    // Sized in full before the threads start and never resized, because the table keeps addresses
    // of its elements.
    std::vector<int> objects(kThreads * kEach);
    // Each thread appends only to its own inner vector, so the ids need no lock.
    std::vector<std::vector<std::uint32_t>> ids(kThreads);
    orx_test::Gate start;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Holds the threads back until all are created, so that their insertions overlap
            // instead of running one thread after another.
            start.Wait();
            for (int i = 0; i < kEach; ++i) {
                // Each pair of t and i has its own element; thread 2 at step 5 uses object 605.
                const std::uint32_t id = table.Insert(&objects[t * kEach + i]);
                ids[t].push_back(id);
                // Every other one goes again at once, as a scan's result does.
                if (i % 2) {
                    EXPECT_EQ(table.Remove(id), &objects[t * kEach + i]);
                }
            }
        });
    }
    start.Open();
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::uint32_t> all;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const std::uint32_t id = ids[t][i];
            all.push_back(id);
            // Odd steps were removed by their own thread and must stay gone, while even ones must
            // still lead to their object.
            EXPECT_EQ(table.Lookup(id), i % 2 ? nullptr : &objects[t * kEach + i]);
        }
    }
    std::sort(all.begin(), all.end());
    std::vector<std::uint32_t> expected(all.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint32_t>(i + 1);
    // Sorted, the 1200 ids must be exactly 1 to 1200. A duplicate or a gap would fail here, and so
    // would an id given out again after its removal.
    EXPECT_EQ(all, expected);
    EXPECT_EQ(table.last_id(), static_cast<std::uint32_t>(kThreads * kEach));
}

}  // namespace
