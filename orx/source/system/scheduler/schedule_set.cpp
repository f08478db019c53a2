/*
 * Holds schedules as rows, works out when each fires next and tracks the earliest of those times
 * in nearest_. GetFiredSchedules marks due rows as in flight and hands out their indices; MarkDone
 * or MarkFailed must then report the outcome under the same index, which brings the row back into
 * firing, retires it or parks it until its receiver attaches. Removal only flags a row as deleted,
 * so indices stay stable, and TakeFreeRow recycles such rows later. Public operations take the
 * set's mutex, while the private helpers rely on it being held. Setting, removing and collecting
 * schedules also check for a changed local time offset, after which rows in local time are
 * computed anew.
 */
#include "schedule_set.h"

#include <cstring>
#include <string>

#include "orx/trace_message.h"
#include "schedule_calendar.h"
#include "schedule_kinds.h"
#include "schedule_receivers.h"

namespace orx::scheduler {

namespace {

using namespace entry_state;

ScheduleReceiverId ReceiverOf(const ScheduleEntry& row)
{
    ScheduleReceiverId id;
    std::memcpy(id.bytes, row.schedule.scheduleReceiverId, sizeof(id.bytes));
    return id;
}

std::string PairOf(const ScheduleEntry& row)
{
    return SchedulePairText(ReceiverOf(row), row.schedule.scheduleId);
}

// The outcome lines write the pair with braces of their own around the receiver id text.
std::string OutcomePairOf(const ScheduleEntry& row)
{
    return "{" + ReceiverIdText(ReceiverOf(row)) + "}." + std::to_string(row.schedule.scheduleId);
}

bool Matches(const ScheduleEntry& row, const ScheduleReceiverId& id)
{
    return std::memcmp(row.schedule.scheduleReceiverId, id.bytes, sizeof(id.bytes)) == 0;
}

// A row in flight is left out until its outcome is reported, so it cannot be handed out twice.
bool TakesPartInFiring(const ScheduleEntry& row)
{
    return !row.isDisabled && (row.state & (kDeleted | kInFlight | kSuspended)) == 0;
}

// A row without a schedule object counts as local.
bool IsUtcRow(const ScheduleEntry& row)
{
    return row.schedule.schedule.get() && row.schedule.schedule.get()->timeType != 0;
}

std::uint32_t PostponeSeed()
{
    return static_cast<std::uint32_t>((DateTime::Current().ticks() / kSecond) % 0x7FFFFFFF);
}

}  // namespace

// store_start_ is what on-start schedules are measured against: one delivered since then does not
// run again. The offset is detected here so that later checks have a real value to compare with.
ScheduleSet::ScheduleSet(ITracer* tracer, IAllocator* allocator)
    : tracer_(tracer),
      allocator_(allocator),
      store_start_(DateTime::Current()),
      nearest_(kNoTime),
      postpone_seed_(PostponeSeed())
{
    DetectLocalTimeShift();
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "UTC<->Local: " << std::to_string(utc_offset_).c_str();
}

ScheduleSet::~ScheduleSet() = default;

// Breaks the same instant down as UTC and as local time, then composes both without the local
// conversion, so their difference is the current offset from UTC. Returns true when it differs
// from the remembered one; the caller then has to recompute the rows, since only the offset is
// updated here.
bool ScheduleSet::DetectLocalTimeShift()
{
    const DateTime now = DateTime::Current();
    const std::tm utc = BreakDown(now, false);
    const std::tm local = BreakDown(now, true);
    const std::int64_t offset =
        ComposeDay(local, SecondsOfDay(local), false) - ComposeDay(utc, SecondsOfDay(utc), false);
    if (offset == utc_offset_)
        return false;
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "local time has shifted: " << std::to_string(utc_offset_).c_str()
        << " -> " << std::to_string(offset).c_str();
    utc_offset_ = offset;
    return true;
}

// Can only move nearest_ earlier. Whoever needs it to move later must reset it to kNoTime and fold
// the rows in again.
void ScheduleSet::FoldIntoNearest(DateTime fire_time)
{
    // A row without a fire time never fires, so it never decides the nearest one.
    if (IsValid(fire_time) && (!IsValid(nearest_) || nearest_ > fire_time))
        nearest_ = fire_time;
}

// Turns the rule's result into row state. With no further time the row is deleted or disabled for
// good, an on-start schedule that already ran is only suspended, and in both cases nearest_ is
// left alone. Otherwise the time is stored and folded into nearest_.
void ScheduleSet::ComputeNextFireTime(ScheduleEntry& row)
{
    const ScheduleBase* schedule = row.schedule.schedule.get();
    const ScheduleKind kind = KindOf(row.schedule.schedule.descriptor());
    // Starts from the stored time because a kind without a rule leaves `next` untouched, and such
    // a row then keeps the time it had.
    DateTime next(row.nextTime);
    const result_t result =
        schedule ? NextFireTime(*schedule, kind, DateTime::Current(), DateTime(row.lastDelivery),
                                store_start_, &next)
                 : sFalse;
    if (result == eNotFound) {
        const bool delete_when_done = (schedule->flags & kDeleteWhenDone) != 0;
        ORX_TRACE(tracer_.get(), kTraceInfo)
            << "sched\t" << "schedule has no next time - "
            << (delete_when_done ? "deleted" : "disabled") << ": " << PairOf(row).c_str();
        if (delete_when_done)
            row.state |= kDeleted;
        else
            row.isDisabled = true;
        dirty_ = true;
        return;
    }
    if (result == eAlreadyDone) {
        ORX_TRACE(tracer_.get(), kTraceInfo)
            << "sched\t" << "schedule has no next time - temporary disabled: " << PairOf(row).c_str();
        row.state |= kSuspended;
        return;
    }
    // nextTime keeps the time before the postpone and fireTime the one after it; firing and
    // nearest_ go by fireTime.
    row.nextTime = next.ticks();
    row.fireTime = (schedule ? PostponedFireTime(*schedule, next, postpone_seed_) : next).ticks();
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "schedule next fire time is " << TimeText(DateTime(row.fireTime)).c_str() << ": "
        << PairOf(row).c_str();
    FoldIntoNearest(DateTime(row.fireTime));
}

void ScheduleSet::RecomputeNearest()
{
    nearest_ = kNoTime;
    for (const ScheduleEntry& row : rows_)
        if (TakesPartInFiring(row))
            FoldIntoNearest(DateTime(row.fireTime));
}

void ScheduleSet::RecomputeAll()
{
    nearest_ = kNoTime;
    for (ScheduleEntry& row : rows_) {
        if (!TakesPartInFiring(row))
            continue;
        // A new offset does not move a UTC row's time, so it is only folded in again.
        // ComputeNextFireTime does its own folding for the others.
        if (IsUtcRow(row))
            FoldIntoNearest(DateTime(row.fireTime));
        else
            ComputeNextFireTime(row);
    }
}

// Disabled and suspended rows are found too; only deleted ones are passed over, so a removed pair
// can be set again as a new row.
ScheduleEntry* ScheduleSet::FindActive(const ScheduleReceiverId& id, std::uint32_t schedule_id)
{
    for (ScheduleEntry& row : rows_)
        if ((row.state & kDeleted) == 0 && row.schedule.scheduleId == schedule_id && Matches(row, id))
            return &row;
    return nullptr;
}

ScheduleEntry& ScheduleSet::TakeFreeRow()
{
    // Scans from the back; testing before the decrement lets the unsigned index stop after row 0
    // and skips the loop when there are no rows.
    for (std::size_t i = rows_.size(); i-- > 0;) {
        ScheduleEntry& row = rows_[i];
        // A deleted row that is in flight still has an outcome to come under its index, and an
        // unsaved one still carries a change to be stored, so neither may be reused.
        if ((row.state & kDeleted) != 0 && (row.state & (kInFlight | kUnsaved)) == 0) {
            // A reused row starts as a new one would.
            row.nextTime = kNoTime.ticks();
            row.fireTime = kNoTime.ticks();
            row.lastDeliveryTimeForStorage = 0;
            return row;
        }
    }
    return AppendRow();
}

ScheduleEntry& ScheduleSet::AppendRow()
{
    ScheduleEntry& row = rows_.emplace_back();
    row.schedule.scheduleId = 0;
    row.schedule.fireTime = kNoStoredTime;
    return row;
}

// Works on a clone, so filling in the conditions never alters the caller's object. An existing
// pair keeps its row and its last delivery; a new pair gets a free or appended row.
result_t ScheduleSet::SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                  const SerObjectPtrT<ScheduleBase>& schedule)
{
    const ScheduleKind kind = KindOf(schedule.descriptor());
    if (!schedule.get() || kind == ScheduleKind::kOther || !HasUsableTimes(*schedule.get(), kind))
        return eInvalidArg;
    Lock lock(mutex_);
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "set schedule: " << SchedulePairText(id, schedule_id).c_str() << " = "
        << DumpSchedule(schedule.get(), kind).c_str();
    const bool shifted = DetectLocalTimeShift();
    SerObjectPtrT<ScheduleBase> clone;
    clone.CopyFrom(schedule, allocator_.get());
    ScheduleConditions& conditions = clone.get()->conditions;
    ScheduleEntry* row = FindActive(id, schedule_id);
    if (row) {
        // Must be read before the swap below, which moves the old schedule out of the row. A start
        // of 0 inherits the old start, and the old duration only if the new one is 0 as well: with
        // an old duration of 3600, a new 0 becomes 3600 but a new 7200 stays.
        const ScheduleConditions& old = row->schedule.schedule.get()->conditions;
        if (conditions.scheduleFrom == 0) {
            conditions.scheduleFrom = old.scheduleFrom;
            if (conditions.duration == 0)
                conditions.duration = old.duration;
        }
        row->schedule.schedule.swap(clone);
        row->state |= kUnsaved | kReplaced;
    } else {
        if (conditions.scheduleFrom == 0) {
            if (conditions.duration == 0)
                conditions.duration = 86399;
            conditions.scheduleFrom = ToStoredTime(DateTime::Current());
        }
        row = &TakeFreeRow();
        // Assigned rather than or-ed, which clears the deleted flag and whatever else a recycled
        // row still carries.
        row->state = kUnsaved | kReplaced;
        std::memcpy(row->schedule.scheduleReceiverId, id.bytes, sizeof(id.bytes));
        row->schedule.scheduleId = schedule_id;
        row->schedule.schedule.swap(clone);
        row->lastDelivery = kNoTime.ticks();
    }
    row->isDisabled = (row->schedule.schedule.get()->flags & kDisabled) != 0;
    ComputeNextFireTime(*row);
    dirty_ = true;
    // Runs after the new schedule is in its row, so that row is covered by the recomputation too.
    if (shifted)
        RecomputeAll();
    return sOk;
}

