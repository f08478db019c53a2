// The receiver registry and the schedule store: row states, reuse, counting of deliveries,
// order of due rows and time-zone shifts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include <string>
#include <vector>

#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scoped_time_zone.h"
#include "schedule_kinds.h"
#include "schedule_receivers.h"
#include "schedule_set.h"
#include "schedule_test_support.h"

namespace {

using orx::DateTime;
using orx::scheduler::ScheduleReceivers;
using orx::scheduler::ScheduleSet;
using namespace orx::scheduler::entry_state;
using scheduler_test::Contains;
using scheduler_test::MakeSchedule;
using scheduler_test::ReceiverDouble;
using scheduler_test::ReceiverId;

// Registered ids and lookups are checked together with reference counts, because the registry must
// hold one reference per attached id and give it back on replacement, on detach and on its own
// destruction.
TEST(ScheduleReceiversTest, IdTextAttachAndDetach)
{
    orx::ScheduleReceiverId id;
    // The bytes run 0x00, 0x11 up to 0xFF, so each position shows up in the text. The expected
    // string has them in array order, which means no group of the id is byte-swapped when printed.
    for (int i = 0; i < 16; ++i)
        id.bytes[i] = static_cast<std::uint8_t>(i * 0x11);
    EXPECT_EQ(orx::scheduler::ReceiverIdText(id), "{00112233-4455-6677-8899-AABBCCDDEEFF}");

    orx_test::CapturingTracer tracer;
    ReceiverDouble first, second;
    {
        ScheduleReceivers receivers(&tracer);
        EXPECT_EQ(receivers.AttachReceiver(ReceiverId(2), &first), orx::sOk);
        EXPECT_EQ(receivers.AttachReceiver(ReceiverId(1), &first), orx::sOk);
        // Attaching under an id already in use replaces the receiver and still answers sOk. The
        // reference that id 2 held on `first` is released here, so only the one for id 1 is left
        // when the count is checked below.
        EXPECT_EQ(receivers.AttachReceiver(ReceiverId(2), &second), orx::sOk);
        EXPECT_EQ(receivers.AttachReceiver(ReceiverId(3), nullptr), orx::eInvalidArg);
        orx::objptr_t<orx::IScheduleReceiver> found;
        ASSERT_EQ(receivers.GetReceiver(ReceiverId(2), found.Ref()), orx::sOk);
        EXPECT_EQ(found.get(), &second);
        found.reset();
        EXPECT_EQ(first.refs(), 1u);
        EXPECT_EQ(receivers.GetReceiver(ReceiverId(9), found.Ref()), orx::eNotFound);
        orx::vector_t<orx::ScheduleReceiverId> ids;
        EXPECT_EQ(receivers.GetReceivers(&ids), orx::sOk);
        // Two ids remain because the refused null attach for id 3 left no entry. They come back in
        // ascending order although id 2 was attached before id 1.
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_TRUE(ids[0] == ReceiverId(1));
        EXPECT_TRUE(ids[1] == ReceiverId(2));
        // Detaching an unknown id answers sFalse, whereas GetReceiver reports eNotFound for the
        // same id.
        EXPECT_EQ(receivers.DetachReceiver(ReceiverId(9)), orx::sFalse);
        EXPECT_EQ(receivers.DetachReceiver(ReceiverId(1)), orx::sOk);
        EXPECT_EQ(first.refs(), 0u);
        // This lookup of a detached id gives an empty result and leaves the "<not found>" line
        // that is checked after the block.
        EXPECT_FALSE(receivers.FindReceiver(ReceiverId(1)));
    }
    // The registry is gone at this point, so the reference it still held for id 2 must have been
    // returned. Both doubles are declared outside the block in order to outlive it.
    EXPECT_EQ(second.refs(), 0u);
    EXPECT_TRUE(Contains(tracer.joined(), "sched\tfind receiver: {01010101-0101-0101-0101-010101010101} = <not found>"));
}

class ScheduleSetTest : public ::testing::Test {
protected:
    // A UTC schedule every `period` seconds.
    orx::SerObjectPtrT<orx::ScheduleBase> Periodic(std::uint32_t period, std::uint32_t flags = 0,
                                                   std::uint32_t count = 0)
    {
        // The conditions are not set here, so SetSchedule supplies them: a start and a duration
        // for a new row, or those of the old schedule when the row already exists.
        return MakeSchedule<orx::SecondsSchedule>(&allocator_, [&](orx::SecondsSchedule& s) {
            s.timeType = 1;
            s.periodInSeconds = period;
            s.flags = flags;
            s.executionCount = count;
        });
    }

