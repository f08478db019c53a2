#pragma once

#include <cstdint>

#include "orx/iobject.h"
#include "orx/schedule_types.h"

namespace orx {

class IScheduleCalculator : public IObject {
public:
    static constexpr iid_t interface_id = 0xCDF64FDF;

    // Times are stored times (ticks since 1601), windows computed in UTC. sOk with *out = time
    // when the time lies in an allowed window; sFalse with *out = the start of the next window;
    // eNotMatched when no allowed time remains.
    virtual result_t GetNextFireTime(std::int64_t time, const ScheduleConditions* conditions,
                                     std::int64_t* out) = 0;

protected:
    ~IScheduleCalculator() = default;
};

}  // namespace orx
