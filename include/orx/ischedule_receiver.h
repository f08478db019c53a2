#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// What the scheduler calls when one of the receiver's schedules fires. The scheduler calls it
// on the object as it was attached, without asking for an interface.
class IScheduleReceiver : public IObject {
public:
    static constexpr iid_t interface_id = 0x34FB3221;

    virtual result_t OnSchedule(std::uint32_t schedule_id) = 0;

protected:
    ~IScheduleReceiver() = default;
};

}  // namespace orx