    // A UTC exact time, already due, without conditions (a start is given, so none are added).
    orx::SerObjectPtrT<orx::ScheduleBase> Due(std::uint32_t flags = 0, std::uint32_t count = 0)
    {
        return MakeSchedule<orx::ExactTimeSchedule>(&allocator_, [&](orx::ExactTimeSchedule& s) {
            s.timeType = 1;
            // Stored times count units of 100 ns, so subtracting 10000000 puts the exact time one
            // second in the past.
            s.exactTime = orx::scheduler::ToStoredTime(DateTime::Current()) - 10000000;
            s.conditions.scheduleFrom = 1;
            s.flags = flags;
            s.executionCount = count;
        });
    }

    // Fetching changes the set: a returned row is left kInFlight until MarkDone or MarkFailed is
    // called with the row index from its item.
    std::vector<orx::FiredSchedule> Fire(ScheduleSet& set)
    {
        std::vector<orx::FiredSchedule> items;
        EXPECT_EQ(set.GetFiredSchedules(DateTime::Current(), &items), orx::sOk);
        return items;
    }

    // The sets made in the test bodies keep using these two, so they live in the fixture, which is
    // destroyed after the locals of a test.
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_;
};

TEST_F(ScheduleSetTest, ANewRowIsUnsavedReplacedWithADefaultWindow)
{
    ScheduleSet set(&tracer_, &allocator_);
    // The store reads the clock itself, so the start it picks can't be known exactly. It is
    // checked to lie between this reading and one taken after the call.
    const DateTime before = DateTime::Current();
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 7, Periodic(60)), orx::sOk);
    EXPECT_EQ(set.Row(0).state, kUnsaved | kReplaced);
    orx::SerObjectPtrT<orx::ScheduleBase> stored;
    ASSERT_EQ(set.GetSchedule(ReceiverId(1), 7, &stored), orx::sOk);
    // The default duration is one second short of a full day: 24 * 3600 - 1 = 86399.
    EXPECT_EQ(stored.get()->conditions.duration, 86399u);
    EXPECT_GE(stored.get()->conditions.scheduleFrom, orx::scheduler::ToStoredTime(before));
    EXPECT_LE(stored.get()->conditions.scheduleFrom, orx::scheduler::ToStoredTime(DateTime::Current()));
    EXPECT_TRUE(set.IsDirty());
    EXPECT_EQ(set.GetSchedule(ReceiverId(1), 8, &stored), orx::eNotFound);
    EXPECT_TRUE(Contains(tracer_.joined(), "sched\tset schedule: {01010101-0101-0101-0101-010101010101}.7 = SecondsSchedule{period: 60sec. 0x"));
}

// The refused schedules all use the same key and the row count is checked after the last of them,
// so a refusal that still left a row behind would be caught.
TEST_F(ScheduleSetTest, BadSchedulesAreRefused)
{
    ScheduleSet set(&tracer_, &allocator_);
    EXPECT_EQ(set.SetSchedule(ReceiverId(1), 1, orx::SerObjectPtrT<orx::ScheduleBase>()), orx::eInvalidArg);
    // A period of 0 would divide by zero.
    EXPECT_EQ(set.SetSchedule(ReceiverId(1), 1, Periodic(0)), orx::eInvalidArg);
    const auto daily = MakeSchedule<orx::DailySchedule>(&allocator_, [](orx::DailySchedule& s) { s.periodInDays = 0; });
    EXPECT_EQ(set.SetSchedule(ReceiverId(1), 1, daily), orx::eInvalidArg);
    // Periods and times past their bounds would overflow the fire time arithmetic.
    const auto periods = [&](std::uint32_t days) {
        return MakeSchedule<orx::DailySchedule>(&allocator_, [days](orx::DailySchedule& s) {
            s.periodInDays = days;
            s.conditions.duration = 60;
        });
    };
    // 21350399 days times 864000000000 ticks a day is slightly more than 2^64. Wrapped to 64 bits
    // it would leave about 18 hours, which looks like a sound period, so the bound has to be
    // checked before multiplying.
    for (const std::uint32_t days : {21350399u, 42585056u, orx::scheduler::kMaxPeriodInDays + 1})
        EXPECT_EQ(set.SetSchedule(ReceiverId(1), 1, periods(days)), orx::eInvalidArg) << days;
    // The bound itself is already refused, so an accepted exact time has to lie below
    // kLatestStoredTime.
    const auto exact = MakeSchedule<orx::ExactTimeSchedule>(&allocator_, [](orx::ExactTimeSchedule& s) {
        s.exactTime = orx::scheduler::kLatestStoredTime;
    });
    EXPECT_EQ(set.SetSchedule(ReceiverId(1), 1, exact), orx::eInvalidArg);
    // Period and duration are ordinary values here, which leaves the end time as the reason for
    // the refusal.
    const auto ending = MakeSchedule<orx::SecondsSchedule>(&allocator_, [](orx::SecondsSchedule& s) {
        s.periodInSeconds = 60;
        s.conditions.duration = 60;
        s.conditions.scheduleTo = std::numeric_limits<std::int64_t>::max();
    });
    EXPECT_EQ(set.SetSchedule(ReceiverId(1), 1, ending), orx::eInvalidArg);
    EXPECT_EQ(set.RowCount(), 0u);
    // The largest allowed period passes with the same builder that was refused at one day more, so
    // the limit is inclusive and the other fields were not what caused the refusals.
    EXPECT_EQ(set.SetSchedule(ReceiverId(1), 1, periods(orx::scheduler::kMaxPeriodInDays)), orx::sOk);
}

