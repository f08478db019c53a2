#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/schedule_receiver_id.h"
#include "orx/schedule_types.h"
#include "orx/vector.h"

namespace orx {

class IScheduleReceiver;

// Calls attached receivers with the schedule id whenever one of their schedules fires. A
// schedule is addressed by (receiver id, schedule id). Null out-parameters give eInvalidArg.
class IScheduler : public IObject {
public:
    static constexpr iid_t interface_id = 0x1DAA4E9A;
    static constexpr clsid_t class_id = 0xA762E747;

    // The scheduler holds a reference to the receiver while it is attached; attaching an id
    // again replaces the receiver.
    virtual result_t AttachReceiver(const ScheduleReceiverId& id, IScheduleReceiver* receiver) = 0;
    // sFalse when no receiver was attached under the id.
    virtual result_t DetachReceiver(const ScheduleReceiverId& id) = 0;
    // Appends the attached ids in ascending order.
    virtual result_t GetReceivers(vector_t<ScheduleReceiverId>* out) = 0;
    // eNotFound when none is attached.
    virtual result_t GetReceiver(const ScheduleReceiverId& id, IScheduleReceiver** out) = 0;
    // The schedule is cloned; the caller keeps its own.
    virtual result_t SetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                 const SerObjectPtrT<ScheduleBase>& schedule) = 0;
    // sOk also when there is no such schedule.
    virtual result_t RemoveSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id) = 0;
    // A clone of the stored schedule replaces what *out held; eNotFound leaves it.
    virtual result_t GetSchedule(const ScheduleReceiverId& id, std::uint32_t schedule_id,
                                 SerObjectPtrT<ScheduleBase>* out) = 0;
    // Appends a copy of every schedule of the receiver, with its fire time (-1 for none).
    virtual result_t GetSchedules(const ScheduleReceiverId& id,
                                  vector_t<ScheduleDescriptor>* out) = 0;
    // Keeps a timer armed for the nearest fire time until StopScheduling.
    virtual result_t StartScheduling() = 0;
    virtual result_t StopScheduling() = 0;
    // Delivers what is due now; returns at once while another thread is delivering.
    virtual result_t PumpScheduleEvents() = 0;

protected:
    ~IScheduler() = default;
};

}  // namespace orx
