/*
 * Computes when a schedule fires next, fits times into the windows of its conditions, and writes
 * schedules and times as text. NextFireTime leads: it rejects unusable values, picks the reference
 * times, gets a candidate from KindRule and, when conditions are set, has ApplyConditions move or
 * refuse it. FindConditionWindow serves both that path and GetNextFireTime. The ScheduleKind
 * passed in must match the object's real class, because the code downcasts by it without a check.
 * Nothing is kept here between calls; a random postponement draws on std::rand.
 */
#include "schedule_kinds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "orx/exception.h"
#include "orx/trace_operands.h"
#include "schedule_calendar.h"

namespace orx::scheduler {

namespace {

// The calendar searches look this many days ahead.
constexpr int kSearchDays = 367;
// Longer than a leap year, so every day of the month and every weekday occurs within it. A
// combination of both masks may still be absent: no 31st fell on a Saturday in 2023, and a search
// over such a stretch finds nothing.
constexpr std::int64_t kSearchSpan = kSearchDays * kDay;  // 317,088,000,000,000 ticks

// These masks allow every day. They fill the place of the mask a kind lacks, so a weekly schedule
// is filtered by weekday only and a monthly one by day of the month only.
constexpr std::uint8_t kAllWeekDays = 0x7F;
constexpr std::uint32_t kAllMonthDays = 0x7FFFFFFF;

// Every time type other than 0 is treated as UTC.
bool IsLocal(const ScheduleBase& schedule) { return schedule.timeType == 0; }
// The duration alone decides whether conditions apply; with 0, NextFireTime does not call
// ApplyConditions, whatever the masks hold.
bool ConditionsSet(const ScheduleConditions& conditions) { return conditions.duration != 0; }

// For these kinds FindConditionWindow rounds the date bounds down to midnight.
bool IsDayBased(ScheduleKind kind)
{
    return kind == ScheduleKind::kDaily || kind == ScheduleKind::kWeekly ||
           kind == ScheduleKind::kMonthly;
}


std::int64_t WindowEndOfDay(const ScheduleConditions& conditions)
{
    // Added in 64 bits, because the sum of two 32-bit values may not fit in 32. The result may
    // pass 86400: from 79200 (22:00) with duration 14400 ends at 93600.
    return static_cast<std::int64_t>(conditions.from) + conditions.duration;
}

// Whether `time` lies in the window of an allowed day (the window ends at its day's end).
bool InWindow(const ScheduleConditions& conditions, bool local, DateTime time)
{
    // Only the window of the time's own day is tested. With a window from 22:00 lasting four
    // hours, 23:00 (82800) is inside, but 01:00 on the next day (3600) is below `from` and so
    // outside.
    const std::tm fields = BreakDown(time, local);
    const std::uint32_t of_day = SecondsOfDay(fields);
    return DayAllowed(fields, conditions.weekDays, conditions.monthDays) &&
           conditions.from <= of_day && of_day < WindowEndOfDay(conditions);
}

// The converted bound, rounded down to its midnight for the day-based kinds; no time when unset.
DateTime Bound(std::int64_t stored, bool day_based, bool local)
{
    if (stored == 0)
        return kNoTime;
    const DateTime bound = FromStoredTime(stored);
    // An upper bound of 10 March 15:00 becomes 10 March 00:00 for a day-based kind. As callers
    // treat the upper bound as exclusive, the whole of 10 March is then shut out.
    return day_based && IsValid(bound) ? Midnight(bound, local) : bound;
}

// The start of the first window of an allowed day that opens at or after `time` without
// reaching back over it, or no time within the search span. Everything between `time` and it
// lies outside every window.
DateTime NextWindowOpening(const ScheduleConditions& conditions, bool local, DateTime time)
{
    // With a window from 08:00, a time of 06:00 on an allowed day gives 08:00 the same day, while
    // 20:00 gives 08:00 on the next allowed day.
    const std::tm fields = BreakDown(time, local);
    if (DayAllowed(fields, conditions.weekDays, conditions.monthDays) &&
        SecondsOfDay(fields) < conditions.from)
        return ComposeDay(fields, conditions.from, local);
    DayCursor cursor(fields);
    if (!cursor.AdvanceToAllowed(conditions.weekDays, conditions.monthDays, kSearchDays))
        return kNoTime;
    return ComposeDay(cursor.Day(), conditions.from, local);
}

// The first candidate start + k periods (k >= 0) that lies in a window, below `limit`.
result_t SearchByPeriods(const ScheduleConditions& conditions, bool local, DateTime candidate,
                         std::int64_t period, DateTime limit, DateTime* next)
{
    // The period must be positive, which HasUsableTimes has ensured by now. The limit is
    // exclusive.
    while (candidate < limit) {
        if (InWindow(conditions, local, candidate)) {
            *next = candidate;
            return sOk;
        }
        // Candidates before the next window opening are all outside: step over them at once.
        const DateTime opening = NextWindowOpening(conditions, local, candidate);
        if (!IsValid(opening) || opening >= limit)
            return eNotFound;
        // Rounds up to whole periods, so the candidate stays on its grid and does not land before
        // the opening: 250 seconds ahead with a period of 100 gives 3 steps, 300 seconds. That may
        // overshoot a short window, and the loop then aims at the next one. If the opening is not
        // ahead, a single step keeps the loop moving.
        const std::int64_t steps = opening > candidate
                                       ? (opening - candidate + period - 1) / period
                                       : 1;
        // Every step goes forward; one that cannot be counted has no time within the limit.
        std::int64_t span = 0;
        std::int64_t stepped = 0;
        if (__builtin_mul_overflow(steps, period, &span) ||
            __builtin_add_overflow(candidate.ticks(), span, &stepped) || span <= 0)
            return eNotFound;
        candidate = DateTime(stepped);
    }
    return eNotFound;
}

// Seconds and daily: one period after the start, then on the start plus whole periods (whole
// seconds counted from the start, the sub-second part of the reference kept).
result_t PeriodRule(DateTime start, DateTime first, DateTime third, std::int64_t period,
                    DateTime* next)
{
    // A reference before the start (a last delivery before it) counts from the start too.
    if (first < start || !IsValid(third) || third < start) {
        *next = start + period;
        return sOk;
    }
    // With start 10:00:00, a period of 60 seconds and a reference of 10:02:30.4, 150 seconds have
    // elapsed, 150 % 60 is 30, and the result is 30 seconds later, 10:03:00.4. A reference exactly
    // on the grid gives remainder 0 and moves a full period on, so the result is always later than
    // the reference.
    const std::int64_t elapsed_seconds = (third - start) / kSecond;
    const std::int64_t period_seconds = period / kSecond;
    *next = third + (period_seconds - elapsed_seconds % period_seconds) * kSecond;
    return sOk;
}

// Weekly and monthly: the first allowed day at or after the base whose time of day T is still
// ahead.
result_t DayMaskRule(const ScheduleBase& schedule, std::uint8_t week_days,
                     std::uint32_t month_days, std::uint32_t time_of_day, DateTime first,
                     DateTime third, DateTime* next)
{
    const bool local = IsLocal(schedule);
    const ScheduleConditions& conditions = schedule.conditions;
    // The search starts from `third` if it is valid, otherwise from the current time passed as
    // `first`. A scheduleFrom in the conditions can only move the base later.
    DateTime base = IsValid(third) ? third : first;
    if (ConditionsSet(conditions) && conditions.scheduleFrom != 0)
        base = std::max(base, Midnight(FromStoredTime(conditions.scheduleFrom), local));
    const std::tm fields = BreakDown(base, local);
    // The comparison is strict so that a base exactly at the time of day moves on: after a
    // delivery on Monday at 10:00:00, a schedule for Mondays at 10:00 gives the following Monday
    // instead of the same moment again.
    if (DayAllowed(fields, week_days, month_days) && SecondsOfDay(fields) < time_of_day) {
        *next = ComposeDay(fields, time_of_day, local);
        return sOk;
    }
    DayCursor cursor(fields);
    if (!cursor.AdvanceToAllowed(week_days, month_days, kSearchDays))
        return eNotFound;
    *next = ComposeDay(cursor.Day(), time_of_day, local);
    return sOk;
}

// Weekly and monthly under set conditions, without FromLastDelivery: walk the days allowed by
// both the kind's masks and the conditions' until the kind's time of day lies in a window.
result_t SearchByDays(const ScheduleConditions& conditions, bool local, std::uint8_t week_days,
                      std::uint32_t month_days, DateTime candidate, DateTime* next)
{
    // The search ends 367 days after the first candidate or at the midnight of scheduleTo,
    // whichever comes first.
    DateTime limit = candidate + kSearchSpan;
    if (conditions.scheduleTo != 0)
        limit = std::min(limit, Bound(conditions.scheduleTo, true, local));
    const std::tm first_fields = BreakDown(candidate, local);
    // The clock time of the first candidate is reused for each later day. Composing it anew per
    // day keeps the local clock time across daylight saving changes, which adding 24 hours would
    // not.
    const std::uint32_t of_day = SecondsOfDay(first_fields);
    const std::uint8_t both_week = week_days & conditions.weekDays;
    const std::uint32_t both_month = month_days & conditions.monthDays;
    DayCursor cursor(first_fields);
    // A time of day outside the window is not detected up front: for 06:00 against a window of
    // 08:00 to 10:00, the loop walks the allowed days until the limit or the cursor gives out,
    // then returns eNotFound.
    while (candidate < limit) {
        if (InWindow(conditions, local, candidate)) {
            *next = candidate;
            return sOk;
        }
        if (!cursor.AdvanceToAllowed(both_week, both_month, kSearchDays))
            return eNotFound;
        candidate = ComposeDay(cursor.Day(), of_day, local);
    }
    return eNotFound;
}

// The strict rule of an exact time under set conditions, without FromLastDelivery.
result_t StrictExactTime(const ScheduleConditions& conditions, bool local, DateTime exact,
                         DateTime now)
{
    // An exact time equal to now still counts. The lower date bound is inclusive and the upper
    // exclusive, and neither is rounded to midnight. The time is never moved: it fits as it stands
    // or there is none.
    if (exact < now)
        return eNotFound;
    const DateTime lo = Bound(conditions.scheduleFrom, false, local);
    const DateTime hi = Bound(conditions.scheduleTo, false, local);
    if ((IsValid(lo) && exact < lo) || (IsValid(hi) && exact >= hi))
        return eNotFound;
    return InWindow(conditions, local, exact) ? sOk : eNotFound;
}

// The kind's own rule, from the reference times.
result_t KindRule(const ScheduleBase& schedule, ScheduleKind kind, DateTime first, DateTime last,
                  DateTime third, DateTime store_start, DateTime start, DateTime* next)
{
    // `first` is the current time, `last` the last delivery and `third` the reference to count
    // from. Only sOk comes with a value in *next; NextFireTime passes the other results straight
    // to its caller.
    switch (kind) {
    case ScheduleKind::kSeconds: {
        const auto& seconds = static_cast<const SecondsSchedule&>(schedule);
        return PeriodRule(start, first, third,
                          static_cast<std::int64_t>(seconds.periodInSeconds) * kSecond, next);
    }
    case ScheduleKind::kDaily: {
        const auto& daily = static_cast<const DailySchedule&>(schedule);
        // The start's own time of day is dropped by going to its midnight, so firings follow
        // timeOfDay and not the hour at which the store started. A day counts as 86400 seconds in
        // the period.
        const DateTime first_firing =
            Midnight(start, IsLocal(schedule)) + static_cast<std::int64_t>(daily.timeOfDay) * kSecond;
        return PeriodRule(first_firing, first, third,
                          static_cast<std::int64_t>(daily.periodInDays) * kDay, next);
    }
    case ScheduleKind::kWeekly: {
        const auto& weekly = static_cast<const WeeklySchedule&>(schedule);
        return DayMaskRule(schedule, weekly.weekDays, kAllMonthDays, weekly.timeOfDay, first,
                           third, next);
    }
    case ScheduleKind::kMonthly: {
        const auto& monthly = static_cast<const MonthlySchedule&>(schedule);
        return DayMaskRule(schedule, kAllWeekDays, monthly.monthDays, monthly.timeOfDay, first,
                           third, next);
    }
    case ScheduleKind::kOnStart: {
        const auto& on_start = static_cast<const OnStartSchedule&>(schedule);
        // The time is counted from the start of the store, so a delivery before that moment does
        // not stop a new firing, while one at or after it yields eAlreadyDone. The result may lie
        // before now if the delay has already passed.
        const DateTime at = store_start + static_cast<std::int64_t>(on_start.delayInSeconds) * kSecond;
        if (IsValid(last) && last >= at)
            return eAlreadyDone;
        *next = at;
        return sOk;
    }
    case ScheduleKind::kExactTime: {
        const auto& exact = static_cast<const ExactTimeSchedule&>(schedule);
        // A time already past is still returned if no delivery at or after it is known; under set
        // conditions without kFromLastDelivery, StrictExactTime refuses it later.
        const DateTime at = FromStoredTime(exact.exactTime);
        if (IsValid(last) && last >= at)
            return eNotFound;
        *next = at;
        return sOk;
    }
    default: return sFalse;
    }
}

// The period of a periodic kind in ticks.
std::int64_t PeriodOf(const ScheduleBase& schedule, ScheduleKind kind)
{
    // Call this only for the seconds and daily kinds, since any other kind would be cast to
    // DailySchedule. The period is widened before the multiplication: at 10,000,000 ticks a
    // second, 430 seconds already exceeds 32 bits.
    if (kind == ScheduleKind::kSeconds)
        return static_cast<std::int64_t>(
                   static_cast<const SecondsSchedule&>(schedule).periodInSeconds) * kSecond;
    return static_cast<std::int64_t>(static_cast<const DailySchedule&>(schedule).periodInDays) *
           kDay;
}

// The conditions applied after the kind's rule.
result_t ApplyConditions(const ScheduleBase& schedule, ScheduleKind kind, DateTime now,
                         DateTime* next)
{
    const ScheduleConditions& conditions = schedule.conditions;
    const bool local = IsLocal(schedule);
    const bool from_last = (schedule.flags & kFromLastDelivery) != 0;
    // This branch places the firing at the window itself: a candidate of 06:00 with a window from
    // 08:00 becomes 08:00, even if that is off the schedule's own grid. The strict branches below
    // keep the kind's times and only pick one that already lies in a window.
    if (from_last || kind == ScheduleKind::kOnStart) {
        // An overdue candidate is raised to now first, so that no window already past is chosen; a
        // start schedule without the flag keeps its own time.
        const DateTime candidate = from_last ? std::max(*next, now) : *next;
        Window window{};
        if (Failed(FindConditionWindow(conditions, IsDayBased(kind), local, candidate, &window)))
            return eNotFound;
        *next = window.start > candidate ? window.start : candidate;
        return sOk;
    }
    switch (kind) {
    case ScheduleKind::kSeconds:
    case ScheduleKind::kDaily: {
        // The span is measured from now, not from the candidate.
        DateTime limit = now + kSearchSpan;
        if (conditions.scheduleTo != 0)
            limit = std::min(limit, Bound(conditions.scheduleTo, kind == ScheduleKind::kDaily, local));
        return SearchByPeriods(conditions, local, *next, PeriodOf(schedule, kind), limit, next);
    }
    case ScheduleKind::kWeekly: {
        const std::uint8_t mask = static_cast<const WeeklySchedule&>(schedule).weekDays;
        // Masks without a common day can never match, so the walk over the days is skipped.
        if ((mask & conditions.weekDays) == 0)
            return eNotFound;
        return SearchByDays(conditions, local, mask, kAllMonthDays, *next, next);
    }
    case ScheduleKind::kMonthly: {
        const std::uint32_t mask = static_cast<const MonthlySchedule&>(schedule).monthDays;
        if ((mask & conditions.monthDays) == 0)
            return eNotFound;
        return SearchByDays(conditions, local, kAllWeekDays, mask, *next, next);
    }
    case ScheduleKind::kExactTime: return StrictExactTime(conditions, local, *next, now);
    // Kinds without fire times do not get this far: NextFireTime returns for them before calling.
    default: return sOk;
    }
}

void AppendDateTime(std::string& text, std::int64_t stored, bool local)
{
    if (stored == 0) {
        text += "<not set>";
        return;
    }
    const DateTime time = FromStoredTime(stored);
    const std::tm fields = BreakDown(time, local);
    // 10000 ticks are one millisecond. A remainder takes the sign of the dividend in C++, so
    // negative ticks could give -250, which the next step turns into 750 to keep three digits.
    std::int64_t milliseconds = (time.ticks() % kSecond) / 10000;
    if (milliseconds < 0)
        milliseconds += 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%d %02d:%02d:%02d.%03d %s", fields.tm_mday,
                  fields.tm_mon + 1, fields.tm_year + 1900, fields.tm_hour, fields.tm_min,
                  fields.tm_sec, static_cast<int>(milliseconds), local ? "" : "GMT");
    text += buffer;
}

void AppendTimeOfDay(std::string& text, std::uint32_t seconds)
{
    // The parts are not padded with zeros: 32700 seconds appears as 9:5:0.
    text += std::to_string(seconds / 3600) + ":" + std::to_string(seconds / 60 % 60) + ":" +
            std::to_string(seconds % 60);
}

}  // namespace