// Gives sOk even when the pair is unknown. An in-flight row keeps that flag, which holds its index
// until the outcome arrives.
result_t ScheduleSet::RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id)
{
    Lock lock(mutex_);
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "remove schedule: " << SchedulePairText(id, schedule_id).c_str();
    const bool shifted = DetectLocalTimeShift();
    ScheduleEntry* row = FindActive(id, schedule_id);
    if (row) {
        row->state |= kDeleted | kUnsaved;
        dirty_ = true;
    }
    // nearest_ needs rebuilding only if the removed row may have decided it; a full recomputation
    // after a shift covers that already.
    if (shifted)
        RecomputeAll();
    else if (row && DateTime(row->fireTime) == nearest_)
        RecomputeNearest();
    return sOk;
}

result_t ScheduleSet::GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                  SerObjectPtrT<ScheduleBase>* out)
{
    if (!out)
        return eInvalidArg;
    Lock lock(mutex_);
    const ScheduleEntry* row = FindActive(id, schedule_id);
    if (!row)
        return eNotFound;
    out->CopyFrom(row->schedule.schedule, allocator_.get());
    return sOk;
}

result_t ScheduleSet::GetSchedules(const ScheduleReceiverId& id, vector_t<ScheduleDescriptor>* out)
{
    if (!out)
        return eInvalidArg;
    Lock lock(mutex_);
    for (const ScheduleEntry& row : rows_) {
        if ((row.state & kDeleted) != 0 || !Matches(row, id))
            continue;
        ScheduleDescriptor copy;
        std::memcpy(copy.scheduleReceiverId, id.bytes, sizeof(id.bytes));
        copy.scheduleId = row.schedule.scheduleId;
        copy.schedule.CopyFrom(row.schedule.schedule, allocator_.get());
        copy.fireTime =
            IsValid(DateTime(row.fireTime)) ? ToStoredTime(DateTime(row.fireTime)) : kNoStoredTime;
        out->push_back(std::move(copy));
    }
    return sOk;
}

