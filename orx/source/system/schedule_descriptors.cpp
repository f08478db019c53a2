// The descriptors of the scheduler's records.
#include "orx/field_table.h"
#include "orx/meta_info_catalogue.h"

namespace orx {

namespace {

using detail::BasePartField;
using detail::Describe;
using detail::InlineByteArrayField;
using detail::SerObjectPtrField;

// The window fields `from` and `duration` are counted in seconds of the day. The week-day mask
// uses 7 bits and so fits the 8-bit code, while the month-day mask uses 31 bits and needs the
// 32-bit one.
constexpr MetaInfoField kScheduleConditionsFields[] = {
    ORX_SIMPLE_FIELD(ScheduleConditions, from, type_code::kInt32),
    ORX_SIMPLE_FIELD(ScheduleConditions, duration, type_code::kInt32),
    ORX_SIMPLE_FIELD(ScheduleConditions, weekDays, type_code::kInt8),
    ORX_SIMPLE_FIELD(ScheduleConditions, monthDays, type_code::kInt32),
    ORX_SIMPLE_FIELD(ScheduleConditions, scheduleFrom, type_code::kDateTime),
    ORX_SIMPLE_FIELD(ScheduleConditions, scheduleTo, type_code::kDateTime),
    kFieldTableEnd,
};

// The schedule classes carry their class identity first but have no virtual base, so GCC
// computes the offsets of their members at compile time exactly as for plain records.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

constexpr MetaInfoField kScheduleBaseFields[] = {
    ORX_SIMPLE_FIELD(ScheduleBase, flags, type_code::kInt32),
    ORX_SIMPLE_FIELD(ScheduleBase, executionCount, type_code::kInt32),
    ORX_SIMPLE_FIELD(ScheduleBase, postponeTime, type_code::kInt32),
    ORX_EMBEDDED_FIELD(ScheduleBase, conditions),
    ORX_SIMPLE_FIELD(ScheduleBase, timeType, type_code::kInt32),
    kFieldTableEnd,
};

// The base part brings in the flags, counters, conditions and time type of ScheduleBase, so each
// kind lists only what it adds.
constexpr MetaInfoField kOnStartScheduleFields[] = {
    BasePartField<ScheduleBase>(),
    ORX_SIMPLE_FIELD(OnStartSchedule, delayInSeconds, type_code::kInt32),
    kFieldTableEnd,
};

// A period of 0 can be stored, but HasUsableTimes turns it down before a fire time is computed
// from it.
constexpr MetaInfoField kSecondsScheduleFields[] = {
    BasePartField<ScheduleBase>(),
    ORX_SIMPLE_FIELD(SecondsSchedule, periodInSeconds, type_code::kInt32),
    kFieldTableEnd,
};

// The time of day is in seconds after midnight: 10:30 is stored as 37800.
constexpr MetaInfoField kDailyScheduleFields[] = {
    BasePartField<ScheduleBase>(),
    ORX_SIMPLE_FIELD(DailySchedule, periodInDays, type_code::kInt32),
    ORX_SIMPLE_FIELD(DailySchedule, timeOfDay, type_code::kInt32),
    kFieldTableEnd,
};

// Monday is bit 0 and Sunday bit 6, so a schedule for Monday and Sunday stores 1 + 64 = 65.
constexpr MetaInfoField kWeeklyScheduleFields[] = {
    BasePartField<ScheduleBase>(),
    ORX_SIMPLE_FIELD(WeeklySchedule, weekDays, type_code::kInt8),
    ORX_SIMPLE_FIELD(WeeklySchedule, timeOfDay, type_code::kInt32),
    kFieldTableEnd,
};

// Day d is bit d - 1, so the 1st and the 15th are stored as 1 + 16384 = 16385.
constexpr MetaInfoField kMonthlyScheduleFields[] = {
    BasePartField<ScheduleBase>(),
    ORX_SIMPLE_FIELD(MonthlySchedule, monthDays, type_code::kInt32),
    ORX_SIMPLE_FIELD(MonthlySchedule, timeOfDay, type_code::kInt32),
    kFieldTableEnd,
};

constexpr MetaInfoField kExactTimeScheduleFields[] = {
    BasePartField<ScheduleBase>(),
    ORX_SIMPLE_FIELD(ExactTimeSchedule, exactTime, type_code::kDateTime),
    kFieldTableEnd,
};

#if defined(__i386__)
// The 32-bit layout adds up as follows: 4 bytes stand before flags, three 4-byte fields bring
// conditions to 16, its 32 bytes bring timeType to 48, and the whole ends at 52. Where pointers
// take 8 bytes the figures differ, hence the platform guard.
static_assert(offsetof(ScheduleBase, flags) == 4);
static_assert(offsetof(ScheduleBase, conditions) == 16);
static_assert(offsetof(ScheduleBase, timeType) == 48);
static_assert(sizeof(ScheduleBase) == 52);
// The first own member of a kind follows the 52 bytes of the base without padding.
static_assert(offsetof(DailySchedule, periodInDays) == 52);
#endif

#pragma GCC diagnostic pop

constexpr MetaInfoField kScheduleDescriptorFields[] = {
    InlineByteArrayField("scheduleReceiverId", offsetof(ScheduleDescriptor, scheduleReceiverId),
                         sizeof(ScheduleDescriptor::scheduleReceiverId)),
    ORX_SIMPLE_FIELD(ScheduleDescriptor, scheduleId, type_code::kInt32),
    SerObjectPtrField(MetaInfoTraits<ScheduleBase>::kId, "schedule",
                      offsetof(ScheduleDescriptor, schedule)),
    kFieldTableEnd,
};

// The descriptor is embedded by value here, whereas the schedule inside that descriptor is held
// through a pointer.
constexpr MetaInfoField kScheduleEntryFields[] = {
    ORX_EMBEDDED_FIELD(ScheduleEntry, schedule),
    ORX_SIMPLE_FIELD(ScheduleEntry, lastDeliveryTimeForStorage, type_code::kDateTime),
    ORX_SIMPLE_FIELD(ScheduleEntry, isDisabled, type_code::kBool),
    kFieldTableEnd,
};

constexpr MetaInfoField kSchedulerSettingsFields[] = {
    ORX_SIMPLE_FIELD(SchedulerSettings, asyncConcurrentSchedulesProcessing, type_code::kBool),
    kFieldTableEnd,
};

// The tables above must be defined before the descriptors that take them.
constexpr MetaInfo kScheduleConditions =
    Describe<ScheduleConditions>("ScheduleConditions", kScheduleConditionsFields);
constexpr MetaInfo kScheduleBase = Describe<ScheduleBase>("ScheduleBase", kScheduleBaseFields);
constexpr MetaInfo kOnStartSchedule =
    Describe<OnStartSchedule>("OnStartSchedule", kOnStartScheduleFields);
constexpr MetaInfo kSecondsSchedule =
    Describe<SecondsSchedule>("SecondsSchedule", kSecondsScheduleFields);
constexpr MetaInfo kDailySchedule = Describe<DailySchedule>("DailySchedule", kDailyScheduleFields);
constexpr MetaInfo kWeeklySchedule =
    Describe<WeeklySchedule>("WeeklySchedule", kWeeklyScheduleFields);
constexpr MetaInfo kMonthlySchedule =
    Describe<MonthlySchedule>("MonthlySchedule", kMonthlyScheduleFields);
constexpr MetaInfo kExactTimeSchedule =
    Describe<ExactTimeSchedule>("ExactTimeSchedule", kExactTimeScheduleFields);
constexpr MetaInfo kScheduleDescriptor =
    Describe<ScheduleDescriptor>("ScheduleDescriptor", kScheduleDescriptorFields);
constexpr MetaInfo kScheduleEntry = Describe<ScheduleEntry>("ScheduleEntry", kScheduleEntryFields);
constexpr MetaInfo kSchedulerSettings =
    Describe<SchedulerSettings>("SchedulerSettings", kSchedulerSettingsFields);

}  // namespace

// A new schedule kind needs a table, a descriptor and a cell here, and also a case in KindOf.
// Without that case KindOf gives kOther, and NextFireTime answers sFalse for it.
const MetaInfo* const MetaInfoTraits<ScheduleConditions>::cell = &kScheduleConditions;
const MetaInfo* const MetaInfoTraits<ScheduleBase>::cell = &kScheduleBase;
const MetaInfo* const MetaInfoTraits<OnStartSchedule>::cell = &kOnStartSchedule;
const MetaInfo* const MetaInfoTraits<SecondsSchedule>::cell = &kSecondsSchedule;
const MetaInfo* const MetaInfoTraits<DailySchedule>::cell = &kDailySchedule;
const MetaInfo* const MetaInfoTraits<WeeklySchedule>::cell = &kWeeklySchedule;
const MetaInfo* const MetaInfoTraits<MonthlySchedule>::cell = &kMonthlySchedule;
const MetaInfo* const MetaInfoTraits<ExactTimeSchedule>::cell = &kExactTimeSchedule;
const MetaInfo* const MetaInfoTraits<ScheduleDescriptor>::cell = &kScheduleDescriptor;
const MetaInfo* const MetaInfoTraits<ScheduleEntry>::cell = &kScheduleEntry;
const MetaInfo* const MetaInfoTraits<SchedulerSettings>::cell = &kSchedulerSettings;

}  // namespace orx