namespace detail {

// Leaves only by throwing, so control does not come back to the caller.
void ThrowScheduleKindMismatch()
{
    InvalidArgumentException exception("anyptr_helpers", 52, eInvalidArg);
    exception.SetMessage(u"Contained serializable doesn`t match the requested one");
    throw exception;
}

}  // namespace detail

ScheduleKind KindOf(const MetaInfo* descriptor)
{
    if (!descriptor)
        return ScheduleKind::kOther;
    // Ids are compared, not descriptor addresses. A class with any other id is kOther, even if it
    // derives from ScheduleBase.
    switch (descriptor->serialization_id) {
    case MetaInfoTraits<ScheduleBase>::kId: return ScheduleKind::kBase;
    case MetaInfoTraits<OnStartSchedule>::kId: return ScheduleKind::kOnStart;
    case MetaInfoTraits<SecondsSchedule>::kId: return ScheduleKind::kSeconds;
    case MetaInfoTraits<DailySchedule>::kId: return ScheduleKind::kDaily;
    case MetaInfoTraits<WeeklySchedule>::kId: return ScheduleKind::kWeekly;
    case MetaInfoTraits<MonthlySchedule>::kId: return ScheduleKind::kMonthly;
    case MetaInfoTraits<ExactTimeSchedule>::kId: return ScheduleKind::kExactTime;
    default: return ScheduleKind::kOther;
    }
}

