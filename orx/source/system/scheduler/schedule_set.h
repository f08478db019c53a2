// The schedule store: every schedule with its next fire time, state and last delivery; selects
// what is due, records how each firing ended, keeps the nearest fire time, follows changes of
// the local UTC offset and saves itself into and loads itself from a storage tree.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "orx/datetime.h"
#include "orx/iallocator.h"
#include "orx/ischedule_processing.h"
#include "orx/istorage.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx/schedule_receiver_id.h"
#include "orx/schedule_types.h"
#include "orx/vector.h"

namespace orx {
class IStorageSerializer;
}

namespace orx::scheduler {

class ScheduleReceivers;

// Entry state bits.
namespace entry_state {
constexpr std::uint8_t kDeleted = 0x01;
constexpr std::uint8_t kInFlight = 0x02;
constexpr std::uint8_t kSuspended = 0x04;
constexpr std::uint8_t kAwaitingReceiver = 0x08;
constexpr std::uint8_t kUnsaved = 0x10;
constexpr std::uint8_t kReplaced = 0x20;
}  // namespace entry_state

using FiredItem = FiredSchedule;

// What a row holds, for inspection.
struct RowView {
    std::uint8_t state;
    bool is_disabled;
    DateTime fire_time;
    DateTime last_delivery;
};

// Every operation holds the store's mutex for its whole run. Calendar conversions and clones
// may throw; the mutex is released and the exception travels to the caller.
class ScheduleSet {
public:
    ScheduleSet(ITracer* tracer, IAllocator* allocator);
    ScheduleSet(const ScheduleSet&) = delete;
    ScheduleSet& operator=(const ScheduleSet&) = delete;
    ~ScheduleSet();

    // eInvalidArg for an empty holder, a type that is no schedule, or a period of 0.
    result_t SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         const SerObjectPtrT<ScheduleBase>& schedule);
    result_t RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id);
    result_t GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                         SerObjectPtrT<ScheduleBase>* out);
    result_t GetSchedules(const ScheduleReceiverId& id, vector_t<ScheduleDescriptor>* out);
    result_t GetFiredSchedules(DateTime now, std::vector<FiredItem>* out);
    // eInvalidArg for a row that is not in the store.
    result_t MarkDone(std::int32_t row, DateTime delivery);
    result_t MarkFailed(std::int32_t row, ScheduleReceivers& receivers);
    result_t ReenableForReceiver(const ScheduleReceiverId& id);
    DateTime GetNearestFireTime();
    result_t CheckEntryConditions(std::int64_t stored_time, std::int32_t row, std::int64_t* out);
    bool IsDirty();

    result_t SaveToStorage(IStorage* storage, IStorageSerializer* serializer);
    result_t LoadFromStorage(IStorage* storage, IStorageSerializer* serializer);

    std::size_t RowCount();
    RowView Row(std::size_t row);

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    bool DetectLocalTimeShift();
    void ComputeNextFireTime(ScheduleEntry& row);
    // A row whose last execution is used up: deleted or disabled as its flags say.
    void RetireExhausted(ScheduleEntry& row);
    void FoldIntoNearest(DateTime fire_time);
    void RecomputeNearest();
    void RecomputeAll();
    ScheduleEntry* FindActive(const ScheduleReceiverId& id, std::uint32_t schedule_id);
    ScheduleEntry& RowAt(std::int32_t row);
    ScheduleEntry& TakeFreeRow();
    // A new row at the end: its times no time, its other fields zero.
    ScheduleEntry& AppendRow();

    objptr_t<ITracer> tracer_;
    objptr_t<IAllocator> allocator_;
    const DateTime store_start_;
    std::recursive_mutex mutex_;
    std::vector<ScheduleEntry> rows_;
    DateTime nearest_;
    // Local wall time minus UTC, in ticks.
    std::int64_t utc_offset_ = 0;
    bool dirty_ = false;
    std::uint32_t awaiting_receiver_ = 0;
    const std::uint32_t postpone_seed_;
};

}  // namespace orx::scheduler
