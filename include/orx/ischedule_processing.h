#pragma once

#include <cstdint>

#include "orx/datetime.h"
#include "orx/result_codes.h"
#include "orx/schedule_receiver_id.h"

namespace orx {

// One due schedule as the schedule store hands it out: its row, its address and a time (no
// time when handed out).
struct FiredSchedule {
    std::int32_t row;
    ScheduleReceiverId receiver;
    std::uint32_t schedule_id;
    DateTime time;
};

// The scheduler core as its tasks call it. The operations are in this order and the interface
// answers no interface id; the last Release destroys the core.
class IScheduleProcessing {
public:
    virtual void ProcessSchedule(const FiredSchedule& item) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual result_t QueryInterface(std::uint32_t iid, void** out) = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IScheduleProcessing() = default;
};

}  // namespace orx