bool HasUsableTimes(const ScheduleBase& schedule, ScheduleKind kind)
{
    const ScheduleConditions& conditions = schedule.conditions;
    // The bounds are checked even when the duration is 0, because NextFireTime may use
    // scheduleFrom as its reference without set conditions.
    if (!IsStoredTimeInRange(conditions.scheduleFrom) || !IsStoredTimeInRange(conditions.scheduleTo))
        return false;
    switch (kind) {
    case ScheduleKind::kSeconds:
        return static_cast<const SecondsSchedule&>(schedule).periodInSeconds != 0;
    case ScheduleKind::kDaily: {
        // A full 32-bit number of days times kDay (864,000,000,000 ticks) would overflow 64 bits,
        // hence the upper limit. A 32-bit number of seconds fits, so that kind only has to rule
        // out 0.
        const std::uint32_t period = static_cast<const DailySchedule&>(schedule).periodInDays;
        return period != 0 && period <= kMaxPeriodInDays;
    }
    case ScheduleKind::kExactTime:
        return IsStoredTimeInRange(static_cast<const ExactTimeSchedule&>(schedule).exactTime);
    default: return true;
    }
}

result_t NextFireTime(const ScheduleBase& schedule, ScheduleKind kind, DateTime now, DateTime last,
                      DateTime store_start, DateTime* next)
{
    // On every result other than sOk, *next is left as the caller had it, since the work is done
    // on a local candidate.
    if (kind == ScheduleKind::kBase || kind == ScheduleKind::kOther)
        return sFalse;
    // A period of 0 has no next time (and must never reach the division by it).
    if (!HasUsableTimes(schedule, kind))
        return eNotFound;
    const ScheduleConditions& conditions = schedule.conditions;
    const bool conditions_set = ConditionsSet(conditions);
    if (conditions_set && conditions.scheduleTo != 0 && ToStoredTime(now) >= conditions.scheduleTo)
        return eNotFound;
    // Periods are counted from scheduleFrom if the conditions give one, otherwise from the start
    // of the store.
    const DateTime start = conditions_set && conditions.scheduleFrom != 0
                               ? FromStoredTime(conditions.scheduleFrom)
                               : store_start;
    // With this flag, counting goes on from the last delivery, or from scheduleFrom if there was
    // none; without it, from now. The reference may therefore be invalid, and PeriodRule and
    // DayMaskRule both handle that.
    const bool from_last = (schedule.flags & kFromLastDelivery) != 0;
    // The converted scheduleFrom of 0 is 1601-01-01 exactly, which is not a valid time.
    const DateTime third = !from_last             ? now
                           : IsValid(last)        ? last
                                                  : FromStoredTime(conditions.scheduleFrom);
    DateTime candidate = kNoTime;
    const result_t result = KindRule(schedule, kind, now, last, third, store_start, start, &candidate);
    // Compared with sOk rather than tested with Failed, so that sFalse also stops here while the
    // candidate is still unset.
    if (result != sOk)
        return result;
    if (conditions_set) {
        const result_t applied = ApplyConditions(schedule, kind, now, &candidate);
        if (Failed(applied))
            return applied;
    }
    *next = candidate;
    return sOk;
}

