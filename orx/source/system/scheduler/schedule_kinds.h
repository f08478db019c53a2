// The rules by which each schedule kind gets its next fire time, the allowed windows of the
// schedule conditions, the postpone of a fire time, the condition check of the scheduler's
// calculator and the text dump of a schedule. Pure computations on their arguments (apart from
// the C library's rand() of a random postpone).
#pragma once

#include <cstdint>
#include <string>

#include "orx/datetime.h"
#include "orx/meta_info_catalogue.h"
#include "orx/schedule_types.h"

namespace orx::scheduler {

// One tick before 1601-01-01: the "no time" value; every valid time is later.
constexpr DateTime kNoTime{DateTime::kNoTimeTicks};

constexpr bool IsValid(DateTime time) { return time.ticks() > DateTime::kEarliestTicks; }

// Stored time (ticks since 1601) to DateTime: -1 gives no time, below -1 throws TimeSystemError.
inline DateTime FromStoredTime(std::int64_t stored) { return DateTime::FromUtcTimeStamp(stored); }
constexpr std::int64_t ToStoredTime(DateTime time) { return time.ToUtcTimeStamp(); }
// No time in the stored form.
constexpr std::int64_t kNoStoredTime = ToStoredTime(kNoTime);
static_assert(kNoStoredTime == -1);

// Schedule flags.
constexpr std::uint32_t kFromLastDelivery = 0x1;
constexpr std::uint32_t kRandomPostpone = 0x2;
constexpr std::uint32_t kDisabled = 0x4;
constexpr std::uint32_t kDeleteWhenDone = 0x8;

enum class ScheduleKind { kBase, kOnStart, kSeconds, kDaily, kWeekly, kMonthly, kExactTime, kOther };

// The kind that a descriptor's serialisation id names; kOther for a type that is no schedule.
ScheduleKind KindOf(const MetaInfo* descriptor);

// The object of `holder` as the kind T; throws InvalidArgumentException when the holder's
// descriptor names another type.
template <class T>
const T& ScheduleAs(const SerObjectPtrT<ScheduleBase>& holder);

// Bounds on what a schedule may hold, so that its times never overflow: a daily period of at
// most a hundred years, and stored times (exact times, the conditions' first and last moments,
// deliveries) from -1 ("no time") to the end of year 9999.
constexpr std::uint32_t kMaxPeriodInDays = 36525;
constexpr std::int64_t kLatestStoredTime = DateTime(253402300800 * DateTime::kTicksPerSecond).ToUtcTimeStamp();

// Whether `stored` is no time or a stored time within the bounds.
constexpr bool IsStoredTimeInRange(std::int64_t stored)
{
    return stored >= kNoStoredTime && stored < kLatestStoredTime;
}

// False for a schedule that a rule cannot compute with: a period of 0 (the rule divides by it)
// or one past its bound, or a stored time out of range.
bool HasUsableTimes(const ScheduleBase& schedule, ScheduleKind kind);

// The next fire time before postpone: sOk, eNotFound when the schedule has no further fire
// time, eAlreadyDone for an on-start schedule that already ran since `store_start`, sFalse
// (and *next untouched) for a kind without a rule.
result_t NextFireTime(const ScheduleBase& schedule, ScheduleKind kind, DateTime now, DateTime last,
                      DateTime store_start, DateTime* next);

// `next` plus the schedule's postpone; `seed` mixes into a random postpone. No time stays.
DateTime PostponedFireTime(const ScheduleBase& schedule, DateTime next, std::uint32_t seed);

struct Window {
    DateTime start;
    DateTime end;
};

// The first allowed window of set conditions whose end lies after max(candidate, lower bound),
// clipped to the bounds; eNotFound when there is none.
result_t FindConditionWindow(const ScheduleConditions& conditions, bool day_based, bool local,
                             DateTime candidate, Window* out);

// The calculator's condition check on stored times, windows in UTC (see IScheduleCalculator).
result_t GetNextFireTime(std::int64_t time, const ScheduleConditions& conditions,
                         std::int64_t* out);

// The text form of a schedule for trace lines.
std::string DumpSchedule(const ScheduleBase* schedule, ScheduleKind kind);

// A time in trace lines: "DD.MM.YYYY HH:MM:SS.mmm GMT", or "<not valid>".
std::string TimeText(DateTime time);

// Template definitions.

namespace detail {
[[noreturn]] void ThrowScheduleKindMismatch();
}

template <class T>
const T& ScheduleAs(const SerObjectPtrT<ScheduleBase>& holder)
{
    if (!holder.descriptor() ||
        holder.descriptor()->serialization_id != MetaInfoTraits<T>::kId || !holder.get())
        detail::ThrowScheduleKindMismatch();
    return static_cast<const T&>(*holder.get());
}

}  // namespace orx::scheduler