TEST_F(ScheduleSetTest, SettingAgainKeepsTheOldStartAndTheLastDelivery)
{
    ScheduleSet set(&tracer_, &allocator_);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, Due()), orx::sOk);
    orx::SerObjectPtrT<orx::ScheduleBase> first;
    ASSERT_EQ(set.GetSchedule(ReceiverId(1), 1, &first), orx::sOk);
    const auto items = Fire(set);
    ASSERT_EQ(items.size(), 1u);
    const DateTime delivered = DateTime::Current();
    ASSERT_EQ(set.MarkDone(items[0].row, delivered), orx::sOk);
    // Periodic brings no start of its own. A new row would get a fresh window, but this key
    // already has a row, so the start and duration of the Due schedule are carried over while the
    // kind changes to seconds.
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, Periodic(30)), orx::sOk);
    EXPECT_EQ(set.RowCount(), 1u);
    EXPECT_EQ(set.Row(0).last_delivery.ticks(), delivered.ticks());
    orx::SerObjectPtrT<orx::ScheduleBase> second;
    ASSERT_EQ(set.GetSchedule(ReceiverId(1), 1, &second), orx::sOk);
    EXPECT_EQ(second.get()->conditions.scheduleFrom, first.get()->conditions.scheduleFrom);
    EXPECT_EQ(second.get()->conditions.duration, first.get()->conditions.duration);
    EXPECT_EQ(orx::scheduler::KindOf(second.descriptor()), orx::scheduler::ScheduleKind::kSeconds);
}

TEST_F(ScheduleSetTest, ExecutionCountsUseUpDeliveries)
{
    // `state_bits` is compared under the mask kDeleted | kInFlight, so a 0 also demands that the
    // in-flight mark has been cleared. Each case runs with an execution count of 1, so a single
    // counted outcome uses it up.
    const struct {
        const char* name;
        std::uint32_t flags;
        bool fail;
        std::uint8_t state_bits;
        bool disabled;
    } cases[] = {
        {"one delivery disables", 0, false, 0, true},
        {"one delivery deletes", orx::scheduler::kDeleteWhenDone, false, kDeleted, false},
        {"a failure counts", 0, true, 0, true},
        {"a failure counts when it deletes", orx::scheduler::kDeleteWhenDone, true, kDeleted, false},
        {"a failure from the last delivery does not count", orx::scheduler::kFromLastDelivery, true, 0, false},
    };
    for (const auto& c : cases) {
        // Declared before the registry, the double is destroyed after it and is still alive when
        // the registry releases its reference.
        ReceiverDouble receiver;
        ScheduleSet set(&tracer_, &allocator_);
        ScheduleReceivers receivers(&tracer_);
        // With a receiver attached, MarkFailed treats the outcome as a failed delivery. Without
        // one it would suspend the row to wait for the receiver, as the next test shows.
        receivers.AttachReceiver(ReceiverId(1), &receiver);
        ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, Due(c.flags, 1)), orx::sOk) << c.name;
        const auto items = Fire(set);
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(set.Row(0).state & kInFlight, kInFlight) << c.name;
        if (c.fail)
            set.MarkFailed(items[0].row, receivers);
        else
            set.MarkDone(items[0].row, DateTime::Current());
        EXPECT_EQ(set.Row(0).state & (kDeleted | kInFlight), c.state_bits) << c.name;
        EXPECT_EQ(set.Row(0).is_disabled, c.disabled) << c.name;
        // The outcome lines put braces of their own around the receiver id text.
        EXPECT_TRUE(Contains(tracer_.joined(),
                             std::string(c.fail ? "sched\tschedule failed: " : "sched\tschedule done: ") +
                                 "{{01010101-0101-0101-0101-010101010101}}.1\n"))
            << c.name;
    }
}

