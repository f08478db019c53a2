// The scheduler's receiver registry: receiver objects by 16-byte receiver id.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "orx/ischedule_receiver.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx/schedule_receiver_id.h"
#include "orx/vector.h"

namespace orx::scheduler {

// "{00112233-4455-6677-8899-AABBCCDDEEFF}": the bytes in memory order, upper-case.
std::string ReceiverIdText(const ScheduleReceiverId& id);
// The receiver id text, ".", the schedule id in decimal.
std::string SchedulePairText(const ScheduleReceiverId& id, std::uint32_t schedule_id);

// Entries sorted by id, at most one per id; each holds a reference to its receiver. Every
// operation runs under the registry's mutex.
class ScheduleReceivers {
public:
    explicit ScheduleReceivers(ITracer* tracer);
    ScheduleReceivers(const ScheduleReceivers&) = delete;
    ScheduleReceivers& operator=(const ScheduleReceivers&) = delete;
    ~ScheduleReceivers();

    // An id attached already gets the new receiver. A null receiver gives eInvalidArg.
    result_t AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver);
    // sOk when an entry was removed, sFalse when there was none.
    result_t DetachReceiver(const ScheduleReceiverId& id);
    bool FindReceiver(const ScheduleReceiverId& id);
    // A new reference in *out, or eNotFound.
    result_t GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out);
    // Appends every attached id in ascending order.
    result_t GetReceivers(vector_t<ScheduleReceiverId>* out);
    // Releases every receiver.
    void Clear();

private:
    struct Entry {
        ScheduleReceiverId id;
        objptr_t<IScheduleReceiver> receiver;
    };

    std::vector<Entry>::iterator LowerBound(const ScheduleReceiverId& id);
    std::vector<Entry>::iterator Find(const ScheduleReceiverId& id);

    objptr_t<ITracer> tracer_;
    std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace orx::scheduler
