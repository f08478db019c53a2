// The timer thread's wake-up: a pipe that holds at most one pending byte.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "orx/result_codes.h"

namespace orx::timer_detail {

class PipeEvent {
public:
    PipeEvent() = default;
    PipeEvent(const PipeEvent&) = delete;
    PipeEvent& operator=(const PipeEvent&) = delete;
    ~PipeEvent();

    // Opens the pipe; the errno of a failure as a result code.
    result_t Create();
    // Signals the event; a second Set before the next Wait changes nothing. Returns sOk.
    result_t Set();
    // Waits until the event is set or `milliseconds` have passed (no limit without a value).
    // sOk when the event was set (it is then clear again), sFalse on time-out.
    result_t Wait(std::optional<std::uint32_t> milliseconds);

private:
    std::recursive_mutex mutex_;
    int read_end_ = -1;
    int write_end_ = -1;
    bool signalled_ = false;
};

}  // namespace orx::timer_detail