DateTime PostponedFireTime(const ScheduleBase& schedule, DateTime next, std::uint32_t seed)
{
    if (schedule.postponeTime == 0 || !IsValid(next))
        return next;
    // The delay is in milliseconds, and the factor of 10000 at the end turns it into ticks.
    std::int64_t delay = schedule.postponeTime;
    if ((schedule.flags & kRandomPostpone) != 0) {
        // r runs from 0 to 32766 and is divided by 32767, so the random delay stays below
        // postponeTime. With postponeTime 60000 and r 16384 it is 30000 milliseconds. The product
        // is formed in 64 bits to avoid overflow.
        const std::uint32_t r = (static_cast<std::uint32_t>(std::rand()) ^ seed) % 0x7FFFu;
        delay = static_cast<std::int64_t>(r) * schedule.postponeTime / 0x7FFF;
    }
    return next + delay * 10000;
}

result_t FindConditionWindow(const ScheduleConditions& conditions, bool day_based, bool local,
                             DateTime candidate, Window* out)
{
    // Unset bounds come back as no time, which is why each use below asks IsValid first.
    const DateTime lo = Bound(conditions.scheduleFrom, day_based, local);
    const DateTime hi = Bound(conditions.scheduleTo, day_based, local);
    DateTime c = candidate;
    if (IsValid(lo) && candidate < lo)
        c = lo;
    else if (IsValid(hi) && hi <= candidate)
        return eNotFound;
    const std::tm fields = BreakDown(c, local);
    std::tm day = fields;
    // The current day is kept while its window is still open or yet to open; otherwise the next
    // allowed day is taken. The end is exclusive, so a time exactly at it moves on.
    if (!DayAllowed(fields, conditions.weekDays, conditions.monthDays) ||
        SecondsOfDay(fields) >= WindowEndOfDay(conditions)) {
        DayCursor cursor(fields);
        if (!cursor.AdvanceToAllowed(conditions.weekDays, conditions.monthDays, kSearchDays))
            return eNotFound;
        day = cursor.Day();
    }
    const DateTime midnight = ComposeDay(day, 0, local);
    // The end may fall on the next day: 22:00 with four hours ends at 02:00.
    Window window{midnight + static_cast<std::int64_t>(conditions.from) * kSecond,
                  midnight + WindowEndOfDay(conditions) * kSecond};
    // The window is clipped to the date bounds. A window of 08:00 to 10:00 with a lower bound of
    // 09:00 and an upper one of 09:30 that day becomes 09:00 to 09:30. If clipping leaves nothing,
    // the result is eNotFound and *out is untouched.
    if (IsValid(lo) && window.start < lo)
        window.start = lo;
    if (IsValid(hi) && window.start >= hi)
        return eNotFound;
    if (IsValid(lo) && window.end < lo)
        return eNotFound;
    if (IsValid(hi) && window.end >= hi)
        window.end = hi;
    *out = window;
    return sOk;
}

