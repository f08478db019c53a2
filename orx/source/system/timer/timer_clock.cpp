#include "orx/detail/timer_clock.h"

#include <ctime>

namespace orx::timer_detail {

std::uint64_t MonotonicNow()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::optional<std::uint32_t> WaitMilliseconds(std::uint64_t due, std::uint64_t now)
{
    if (due == kNoTime)
        return std::nullopt;
    // The whole milliseconds ahead, in integers: the same value as the exact quotient's integer
    // part, without a floating-point rounding that differs between x87 and SSE.
    const std::uint64_t milliseconds = (due - now) / 1000000u;
    if (milliseconds < kLongestWait)
        return static_cast<std::uint32_t>(milliseconds) + 1;
    return kLongestWait;
}

}  // namespace orx::timer_detail
