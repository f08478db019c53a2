// Saving the schedule store into a storage tree and loading it back.
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "added_child_removal.h"
#include "orx/istorage_serializer.h"
#include "orx/meta_info_catalogue.h"
#include "orx/object_descriptor_pair.h"
#include "orx/trace_message.h"
#include "orx/trace_operands.h"
#include "schedule_kinds.h"
#include "schedule_receivers.h"
#include "schedule_set.h"

namespace orx::scheduler {

namespace {

using namespace entry_state;

// A save has the stored node and the new one side by side under this one name for a while. They
// are told apart by position: the new one sits at the child count taken before it was made.
constexpr const char* kSchedulesNode = "schedules";
// Every row's node carries this same name, so loading opens the nodes by index and not by name.
constexpr const char* kDescriptorNode = "descriptor";

// ". code=0x" and the result's eight hexadecimal digits.
struct CodeText {
    result_t code;
};

// The cast to unsigned keeps a failure code with its top bit set printed as its plain bit pattern.
text::FormatStream& operator<<(text::FormatStream& stream, const CodeText& text)
{
    return stream << ". code=" << PaddedHexId{static_cast<std::uint32_t>(text.code)};
}

// "r_00112233-4455-6677-8899-AABBCCDDEEFF.7"
std::string StoredPairText(const ScheduleDescriptor& descriptor)
{
    const std::uint8_t* b = descriptor.scheduleReceiverId;
    // The text needs 39 bytes: 2 for the prefix, 32 hexadecimal digits, 4 dashes and the closing
    // zero.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer,
                  "r_%.02hX%.02hX%.02hX%.02hX-%.02hX%.02hX-%.02hX%.02hX-%.02hX%.02hX-"
                  "%.02hX%.02hX%.02hX%.02hX%.02hX%.02hX",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return std::string(buffer) + "." + std::to_string(descriptor.scheduleId);
}

using StoredPair = std::pair<std::string, std::uint32_t>;

// The length is given explicitly because a receiver id is raw bytes: a zero byte inside it must
// not end the key, or two different receivers could compare as equal.
StoredPair KeyOf(const ScheduleDescriptor& descriptor)
{
    return {std::string(reinterpret_cast<const char*>(descriptor.scheduleReceiverId),
                        sizeof(descriptor.scheduleReceiverId)),
            descriptor.scheduleId};
}

}  // namespace

// Writes the whole store, not just the changed rows, and either all live rows reach the commit or
// none do. Until the commit succeeds dirty_ and the row bits stay as they were, so the next save
// starts over with everything.
result_t ScheduleSet::SaveToStorage(IStorage* storage, IStorageSerializer* serializer)
{
    Lock lock(mutex_);
    if (!storage || !serializer) {
        ORX_TRACE(tracer_.get(), kTraceError)
            << "sched\t" << "Cannot prepare storage to save schedules" << CodeText{eNotReady};
        return eNotReady;
    }
    if (!dirty_)
        return storage->Commit();
    // The rows go into a new node after the stored one, which is replaced only once every row
    // is written: a failed save keeps what was stored.
    objptr_t<IStorage> probe;
    // Only the answer matters here; the handle is dropped at once so that nothing holds the old
    // node when it is deleted below.
    const bool replaced = Succeeded(storage->OpenChild(kSchedulesNode, probe.Ref()));
    probe.reset();
    std::uint32_t index = 0;
    // The count before the new node is made is also that node's index. With one stored child the
    // count is 1, and the new node becomes child 1 behind child 0.
    result_t failure = storage->GetChildCount(&index);
    objptr_t<IStorage> schedules;
    if (Succeeded(failure))
        failure = storage->CreateChild(kSchedulesNode, schedules.Ref());
    if (Failed(failure)) {
        ORX_TRACE(tracer_.get(), kTraceError)
            << "sched\t" << "Cannot add node \"" << kSchedulesNode << "\"" << CodeText{failure};
        return failure;
    }
    // A row that cannot be written does not keep the rows after it from being tried.
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        ScheduleEntry& row = rows_[i];
        // Deleted rows are left out, so they are gone after the next load and the rows behind them
        // move up.
        if ((row.state & kDeleted) != 0)
            continue;
        objptr_t<IStorage> node;
        result_t result = schedules->CreateChild(kDescriptorNode, node.Ref());
        if (Failed(result)) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Cannot add schedule descriptor node" << CodeText{result};
            // The first failure is the one returned; later ones are only traced.
            failure = Failed(failure) ? failure : result;
            continue;
        }
        // No delivery (no time) is stored as -1.
        row.lastDeliveryTimeForStorage = ToStoredTime(DateTime(row.lastDelivery));
        result = serializer->Serialize(ObjectDescriptorPair{&row, DescriptorOf<ScheduleEntry>()},
                                       node.get());
        if (Failed(result)) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Cannot save schedule descriptor" << CodeText{result};
            failure = Failed(failure) ? failure : result;
            continue;
        }
        // The index is only noted here. Clearing the bits now would lose the unsaved mark if a
        // later row or the commit failed.
        written.push_back(i);
    }
    schedules.reset();
    // One failed row discards the whole new node, even if the other rows were written.
    if (Failed(failure)) {
        RemoveAddedChild(*storage, index, kSchedulesNode, replaced);
        return failure;
    }
    // From here the new node is complete. If the old one cannot be deleted, the new one is taken
    // out again, so two nodes of the same name are not committed.
    if (replaced) {
        const result_t removed = storage->DeleteChild(kSchedulesNode);
        if (Failed(removed)) {
            RemoveAddedChild(*storage, index, kSchedulesNode, true);
            return removed;
        }
    }
    const result_t committed = storage->Commit();
    if (Succeeded(committed)) {
        // The mutex has been held since the rows were written, so the noted indexes still point at
        // the same rows.
        for (const std::size_t i : written)
            rows_[i].state = static_cast<std::uint8_t>(rows_[i].state & ~(kUnsaved | kReplaced));
        dirty_ = false;
    }
    return committed;
}

