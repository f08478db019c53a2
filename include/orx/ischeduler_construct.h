/*
 * Lets the holder of a counted object pass it a SchedulerSettings record by pointer.
 */
#pragma once

#include "orx/iobject.h"
#include "orx/schedule_types.h"

namespace orx {

class ISchedulerConstruct : public IObject {
public:
    static constexpr iid_t interface_id = 0xD70A98E2;

    virtual result_t Construct(const SchedulerSettings* settings) = 0;

protected:
    ~ISchedulerConstruct() = default;
};

}  // namespace orx
