// The scheduler's records: the common schedule part with its conditions, the six schedule
// kinds, the descriptor that names a receiver's schedule, the schedule store's row and the
// scheduler's settings. Times inside the records are stored times: 100-ns ticks since
// 1601-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>

#include "orx/datetime.h"
#include "orx/ser_object_ptr.h"

namespace orx {

// Defaults: no daily window, every weekday and every day of the month allowed.
struct ScheduleConditions {
    // Start of the daily window, seconds after midnight.
    std::uint32_t from = 0;
    // Length of the daily window in seconds; 0: the conditions are not set.
    std::uint32_t duration = 0;
    // Allowed weekdays: Monday bit 0 to Sunday bit 6.
    std::uint8_t weekDays = 0x7F;
    // Allowed days of the month: day d is bit d - 1.
    std::uint32_t monthDays = 0x7FFFFFFF;
    // First and last moment of the schedule's validity; 0 = not set.
    std::int64_t scheduleFrom = 0;
    std::int64_t scheduleTo = 0;
};

// The common part of every schedule kind; polymorphic, so a schedule object starts with its
// class identity. A kind's own fields are left as the memory held them by its default
// construction.
class ScheduleBase {
public:
    ScheduleBase() = default;
    ScheduleBase(const ScheduleBase&) = default;
    ScheduleBase& operator=(const ScheduleBase&) = default;
    virtual ~ScheduleBase() = default;

    std::uint32_t flags = 0;
    // Executions left; 0 = unlimited.
    std::uint32_t executionCount = 0;
    // Milliseconds added to each computed fire time.
    std::uint32_t postponeTime = 0;
    ScheduleConditions conditions;
    // 0: calendar computations in local time; any other value: in UTC.
    std::uint32_t timeType = 0;
};

class OnStartSchedule : public ScheduleBase {
public:
    std::uint32_t delayInSeconds;
};

class SecondsSchedule : public ScheduleBase {
public:
    std::uint32_t periodInSeconds;
};

class DailySchedule : public ScheduleBase {
public:
    std::uint32_t periodInDays;
    // Seconds after midnight.
    std::uint32_t timeOfDay;
};

class WeeklySchedule : public ScheduleBase {
public:
    std::uint8_t weekDays;
    std::uint32_t timeOfDay;
};

class MonthlySchedule : public ScheduleBase {
public:
    std::uint32_t monthDays;
    std::uint32_t timeOfDay;
};

class ExactTimeSchedule : public ScheduleBase {
public:
    std::int64_t exactTime;
};

// A receiver's schedule. Copies clone the schedule object through its descriptor; the last
// holder destroys it.
struct ScheduleDescriptor {
    // The receiver id zeroed and no schedule; the schedule id and the fire time are left as the
    // memory held them.
    ScheduleDescriptor() noexcept : scheduleReceiverId{} {}

    std::uint8_t scheduleReceiverId[16];
    std::uint32_t scheduleId;
    SerObjectPtrT<ScheduleBase> schedule;
    // Not serialised: the entry's fire time as a stored time, or -1 for none.
    std::int64_t fireTime;
};

// One row of the schedule store.
struct ScheduleEntry {
    ScheduleDescriptor schedule;
    // Not serialised: times counted from 1970, no time when not set.
    std::int64_t nextTime = DateTime::kNoTimeTicks;
    std::int64_t fireTime = DateTime::kNoTimeTicks;
    std::int64_t lastDelivery = DateTime::kNoTimeTicks;
    // The last delivery as a stored time, filled just before saving.
    std::int64_t lastDeliveryTimeForStorage = 0;
    // Not serialised: the entry's state bits.
    std::uint8_t state = 0;
    bool isDisabled = false;
};

struct SchedulerSettings {
    bool asyncConcurrentSchedulesProcessing;
};

}  // namespace orx
