// Next fire times of the schedule kinds, condition windows, postpone, the calculator's check,
// stored-time conversion and the dump texts, on fixed instants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "orx/exception.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scoped_time_zone.h"
#include "schedule_calendar.h"
#include "schedule_kinds.h"
#include "schedule_test_support.h"

namespace {

using orx::DateTime;
using orx::scheduler::kNoTime;
using orx::scheduler::ScheduleKind;
using scheduler_test::Utc;

constexpr std::uint32_t kUtc = 1;

template <class T>
orx::result_t Next(T schedule, ScheduleKind kind, DateTime now, DateTime last, DateTime start,
                   DateTime* next)
{
    return orx::scheduler::NextFireTime(schedule, kind, now, last, start, next);
}

struct KindCase {
    const char* name;
    std::function<orx::result_t(DateTime* next)> compute;
    orx::result_t result;
    DateTime expected;
};

orx::SecondsSchedule Seconds(std::uint32_t period)
{
    orx::SecondsSchedule schedule;
    schedule.timeType = kUtc;
    schedule.periodInSeconds = period;
    return schedule;
}

orx::DailySchedule Daily(std::uint32_t period, std::uint32_t time_of_day)
{
    orx::DailySchedule schedule;
    schedule.timeType = kUtc;
    schedule.periodInDays = period;
    schedule.timeOfDay = time_of_day;
    return schedule;
}

orx::WeeklySchedule Weekly(std::uint8_t days, std::uint32_t time_of_day)
{
    orx::WeeklySchedule schedule;
    schedule.timeType = kUtc;
    schedule.weekDays = days;
    schedule.timeOfDay = time_of_day;
    return schedule;
}

orx::MonthlySchedule Monthly(std::uint32_t days, std::uint32_t time_of_day)
{
    orx::MonthlySchedule schedule;
    schedule.timeType = kUtc;
    schedule.monthDays = days;
    schedule.timeOfDay = time_of_day;
    return schedule;
}

orx::ExactTimeSchedule Exact(DateTime at)
{
    orx::ExactTimeSchedule schedule;
    schedule.timeType = kUtc;
    schedule.exactTime = orx::scheduler::ToStoredTime(at);
    return schedule;
}

orx::OnStartSchedule OnStart(std::uint32_t delay)
{
    orx::OnStartSchedule schedule;
    schedule.timeType = kUtc;
    schedule.delayInSeconds = delay;
    return schedule;
}

// 2024-01-01 was a Monday.
const DateTime kMonday = Utc(2024, 1, 1);

TEST(ScheduleKindsTest, NextFireTimesOfTheKinds)
{
    const DateTime noon = Utc(2024, 5, 6, 12, 0, 0);
    const DateTime today = Utc(2024, 5, 6);
    const DateTime started = Utc(2024, 5, 6, 8, 0, 0);
    const KindCase cases[] = {
        {"seconds inside a period keeps the sub-second part",
         [&](DateTime* n) { return Next(Seconds(10), ScheduleKind::kSeconds, Utc(2024, 5, 6, 12, 0, 5, 300), kNoTime, noon, n); },
         orx::sOk, Utc(2024, 5, 6, 12, 0, 10, 300)},
        {"seconds before the start is one period after it",
         [&](DateTime* n) { return Next(Seconds(10), ScheduleKind::kSeconds, Utc(2024, 5, 6, 11, 59, 0), kNoTime, noon, n); },
         orx::sOk, Utc(2024, 5, 6, 12, 0, 10)},
        {"daily before its time is tomorrow",
         [&](DateTime* n) { return Next(Daily(1, 36000), ScheduleKind::kDaily, Utc(2024, 5, 6, 9, 0, 0), kNoTime, today, n); },
         orx::sOk, Utc(2024, 5, 7, 10, 0, 0)},
        {"daily after its time is tomorrow",
         [&](DateTime* n) { return Next(Daily(1, 36000), ScheduleKind::kDaily, Utc(2024, 5, 6, 11, 0, 0), kNoTime, today, n); },
         orx::sOk, Utc(2024, 5, 7, 10, 0, 0)},
        {"weekly a second before its time is the same day",
         [&](DateTime* n) { return Next(Weekly(1, 28800), ScheduleKind::kWeekly, kMonday + 28799 * orx::scheduler::kSecond, kNoTime, started, n); },
         orx::sOk, Utc(2024, 1, 1, 8, 0, 0)},
        {"weekly at its time is the next week",
         [&](DateTime* n) { return Next(Weekly(1, 28800), ScheduleKind::kWeekly, Utc(2024, 1, 1, 8, 0, 0), kNoTime, started, n); },
         orx::sOk, Utc(2024, 1, 8, 8, 0, 0)},
        {"monthly day 31 from February is 31 March",
         [&](DateTime* n) { return Next(Monthly(1u << 30, 3600), ScheduleKind::kMonthly, Utc(2024, 2, 1), kNoTime, started, n); },
         orx::sOk, Utc(2024, 3, 31, 1, 0, 0)},
        {"monthly without days has no time",
         [&](DateTime* n) { return Next(Monthly(0, 3600), ScheduleKind::kMonthly, Utc(2024, 2, 1), kNoTime, started, n); },
         orx::eNotFound, kNoTime},
        {"on start fires its delay after the store started",
         [&](DateTime* n) { return Next(OnStart(60), ScheduleKind::kOnStart, started, kNoTime, started, n); },
         orx::sOk, started + 60 * orx::scheduler::kSecond},
        {"on start delivered since the store started is done",
         [&](DateTime* n) { return Next(OnStart(60), ScheduleKind::kOnStart, started + 900000000, started + 600000000, started, n); },
         orx::eAlreadyDone, kNoTime},
        {"on start of a store made again fires again",
         [&](DateTime* n) { return Next(OnStart(60), ScheduleKind::kOnStart, noon, started + 600000000, noon, n); },
         orx::sOk, noon + 60 * orx::scheduler::kSecond},
        {"exact time not yet delivered",
         [&](DateTime* n) { return Next(Exact(noon), ScheduleKind::kExactTime, started, kNoTime, started, n); },
         orx::sOk, noon},
        {"exact time delivered at its time has no further time",
         [&](DateTime* n) { return Next(Exact(noon), ScheduleKind::kExactTime, noon, noon, started, n); },
         orx::eNotFound, kNoTime},
        {"exact time delivered after its time has no further time",
         [&](DateTime* n) { return Next(Exact(noon), ScheduleKind::kExactTime, noon + 10, noon + 10, started, n); },
         orx::eNotFound, kNoTime},
        // A period of 0 must not divide by zero.
        {"seconds with period 0 has no time",
         [&](DateTime* n) { return Next(Seconds(0), ScheduleKind::kSeconds, noon, kNoTime, started, n); },
         orx::eNotFound, kNoTime},
        {"daily with period 0 has no time",
         [&](DateTime* n) { return Next(Daily(0, 3600), ScheduleKind::kDaily, noon, noon - 1, started, n); },
         orx::eNotFound, kNoTime},
    };
    for (const KindCase& c : cases) {
        DateTime next = kNoTime;
        EXPECT_EQ(c.compute(&next), c.result) << c.name;
        if (c.result == orx::sOk) {
            EXPECT_EQ(next.ticks(), c.expected.ticks()) << c.name;
        }
    }
}

// Periods and stored times past their bounds would overflow the tick arithmetic (a period
// that wraps to hours, a window search that takes no step): they have no fire time.
TEST(ScheduleKindsTest, TimesPastTheirBoundsHaveNoFireTime)
{
    using orx::scheduler::kMaxPeriodInDays;
    const DateTime today = Utc(2024, 5, 6);
    const DateTime noon = Utc(2024, 5, 6, 12, 0, 0);
    orx::DailySchedule windowed = Daily(42585056, 3600);
    windowed.conditions.from = 3600;
    windowed.conditions.duration = 60;
    orx::ExactTimeSchedule far = Exact(noon);
    far.exactTime = orx::scheduler::kLatestStoredTime;
    orx::SecondsSchedule until_far = Seconds(10);
    until_far.conditions.duration = 86399;
    until_far.conditions.scheduleTo = orx::scheduler::kLatestStoredTime + 1;
    const KindCase cases[] = {
        {"a daily period that wraps",
         [&](DateTime* n) { return Next(Daily(21350399, 3600), ScheduleKind::kDaily, noon, kNoTime, today, n); },
         orx::eNotFound, kNoTime},
        {"a daily period one past the bound",
         [&](DateTime* n) { return Next(Daily(kMaxPeriodInDays + 1, 3600), ScheduleKind::kDaily, noon, kNoTime, today, n); },
         orx::eNotFound, kNoTime},
        {"a daily period at the bound",
         [&](DateTime* n) { return Next(Daily(kMaxPeriodInDays, 3600), ScheduleKind::kDaily, noon, kNoTime, today, n); },
         orx::sOk, today + 3600 * orx::scheduler::kSecond + std::int64_t{kMaxPeriodInDays} * orx::scheduler::kDay},
        {"a huge daily period with a one-minute window",
         [&](DateTime* n) { return Next(windowed, ScheduleKind::kDaily, noon, kNoTime, today, n); },
         orx::eNotFound, kNoTime},
        {"an exact time after year 9999",
         [&](DateTime* n) { return Next(far, ScheduleKind::kExactTime, noon, kNoTime, today, n); },
         orx::eNotFound, kNoTime},
        {"an end after year 9999",
         [&](DateTime* n) { return Next(until_far, ScheduleKind::kSeconds, noon, kNoTime, today, n); },
         orx::eNotFound, kNoTime},
    };
    for (const KindCase& c : cases) {
        DateTime next = kNoTime;
        EXPECT_EQ(c.compute(&next), c.result) << c.name;
        if (c.result == orx::sOk) {
            EXPECT_EQ(next.ticks(), c.expected.ticks()) << c.name;
        }
    }
}

// A last delivery before the start (a start moved later) counts from the start as well.
TEST(ScheduleKindsTest, FromLastDeliveryBeforeTheStartFiresAfterTheStart)
{
    const DateTime noon = Utc(2024, 5, 6, 12, 0, 0);
    orx::SecondsSchedule sixty = Seconds(60);
    sixty.flags = orx::scheduler::kFromLastDelivery;
    for (const std::int64_t before : {std::int64_t{10}, std::int64_t{130}, std::int64_t{3601}}) {
        DateTime next = kNoTime;
        ASSERT_EQ(Next(sixty, ScheduleKind::kSeconds, noon + 5 * orx::scheduler::kSecond,
                       noon - before * orx::scheduler::kSecond, noon, &next),
                  orx::sOk)
            << before;
        EXPECT_EQ(next.ticks(), (noon + 60 * orx::scheduler::kSecond).ticks()) << before;
    }
}

TEST(ScheduleKindsTest, FebruaryHasTheLeapDayOnlyInLeapYears)
{
    const struct {
        int year;
        int days;
    } years[] = {{2000, 29}, {2024, 29}, {1900, 28}, {2100, 28}, {2023, 28}};
    for (const auto& y : years) {
        EXPECT_EQ(orx::scheduler::DaysInMonth(y.year, 1), y.days) << y.year;
        // Day 29 only: in a leap year 29 February, otherwise 29 March.
        DateTime next = kNoTime;
        ASSERT_EQ(Next(Monthly(1u << 28, 0), ScheduleKind::kMonthly, Utc(y.year, 2, 1), kNoTime,
                       Utc(y.year, 1, 1), &next),
                  orx::sOk);
        EXPECT_EQ(next.ticks(), (y.days == 29 ? Utc(y.year, 2, 29) : Utc(y.year, 3, 29)).ticks())
            << y.year;
    }
}

TEST(ScheduleKindsTest, LocalTimeKindsComputeOnTheLocalCalendar)
{
    orx_test::ScopedTimeZone zone("XST-3");
    orx::DailySchedule daily = Daily(1, 36000);
    daily.timeType = 0;
    // Local midnight of 6 May is 21:00 UTC on 5 May; 10:00 local is 07:00 UTC.
    DateTime next = kNoTime;
    ASSERT_EQ(Next(daily, ScheduleKind::kDaily, Utc(2024, 5, 6, 6, 0, 0), kNoTime,
                   Utc(2024, 5, 5, 21, 0, 0), &next),
              orx::sOk);
    EXPECT_EQ(next.ticks(), Utc(2024, 5, 7, 7, 0, 0).ticks());
}

TEST(ScheduleKindsTest, DailyFiringsKeepTheirDistanceAcrossADaylightSavingChange)
{
    orx_test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    orx::DailySchedule daily = Daily(1, 36000);
    daily.timeType = 0;
    // First firing 30 March 10:00 CET (09:00 UTC); summer time starts on 31 March.
    DateTime next = kNoTime;
    ASSERT_EQ(Next(daily, ScheduleKind::kDaily, Utc(2024, 3, 31, 10, 0, 0), kNoTime,
                   Utc(2024, 3, 29, 23, 0, 0), &next),
              orx::sOk);
    EXPECT_EQ(next.ticks(), Utc(2024, 4, 1, 9, 0, 0).ticks());
}

orx::ScheduleConditions LateWindow()
{
    orx::ScheduleConditions conditions;
    conditions.from = 82800;
    conditions.duration = 7200;
    return conditions;
}

TEST(ScheduleKindsTest, AWindowPastMidnightEndsAtItsDaysEnd)
{
    const orx::ScheduleConditions conditions = LateWindow();
    const struct {
        DateTime at;
        orx::result_t result;
        DateTime out;
    } cases[] = {
        {Utc(2024, 5, 6, 23, 0, 0), orx::sOk, Utc(2024, 5, 6, 23, 0, 0)},
        {Utc(2024, 5, 6, 23, 59, 59), orx::sOk, Utc(2024, 5, 6, 23, 59, 59)},
        {Utc(2024, 5, 7, 0, 30, 0), orx::sFalse, Utc(2024, 5, 7, 23, 0, 0)},
        {Utc(2024, 5, 6, 22, 59, 59), orx::sFalse, Utc(2024, 5, 6, 23, 0, 0)},
    };
    for (const auto& c : cases) {
        std::int64_t out = 0;
        EXPECT_EQ(orx::scheduler::GetNextFireTime(orx::scheduler::ToStoredTime(c.at), conditions, &out),
                  c.result);
        EXPECT_EQ(out, orx::scheduler::ToStoredTime(c.out));
    }
    // A half-hourly schedule under the window fires at 23:00 and 23:30 only.
    orx::SecondsSchedule half_hourly = Seconds(1800);
    half_hourly.conditions = conditions;
    const DateTime start = Utc(2024, 5, 6, 12, 0, 0);
    DateTime next = kNoTime;
    ASSERT_EQ(Next(half_hourly, ScheduleKind::kSeconds, Utc(2024, 5, 6, 23, 40, 0), kNoTime, start, &next),
              orx::sOk);
    EXPECT_EQ(next.ticks(), Utc(2024, 5, 7, 23, 0, 0).ticks());
}

TEST(ScheduleKindsTest, ConditionsPickTheFirstAllowedFiring)
{
    // Every 7 seconds from noon, only between 23:00 and midnight: 39,606 s after the start.
    orx::SecondsSchedule sevens = Seconds(7);
    sevens.conditions = LateWindow();
    DateTime next = kNoTime;
    ASSERT_EQ(Next(sevens, ScheduleKind::kSeconds, Utc(2024, 5, 6, 12, 0, 3), kNoTime,
                   Utc(2024, 5, 6, 12, 0, 0), &next),
              orx::sOk);
    EXPECT_EQ(next.ticks(), Utc(2024, 5, 6, 23, 0, 6).ticks());

    // Monday and Wednesday at 08:00, allowed on Wednesdays only.
    orx::WeeklySchedule weekly = Weekly(0x05, 28800);
    weekly.conditions.duration = 86399;
    weekly.conditions.weekDays = 0x04;
    ASSERT_EQ(Next(weekly, ScheduleKind::kWeekly, Utc(2024, 1, 1, 7, 0, 0), kNoTime, kMonday, &next),
              orx::sOk);
    EXPECT_EQ(next.ticks(), Utc(2024, 1, 3, 8, 0, 0).ticks());
}

TEST(ScheduleKindsTest, WindowsAreClippedToTheValidity)
{
    orx::ScheduleConditions conditions = LateWindow();
    conditions.scheduleFrom = orx::scheduler::ToStoredTime(Utc(2024, 5, 6, 23, 30, 0));
    conditions.scheduleTo = orx::scheduler::ToStoredTime(Utc(2024, 5, 6, 23, 45, 0));
    std::int64_t out = 0;
    EXPECT_EQ(orx::scheduler::GetNextFireTime(orx::scheduler::ToStoredTime(Utc(2024, 5, 6, 22)),
                                              conditions, &out),
              orx::sFalse);
    EXPECT_EQ(out, conditions.scheduleFrom);
    EXPECT_EQ(orx::scheduler::GetNextFireTime(orx::scheduler::ToStoredTime(Utc(2024, 5, 6, 23, 40)),
                                              conditions, &out),
              orx::sOk);
    EXPECT_EQ(orx::scheduler::GetNextFireTime(orx::scheduler::ToStoredTime(Utc(2024, 5, 6, 23, 50)),
                                              conditions, &out),
              orx::eNotMatched);
}

TEST(ScheduleKindsTest, CalculatorWithoutConditionsOrAfterTheirEnd)
{
    orx::ScheduleConditions unset;
    std::int64_t out = 0;
    EXPECT_EQ(orx::scheduler::GetNextFireTime(123456789, unset, &out), orx::sOk);
    EXPECT_EQ(out, 123456789);

    orx::ScheduleConditions ended = LateWindow();
    ended.scheduleTo = orx::scheduler::ToStoredTime(Utc(2024, 5, 6));
    out = 7;
    EXPECT_EQ(orx::scheduler::GetNextFireTime(orx::scheduler::ToStoredTime(Utc(2024, 5, 6, 1)), ended, &out),
              orx::eNotMatched);
    EXPECT_EQ(out, 7);
}

TEST(ScheduleKindsTest, WeekMasksWithoutACommonDayGiveNoTime)
{
    orx::WeeklySchedule weekly = Weekly(0x01, 28800);
    weekly.conditions.duration = 86399;
    weekly.conditions.weekDays = 0x02;
    DateTime next = kNoTime;
    EXPECT_EQ(Next(weekly, ScheduleKind::kWeekly, kMonday, kNoTime, kMonday, &next), orx::eNotFound);
    weekly.conditions.weekDays = 0x03;
    ASSERT_EQ(Next(weekly, ScheduleKind::kWeekly, kMonday, kNoTime, kMonday, &next), orx::sOk);
    EXPECT_EQ(next.ticks(), Utc(2024, 1, 1, 8, 0, 0).ticks());
}

TEST(ScheduleKindsTest, ARandomPostponeStaysWithinItsLimit)
{
    orx::SecondsSchedule schedule = Seconds(10);
    schedule.flags = orx::scheduler::kRandomPostpone;
    schedule.postponeTime = 1000;
    const DateTime next = Utc(2024, 5, 6, 12, 0, 0);
    std::srand(1);
    for (std::uint32_t seed = 0; seed < 500; ++seed) {
        const DateTime fire = orx::scheduler::PostponedFireTime(schedule, next, seed * 7919);
        ASSERT_GE(fire.ticks(), next.ticks());
        ASSERT_LE(fire.ticks(), next.ticks() + 999 * 10000);
    }
    schedule.flags = 0;
    EXPECT_EQ(orx::scheduler::PostponedFireTime(schedule, next, 0).ticks(), next.ticks() + 1000 * 10000);
}

TEST(ScheduleKindsTest, StoredTimesConvertDownToMinusOne)
{
    EXPECT_EQ(orx::scheduler::FromStoredTime(-1).ticks(), kNoTime.ticks());
    EXPECT_FALSE(orx::scheduler::IsValid(orx::scheduler::FromStoredTime(-1)));
    EXPECT_THROW(orx::scheduler::FromStoredTime(-2), orx::datetime::TimeSystemError);
    EXPECT_EQ(orx::scheduler::ToStoredTime(DateTime(0)), 116444736000000000);
}

TEST(ScheduleKindsTest, SerialisationIdsNameTheKinds)
{
    const struct {
        const orx::MetaInfo* descriptor;
        std::uint32_t id;
        ScheduleKind kind;
    } types[] = {
        {orx::DescriptorOf<orx::ScheduleConditions>(), 0xE3E842C7, ScheduleKind::kOther},
        {orx::DescriptorOf<orx::ScheduleBase>(), 0xA27CC0F9, ScheduleKind::kBase},
        {orx::DescriptorOf<orx::OnStartSchedule>(), 0x6E3FBE91, ScheduleKind::kOnStart},
        {orx::DescriptorOf<orx::SecondsSchedule>(), 0x874A7FAA, ScheduleKind::kSeconds},
        {orx::DescriptorOf<orx::DailySchedule>(), 0x8AFDEF28, ScheduleKind::kDaily},
        {orx::DescriptorOf<orx::WeeklySchedule>(), 0xD6426858, ScheduleKind::kWeekly},
        {orx::DescriptorOf<orx::MonthlySchedule>(), 0xA8860BAE, ScheduleKind::kMonthly},
        {orx::DescriptorOf<orx::ExactTimeSchedule>(), 0x5AAF69C8, ScheduleKind::kExactTime},
    };
    for (const auto& t : types) {
        EXPECT_EQ(t.descriptor->serialization_id, t.id);
        EXPECT_EQ(orx::scheduler::KindOf(t.descriptor), t.kind) << std::hex << t.id;
    }
}

TEST(ScheduleKindsTest, GettingTheWrongKindThrows)
{
    orx_test::CountingAllocator allocator;
    const auto daily = scheduler_test::MakeSchedule<orx::DailySchedule>(
        &allocator, [](orx::DailySchedule& s) { s.periodInDays = 2; });
    EXPECT_EQ(orx::scheduler::ScheduleAs<orx::DailySchedule>(daily).periodInDays, 2u);
    try {
        orx::scheduler::ScheduleAs<orx::WeeklySchedule>(daily);
        ADD_FAILURE() << "no exception";
    } catch (const orx::InvalidArgumentException& e) {
        EXPECT_EQ(e.GetResult(), orx::eInvalidArg);
        EXPECT_EQ(std::u16string(e.GetMessage().data(), e.GetMessage().size()),
                  u"Contained serializable doesn`t match the requested one");
    }
}

// The dump of a known kind ends with the schedule's address as "0x" and lowercase hexadecimal.
TEST(ScheduleKindsTest, DumpOfEachKnownKindEndsWithTheScheduleAddress)
{
    auto address_of = [](const void* schedule) {
        char text[32];
        std::snprintf(text, sizeof text, " 0x%jx}",
                      static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(schedule)));
        return std::string(text);
    };
    const orx::DailySchedule daily = Daily(3, 3661);
    const orx::WeeklySchedule weekly = Weekly(0x2A, 59);
    const orx::MonthlySchedule monthly = Monthly(0x80000001u, 86399);
    struct Case {
        const orx::ScheduleBase* schedule;
        ScheduleKind kind;
        std::string text;
    };
    const Case cases[] = {
        {&daily, ScheduleKind::kDaily, "DailySchedule{period: 3days, time: 1:1:1"},
        {&weekly, ScheduleKind::kWeekly, "WeeklySchedule{week days: 0x2adays, time: 0:0:59"},
        {&monthly, ScheduleKind::kMonthly,
         "MonthlySchedule{month days: 0x80000001days, time: 23:59:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orx::scheduler::DumpSchedule(c.schedule, c.kind),
                  c.text + address_of(c.schedule));
}

TEST(ScheduleKindsTest, DumpTexts)
{
    orx::DailySchedule daily = Daily(2, 37230);
    const std::string dump = orx::scheduler::DumpSchedule(&daily, ScheduleKind::kDaily);
    EXPECT_EQ(dump.rfind("DailySchedule{period: 2days, time: 10:20:30 0x", 0), 0u) << dump;
    EXPECT_EQ(dump.back(), '}');

    orx::ExactTimeSchedule exact = Exact(Utc(2024, 5, 6, 7, 8, 9, 45));
    EXPECT_EQ(orx::scheduler::DumpSchedule(&exact, ScheduleKind::kExactTime)
                  .rfind("ExactTimeSchedule{exact time: 06.05.2024 07:08:09.045 GMT 0x", 0),
              0u);

    orx::ScheduleBase base;
    base.flags = 0xC;
    EXPECT_EQ(orx::scheduler::DumpSchedule(&base, ScheduleKind::kBase),
              "<unknown schedule type>{flags: 0xc, count: 0, postpone: 0, time type: 0, "
              "conditions: <not set>}");
    base.timeType = kUtc;
    base.conditions = LateWindow();
    base.conditions.scheduleTo = orx::scheduler::ToStoredTime(Utc(2024, 5, 6));
    EXPECT_EQ(orx::scheduler::DumpSchedule(&base, ScheduleKind::kBase),
              "<unknown schedule type>{flags: 0xc, count: 0, postpone: 0, time type: 1, "
              "conditions: {from: 82800, duration: 7200, week days: 0x7f, month days: 0x7fffffff, "
              "from date: <not set>, to date: 06.05.2024 00:00:00.000 GMT}}");
    EXPECT_EQ(orx::scheduler::TimeText(kNoTime), "<not valid>");
}

}  // namespace