result_t GetNextFireTime(std::int64_t time, const ScheduleConditions& conditions,
                         std::int64_t* out)
{
    // Without conditions every time fits and is returned unchanged.
    if (conditions.duration == 0) {
        *out = time;
        return sOk;
    }
    if (conditions.scheduleTo != 0 && time >= conditions.scheduleTo)
        return eNotMatched;
    const DateTime at = FromStoredTime(time);
    Window window{};
    // The window is sought in UTC and with unrounded date bounds, as no schedule is at hand to
    // tell its kind or time type.
    if (Failed(FindConditionWindow(conditions, false, false, at, &window)))
        return eNotMatched;
    // sOk means the given time fits as it is, sFalse that it was moved: 06:00 with a window from
    // 08:00 gives 08:00 and sFalse. On eNotMatched *out is not written.
    if (at >= window.start) {
        *out = time;
        return sOk;
    }
    *out = ToStoredTime(window.start);
    return sFalse;
}

std::string DumpSchedule(const ScheduleBase* schedule, ScheduleKind kind)
{
    std::string text;
    // `schedule` must not be null, as it is dereferenced here before the kind is looked at.
    const bool local = IsLocal(*schedule);
    switch (kind) {
    case ScheduleKind::kOnStart:
        text = "OnStartSchedule{delay: " +
               std::to_string(static_cast<const OnStartSchedule*>(schedule)->delayInSeconds) +
               "sec.";
        break;
    case ScheduleKind::kSeconds:
        text = "SecondsSchedule{period: " +
               std::to_string(static_cast<const SecondsSchedule*>(schedule)->periodInSeconds) +
               "sec.";
        break;
    case ScheduleKind::kDaily: {
        const auto* daily = static_cast<const DailySchedule*>(schedule);
        text = "DailySchedule{period: " + std::to_string(daily->periodInDays) + "days, time: ";
        AppendTimeOfDay(text, daily->timeOfDay);
        break;
    }
    case ScheduleKind::kWeekly: {
        const auto* weekly = static_cast<const WeeklySchedule*>(schedule);
        text = std::string("WeeklySchedule{week days: ") + HexText(weekly->weekDays).c_str() +
               "days, time: ";
        AppendTimeOfDay(text, weekly->timeOfDay);
        break;
    }
    case ScheduleKind::kMonthly: {
        const auto* monthly = static_cast<const MonthlySchedule*>(schedule);
        text = std::string("MonthlySchedule{month days: ") + HexText(monthly->monthDays).c_str() +
               "days, time: ";
        AppendTimeOfDay(text, monthly->timeOfDay);
        break;
    }
    case ScheduleKind::kExactTime:
        text = "ExactTimeSchedule{exact time: ";
        AppendDateTime(text, static_cast<const ExactTimeSchedule*>(schedule)->exactTime, local);
        break;
    // The base and unknown kinds come here, so only fields of ScheduleBase are read. This branch
    // closes its own brace and returns without the address.
    default: {
        const ScheduleConditions& conditions = schedule->conditions;
        text = std::string("<unknown schedule type>{flags: ") + HexText(schedule->flags).c_str() +
               ", count: " + std::to_string(schedule->executionCount) +
               ", postpone: " + std::to_string(schedule->postponeTime) +
               ", time type: " + std::to_string(schedule->timeType) + ", conditions: ";
        if (conditions.duration == 0) {
            text += "<not set>";
        } else {
            text += "{from: " + std::to_string(conditions.from) +
                    ", duration: " + std::to_string(conditions.duration) +
                    ", week days: " + HexText(conditions.weekDays).c_str() +
                    ", month days: " + HexText(conditions.monthDays).c_str() + ", from date: ";
            AppendDateTime(text, conditions.scheduleFrom, local);
            text += ", to date: ";
            AppendDateTime(text, conditions.scheduleTo, local);
            text += "}";
        }
        return text + "}";
    }
    }
    // Closes the brace that the branches ending in `break` leave open; a new branch has to do the
    // same or return by itself.
    return text + " " + AddressText(schedule).c_str() + "}";
}

std::string TimeText(DateTime time)
{
    // Checked first because an invalid time need not break down into calendar fields. Valid times
    // are written in UTC with the GMT suffix.
    if (!IsValid(time))
        return "<not valid>";
    std::string text;
    AppendDateTime(text, ToStoredTime(time), false);
    return text;
}

}  // namespace orx::scheduler
