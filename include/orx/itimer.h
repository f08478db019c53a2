#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class IRunnable;

// Milliseconds.
using duration_t = std::uint32_t;

// Runs tasks once after a delay, periodically, or periodically until an end time. A task is in
// a timer's schedule at most once: scheduling it again replaces its schedule.
class ITimer : public IObject {
public:
    static constexpr iid_t interface_id = 0xCCD50778;
    static constexpr iid_t service_id = interface_id;

    // Runs the task once, `delay` from now.
    virtual result_t Set(IRunnable* task, duration_t delay) = 0;
    // Runs the task every `period` until it is cancelled; the first run is a period from now.
    virtual result_t SetRepeating(IRunnable* task, duration_t period) = 0;
    // As SetRepeating, but no run is scheduled later than about `end` after the call; an end of
    // 0, or one shorter than the period, runs the task once, a period from now.
    virtual result_t SetRepeatingUntil(IRunnable* task, duration_t period, duration_t end) = 0;
    // Takes the task out of the schedule; a firing already handed to the pool still runs.
    // sOk when it was scheduled, sFalse when not.
    virtual result_t Cancel(IRunnable* task) = 0;
    // As Cancel, and a firing handed to the pool is withdrawn or, once running, waited for:
    // then the pool's cancel result (sOk withdrawn, sFalse waited for).
    virtual result_t CancelAndWait(IRunnable* task) = 0;

protected:
    ~ITimer() = default;
};

}  // namespace orx