TEST_F(ScheduleSetTest, AFailureWithoutReceiverWaitsUntilTheReceiverComes)
{
    ScheduleSet set(&tracer_, &allocator_);
    // The registry stays empty throughout, and that is what makes MarkFailed suspend the row.
    ScheduleReceivers receivers(&tracer_);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, Due()), orx::sOk);
    auto items = Fire(set);
    ASSERT_EQ(items.size(), 1u);
    set.MarkFailed(items[0].row, receivers);
    EXPECT_EQ(set.Row(0).state & (kSuspended | kAwaitingReceiver), kSuspended | kAwaitingReceiver);
    EXPECT_TRUE(Fire(set).empty());
    // Clearing both bits is enough to make the row due again: its exact time still lies in the
    // past, so the next fetch returns it.
    set.ReenableForReceiver(ReceiverId(1));
    EXPECT_EQ(set.Row(0).state & (kSuspended | kAwaitingReceiver), 0);
    EXPECT_EQ(Fire(set).size(), 1u);
}

TEST_F(ScheduleSetTest, EqualFireTimesComeInRowOrder)
{
    ScheduleSet set(&tracer_, &allocator_);
    // One schedule is shared by three rows because every call of Due reads the clock again and
    // would give slightly different fire times.
    const auto due = Due();
    ASSERT_EQ(set.SetSchedule(ReceiverId(3), 30, due), orx::sOk);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 10, due), orx::sOk);
    // The hourly row is not due yet but takes row index 2, so the last due schedule lands in row
    // 3.
    ASSERT_EQ(set.SetSchedule(ReceiverId(2), 20, Periodic(3600)), orx::sOk);
    ASSERT_EQ(set.SetSchedule(ReceiverId(2), 21, due), orx::sOk);
    const auto items = Fire(set);
    ASSERT_EQ(items.size(), 3u);
    // Sorting by receiver or by schedule id would give 10, 21, 30. The expected 30, 10, 21 is the
    // order in which the rows were added.
    EXPECT_EQ(items[0].schedule_id, 30u);
    EXPECT_EQ(items[1].schedule_id, 10u);
    EXPECT_EQ(items[2].schedule_id, 21u);
    EXPECT_EQ(items[2].row, 3);
    // The periodic row decides the nearest fire time.
    EXPECT_EQ(set.GetNearestFireTime().ticks(), set.Row(2).fire_time.ticks());
}

TEST_F(ScheduleSetTest, AnOffsetChangeMovesLocalRowsOnly)
{
    // The zone must be fixed before the rows are set: at offset 0 the local and the UTC schedule
    // for 10:00 (36000 seconds) get the same fire time, apart from the moment between the two
    // calls.
    orx_test::ScopedTimeZone utc("UTC0");
    ScheduleSet set(&tracer_, &allocator_);
    const auto local = MakeSchedule<orx::DailySchedule>(&allocator_, [](orx::DailySchedule& s) {
        s.periodInDays = 1;
        s.timeOfDay = 36000;
        s.timeType = 0;
    });
    const auto universal = MakeSchedule<orx::DailySchedule>(&allocator_, [](orx::DailySchedule& s) {
        s.periodInDays = 1;
        s.timeOfDay = 36000;
        s.timeType = 1;
    });
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 1, local), orx::sOk);
    ASSERT_EQ(set.SetSchedule(ReceiverId(1), 2, universal), orx::sOk);
    const DateTime local_before = set.Row(0).fire_time;
    const DateTime utc_before = set.Row(1).fire_time;
    // Both rows were set a moment apart: once today's 10:00 has passed, each counts its next
    // firing from the moment it was set, so they agree to within that moment.
    EXPECT_LT(std::llabs(local_before.ticks() - utc_before.ticks()), DateTime::kTicksPerSecond);
    // POSIX zone strings count westward, so "XST-3" lies three hours east of UTC.
    orx_test::ScopedTimeZone shifted("XST-3");
    // Fetching the due rows is the step at which the store notices the new offset and recomputes
    // local rows, so it has to come before the comparisons below.
    EXPECT_TRUE(Fire(set).empty());
    EXPECT_EQ(set.Row(1).fire_time.ticks(), utc_before.ticks());
    EXPECT_NE(set.Row(0).fire_time.ticks(), local_before.ticks());
    // The offsets are traced in ticks: 3 * 3600 * 10000000 = 108000000000.
    EXPECT_TRUE(Contains(tracer_.joined(), "sched\tlocal time has shifted: 0 -> 108000000000"));
}

}  // namespace