// Appends to `out` and rebuilds nearest_ from the rows that are not due. With now at 100 and fire
// times 90, 100 and 150, the first two are handed out and nearest_ becomes 150.
result_t ScheduleSet::GetFiredSchedules(DateTime now, std::vector<FiredItem>* out)
{
    if (!out)
        return eInvalidArg;
    Lock lock(mutex_);
    ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "fired schedules:";
    const bool shifted = DetectLocalTimeShift();
    nearest_ = kNoTime;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        ScheduleEntry& row = rows_[i];
        if (!TakesPartInFiring(row))
            continue;
        // Checked before the shift, so a row already due still fires instead of being moved to a
        // new time.
        if (IsValid(DateTime(row.fireTime)) && DateTime(row.fireTime) <= now) {
            ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << " - " << PairOf(row).c_str();
            row.state |= kInFlight;
            out->push_back(FiredItem{static_cast<std::int32_t>(i), ReceiverOf(row),
                                     row.schedule.scheduleId, kNoTime});
        } else if (!shifted || IsUtcRow(row)) {
            FoldIntoNearest(DateTime(row.fireTime));
        } else {
            ComputeNextFireTime(row);
        }
    }
    return sOk;
}

ScheduleEntry& ScheduleSet::RowAt(std::int32_t row) { return rows_[static_cast<std::size_t>(row)]; }

