/*
 * Passes a SchedulerSettings record into an object and copies one out through the same counted
 * interface.
 */
#pragma once

#include "orx/iobject.h"
#include "orx/schedule_types.h"

namespace orx {

class ISchedulerSettings : public IObject {
public:
    static constexpr iid_t interface_id = 0x128A5ADA;

    virtual result_t SetSettings(const SchedulerSettings* settings) = 0;
    virtual result_t GetSettings(SchedulerSettings* out) = 0;

protected:
    // Protected, so holders end their use with Release, not delete.
    ~ISchedulerSettings() = default;
};

}  // namespace orx
