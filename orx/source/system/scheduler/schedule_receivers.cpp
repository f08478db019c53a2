/*
 * Keeps receivers in a vector ordered by id, so lookups are binary searches and attaching inserts
 * at the place the search yields. Attach, detach and the queries lock the mutex and then go
 * through LowerBound or Find, which take no lock themselves and expect the caller to hold it. The
 * two text helpers build the id strings used in the trace lines here and in the schedule set.
 */
#include "schedule_receivers.h"

#include <algorithm>
#include <cstdio>

#include "orx/trace_message.h"
#include "orx/trace_operands.h"

namespace orx::scheduler {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

std::string ReceiverIdText(const ScheduleReceiverId& id)
{
    const std::uint8_t* b = id.bytes;
    char buffer[40];
    // The text is 32 hex digits, 4 dashes and 2 braces, 38 characters plus the terminator, so it
    // fits the 40-byte buffer.
    std::snprintf(buffer, sizeof buffer,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return buffer;
}

std::string SchedulePairText(const ScheduleReceiverId& id, std::uint32_t schedule_id)
{
    return ReceiverIdText(id) + "." + std::to_string(schedule_id);
}

ScheduleReceivers::ScheduleReceivers(ITracer* tracer) : tracer_(tracer) {}

ScheduleReceivers::~ScheduleReceivers() = default;

// Gives the first entry whose id is not less than `id`: the match itself, or the place where
// inserting keeps the order. The iterator holds only until the next insert or erase.
std::vector<ScheduleReceivers::Entry>::iterator ScheduleReceivers::LowerBound(
    const ScheduleReceiverId& id)
{
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& entry, const ScheduleReceiverId& key) {
                                return entry.id < key;
                            });
}

std::vector<ScheduleReceivers::Entry>::iterator ScheduleReceivers::Find(const ScheduleReceiverId& id)
{
    // LowerBound may stop at a greater id, so the id is compared again before it counts as found.
    const auto place = LowerBound(id);
    return place != entries_.end() && place->id == id ? place : entries_.end();
}

result_t ScheduleReceivers::AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver)
{
    if (!receiver)
        return eInvalidArg;
    Lock lock(mutex_);
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "attached receiver: " << ReceiverIdText(id).c_str() << " = "
        << AddressText{receiver};
    const auto place = LowerBound(id);
    if (place != entries_.end() && place->id == id)
        place->receiver = receiver;
    else
        entries_.insert(place, Entry{id, objptr_t<IScheduleReceiver>(receiver)});
    return sOk;
}

result_t ScheduleReceivers::DetachReceiver(const ScheduleReceiverId& id)
{
    // Declared before the lock so that it is destroyed after it: the registry's reference is
    // dropped once the mutex is free, and a receiver's destructor does not run under it.
    objptr_t<IScheduleReceiver> detached;
    Lock lock(mutex_);
    ORX_TRACE(tracer_.get(), kTraceInfo)
        << "sched\t" << "detached receiver: " << ReceiverIdText(id).c_str();
    const auto found = Find(id);
    if (found == entries_.end())
        return sFalse;
    detached = std::move(found->receiver);
    entries_.erase(found);
    return sOk;
}

bool ScheduleReceivers::FindReceiver(const ScheduleReceiverId& id)
{
    Lock lock(mutex_);
    const bool found = Find(id) != entries_.end();
    ORX_TRACE(tracer_.get(), kTraceDebug)
        << "sched\t" << "find receiver: " << ReceiverIdText(id).c_str()
        << (found ? " = <found>" : " = <not found>");
    return found;
}

// AddRef happens while the mutex is still held, so a concurrent detach cannot drop the last
// reference between the lookup and the caller getting its own.
result_t ScheduleReceivers::GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out)
{
    if (!out)
        return eInvalidArg;
    Lock lock(mutex_);
    const auto found = Find(id);
    if (found == entries_.end()) {
        ORX_TRACE(tracer_.get(), kTraceDebug)
            << "sched\t" << "get receiver: " << ReceiverIdText(id).c_str() << " = <not found>";
        return eNotFound;
    }
    ORX_TRACE(tracer_.get(), kTraceDebug)
        << "sched\t" << "get receiver: " << ReceiverIdText(id).c_str() << " = "
        << AddressText{found->receiver.get()};
    *out = found->receiver.get();
    (*out)->AddRef();
    return sOk;
}

result_t ScheduleReceivers::GetReceivers(vector_t<ScheduleReceiverId>* out)
{
    if (!out)
        return eInvalidArg;
    Lock lock(mutex_);
    for (const Entry& entry : entries_)
        out->push_back(entry.id);
    return sOk;
}

void ScheduleReceivers::Clear()
{
    // The swap empties the registry under the lock, and the receivers are released only when this
    // vector goes out of scope, after the inner block has unlocked.
    std::vector<Entry> released;
    {
        Lock lock(mutex_);
        released.swap(entries_);
    }
}

}  // namespace orx::scheduler