void ScheduleSet::RetireExhausted(ScheduleEntry& row)
{
    row.state |= kUnsaved;
    if ((row.schedule.schedule.get()->flags & kDeleteWhenDone) != 0) {
        row.state |= kDeleted;
        ORX_TRACE(tracer_.get(), kTraceInfo)
            << "sched\t" << "schedule count exceeded: marked for deletion";
    } else {
        row.isDisabled = true;
        ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "schedule count exceeded: disabled";
    }
    dirty_ = true;
}

// An execution count of 0 means no limit. A count of 3 drops to 2 and the next time is computed; a
// count of 1 drops to 0 and the row is retired.
result_t ScheduleSet::MarkDone(std::int32_t index, DateTime delivery)
{
    Lock lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return eInvalidArg;
    ScheduleEntry& row = RowAt(index);
    row.state = static_cast<std::uint8_t>((row.state & ~kInFlight) | kUnsaved);
    // Set before the next time is computed, because the rule takes the last delivery as input.
    row.lastDelivery = delivery.ticks();
    ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "schedule done: " << OutcomePairOf(row).c_str();
    ScheduleBase& schedule = *row.schedule.schedule.get();
    const std::uint32_t count = schedule.executionCount;
    if (count != 0)
        schedule.executionCount = count - 1;
    // Tests the count from before the decrement; the new value 0 would look the same as an
    // unlimited schedule.
    if (count == 1)
        RetireExhausted(row);
    else
        ComputeNextFireTime(row);
    dirty_ = true;
    return sOk;
}