// Appends one row for each usable stored node and computes fire times once all nodes are read. A
// node that cannot be opened or deserialized ends the load with that error, while a readable node
// with unusable content is skipped.
result_t ScheduleSet::LoadFromStorage(IStorage* storage, IStorageSerializer* serializer)
{
    Lock lock(mutex_);
    if (!storage || !serializer) {
        ORX_TRACE(tracer_.get(), kTraceError)
            << "sched\t" << "Empty storage detected - use default configuration"
            << CodeText{eNotFound};
        return eNotFound;
    }
    objptr_t<IStorage> schedules;
    if (Failed(storage->OpenChild(kSchedulesNode, schedules.Ref()))) {
        // On a first start the node is missing and is created empty; the count is then 0 and the
        // load succeeds with no rows.
        const result_t created = storage->CreateChild(kSchedulesNode, schedules.Ref());
        if (Failed(created)) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Cannot add node \"" << kSchedulesNode << "\""
                << CodeText{created};
            // Nothing is stored (a read-only storage without schedules): the defaults hold.
            return eNotFound;
        }
    }
    std::uint32_t count = 0;
    result_t result = schedules->GetChildCount(&count);
    if (Failed(result)) {
        ORX_TRACE(tracer_.get(), kTraceError)
            << "sched\t" << "Cannot get number of schedule subnodes" << CodeText{result};
        return result;
    }
    std::set<StoredPair> loaded;
    for (std::uint32_t i = 0; i < count; ++i) {
        objptr_t<IStorage> node;
        result = schedules->OpenChildAt(i, node.Ref());
        if (Failed(result)) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Cannot get schedule descriptor node" << CodeText{result};
            break;
        }
        ScheduleEntry& row = AppendRow();
        // The row counts as deleted until it has passed every check, so an exception from the
        // serializer leaves behind a row that saving and the fire time pass ignore.
        row.state = kDeleted;
        SerObjectPtr into(&row, DescriptorOf<ScheduleEntry>(), nullptr);
        result = serializer->Deserialize(into, node.get());
        if (Failed(result)) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Cannot load schedule descriptor" << CodeText{result};
            rows_.pop_back();
            break;
        }
        const SerObjectPtrT<ScheduleBase>& schedule = row.schedule.schedule;
        const ScheduleKind kind = KindOf(schedule.descriptor());
        // A known type without an object is refused as well. The descriptor may be null here, in
        // which case the trace shows 0.
        if (kind == ScheduleKind::kOther || !schedule.get()) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Unknown schedule type SerId="
                << (schedule.descriptor() ? schedule.descriptor()->serialization_id : 0u) << " - skip";
            rows_.pop_back();
            continue;
        }
        // Stored rows are outside input: a period of 0, a time out of its bounds or a damaged
        // delivery time is no schedule.
        if (!HasUsableTimes(*schedule.get(), kind) ||
            !IsStoredTimeInRange(row.lastDeliveryTimeForStorage)) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Invalid schedule entry found: " << StoredPairText(row.schedule).c_str()
                << " - skip";
            rows_.pop_back();
            continue;
        }
        // The first of two equal pairs wins. The key is recorded only after the checks above, so a
        // damaged row does not block a good one with the same pair behind it.
        if (!loaded.insert(KeyOf(row.schedule)).second) {
            ORX_TRACE(tracer_.get(), kTraceError)
                << "sched\t" << "Duplicated schedule entry found: "
                << StoredPairText(row.schedule).c_str();
            rows_.pop_back();
            continue;
        }
        row.lastDelivery = FromStoredTime(row.lastDeliveryTimeForStorage).ticks();
        // A clear flag leaves isDisabled as it was loaded; it is never switched off here.
        if ((schedule.get()->flags & kDisabled) != 0)
            row.isDisabled = true;
        row.state = static_cast<std::uint8_t>(row.state & ~kDeleted);
    }
    // A skipped last node does not count as a failure, because result still holds the success of
    // its deserialization.
    if (Succeeded(result)) {
        nearest_ = kNoTime;
        for (ScheduleEntry& row : rows_)
            if ((row.state & kDeleted) == 0)
                ComputeNextFireTime(row);
    }
    return Failed(result) ? result : sOk;
}

}  // namespace orx::scheduler
