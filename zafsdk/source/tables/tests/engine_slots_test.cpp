/*
 * Pins down how EngineSlots numbers, reuses and rejects handles. Handles count from 1, a released
 * slot is filled again before the table grows, and a generation tells apart engines that held the
 * same slot in turn. Lookup and Release answer a bad handle with null, while Find throws
 * XInvalidHandle.
 */
#include "zafsdk/source/tables/engine_slots.h"
#include "zafsdk/source/tables/invalid_handle.h"

#include <gtest/gtest.h>

namespace {

using zafsdk::Engine;
using zafsdk::EngineSlots;

// The table only keeps engine addresses; these stand in for engines it never touches.
struct Engines {
    // Four separate ints give four distinct addresses, so a test can tell which engine came back.
    // The pointers must never be dereferenced as engines.
    int anchors[4] = {};
    Engine* operator[](int i) { return reinterpret_cast<Engine*>(&anchors[i]); }
};

TEST(EngineSlotsTest, FirstEngineGetsHandleOne)
{
    EngineSlots table;
    Engines engine;
    EXPECT_EQ(table.Insert(engine[0]), 1u);
    EXPECT_EQ(table.Lookup(1), engine[0]);
}

TEST(EngineSlotsTest, DestroyedEnginesSlotIsReusedFirst)
{
    EngineSlots table;
    Engines engine;
    table.Insert(engine[0]);
    table.Insert(engine[1]);
    table.Insert(engine[2]);
    // Slot 2 is released before slot 1, so that the insertions below can show that the lowest
    // number wins and not the most or least recently freed.
    EXPECT_EQ(table.Release(2), engine[1]);
    EXPECT_EQ(table.Release(1), engine[0]);
    EXPECT_EQ(table.free_count, 2u);
    // The lowest free slot first, then the other one, then a new slot.
    EXPECT_EQ(table.Insert(engine[3]), 1u);
    EXPECT_EQ(table.Insert(engine[0]), 2u);
    EXPECT_EQ(table.Insert(engine[1]), 4u);
    EXPECT_EQ(table.Lookup(1), engine[3]);
    EXPECT_EQ(table.free_count, 0u);
    // Three slots from the start plus one added when no free slot was left; the two reused ones
    // added nothing.
    EXPECT_EQ(table.slots.size(), 4u);
}

TEST(EngineSlotsTest, DestroyingAndCreatingAgainGivesHandleOneAgain)
{
    EngineSlots table;
    Engines engine;
    table.Insert(engine[0]);
    table.Release(1);
    EXPECT_EQ(table.Insert(engine[1]), 1u);
}

TEST(EngineSlotsTest, AHandleWithItsGenerationNamesOneEngineOnly)
{
    EngineSlots table;
    Engines engine;
    const EngineSlots::Handle handle = table.Insert(engine[0]);
    const EngineSlots::Generation first = table.GenerationOf(handle);
    EXPECT_EQ(table.Lookup(handle, first), engine[0]);
    table.Release(handle);
    // A free slot reports generation 0, so no generation taken from a live engine can match it.
    EXPECT_EQ(table.GenerationOf(handle), 0u);
    EXPECT_EQ(table.Lookup(handle, first), nullptr);
    // The next engine in the slot, even at the same address, is of a later generation.
    EXPECT_EQ(table.Insert(engine[0]), handle);
    const EngineSlots::Generation second = table.GenerationOf(handle);
    EXPECT_NE(second, first);
    EXPECT_EQ(table.Lookup(handle, first), nullptr);
    EXPECT_EQ(table.Lookup(handle, second), engine[0]);
    // Handle 2 was never given out, and a generation that is current for slot 1 doesn't make it
    // valid.
    EXPECT_EQ(table.Lookup(handle + 1, second), nullptr);
}

TEST(EngineSlotsTest, InvalidHandles)
{
    EngineSlots table;
    Engines engine;
    table.Insert(engine[0]);
    table.Insert(engine[1]);
    table.Release(2);
    // Zero, a released slot, one past the end and the largest value: each way a handle can be
    // wrong.
    for (const EngineSlots::Handle handle : {0u, 2u, 3u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(table.IsValid(handle)) << handle;
        EXPECT_EQ(table.Lookup(handle), nullptr) << handle;
        EXPECT_EQ(table.Release(handle), nullptr) << handle;
    }
    // Still 1 after the failed releases. Had releasing handle 2 again been counted, the table
    // would believe in a free slot it doesn't have.
    EXPECT_EQ(table.free_count, 1u);
    EXPECT_TRUE(table.IsValid(1));
}

}  // namespace

namespace {

TEST(EngineSlotsTest, FindThrowsInvalidHandleForZeroPastTheEndAndFreedSlots)
{
    zafsdk::EngineSlots table;
    int anchor = 0;
    auto* engine = reinterpret_cast<zafsdk::Engine*>(&anchor);
    // The same address is listed twice and gets handles 1 and 2. Releasing 1 must leave 2 working,
    // so entries are told apart by handle and not by engine.
    table.Insert(engine);
    table.Insert(engine);
    table.Release(1);
    EXPECT_EQ(table.Find(2), engine);
    for (const zafsdk::EngineSlots::Handle handle : {0u, 1u, 3u})
        EXPECT_THROW(table.Find(handle), zafsdk::XInvalidHandle) << handle;
}

}  // namespace