// Leaves the last delivery as it was. The failed run uses up one execution unless the schedule
// counts from its last delivery, in which case the count is kept.
result_t ScheduleSet::MarkFailed(std::int32_t index, ScheduleReceivers& receivers)
{
    Lock lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return eInvalidArg;
    ScheduleEntry& row = RowAt(index);
    row.state = static_cast<std::uint8_t>(row.state & ~kInFlight);
    ORX_TRACE(tracer_.get(), kTraceInfo) << "sched\t" << "schedule failed: " << OutcomePairOf(row).c_str();
    ScheduleBase& schedule = *row.schedule.schedule.get();
    const std::uint32_t count = schedule.executionCount;
    if ((schedule.flags & kFromLastDelivery) == 0 && count != 0) {
        schedule.executionCount = count - 1;
        if (count == 1) {
            RetireExhausted(row);
            return sOk;
        }
    }
    // Takes the registry's mutex while the set's own is held. Code that holds the registry's mutex
    // must not call into the set, or two threads could deadlock.
    if (receivers.FindReceiver(ReceiverOf(row))) {
        ComputeNextFireTime(row);
        return sOk;
    }
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "schedule has no receiver: temporary disabled";
    // The second flag tells this suspension from that of an on-start schedule, so that attaching a
    // receiver wakes only rows that lacked one.
    row.state |= kSuspended | kAwaitingReceiver;
    ++awaiting_receiver_;
    return sOk;
}

result_t ScheduleSet::ReenableForReceiver(const ScheduleReceiverId& id)
{
    Lock lock(mutex_);
    for (ScheduleEntry& row : rows_) {
        // The counter ends the scan as soon as no row is waiting, so attaching a receiver normally
        // costs no walk over the rows.
        if (awaiting_receiver_ == 0)
            break;
        if ((row.state & kDeleted) != 0 || (row.state & kAwaitingReceiver) == 0 || !Matches(row, id))
            continue;
        ORX_TRACE(tracer_.get(), kTraceInfo)
            << "sched\t" << "schedule re-enabled: " << PairOf(row).c_str();
        // Cleared before computing, since ComputeNextFireTime may suspend the row again for an
        // on-start schedule that already ran.
        row.state = static_cast<std::uint8_t>(row.state & ~(kSuspended | kAwaitingReceiver));
        ComputeNextFireTime(row);
        --awaiting_receiver_;
    }
    return sOk;
}

DateTime ScheduleSet::GetNearestFireTime()
{
    Lock lock(mutex_);
    ORX_TRACE(tracer_.get(), kTraceDebug)
        << "sched\t" << "nearest fire time: " << TimeText(nearest_).c_str();
    return nearest_;
}

// Takes and returns times in the stored form, and tests them against the row's conditions without
// changing the row.
result_t ScheduleSet::CheckEntryConditions(std::int64_t stored_time, std::int32_t index,
                                           std::int64_t* out)
{
    if (!out)
        return eInvalidArg;
    Lock lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return eInvalidArg;
    return GetNextFireTime(stored_time, RowAt(index).schedule.schedule.get()->conditions, out);
}

bool ScheduleSet::IsDirty()
{
    Lock lock(mutex_);
    return dirty_;
}

std::size_t ScheduleSet::RowCount()
{
    Lock lock(mutex_);
    return rows_.size();
}

// Returns a copy taken under the lock, so it does not follow later changes to the row.
RowView ScheduleSet::Row(std::size_t index)
{
    Lock lock(mutex_);
    const ScheduleEntry& row = rows_.at(index);
    return RowView{row.state, row.isDisabled, DateTime(row.fireTime), DateTime(row.lastDelivery)};
}

}  // namespace orx::scheduler
