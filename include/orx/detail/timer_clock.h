// Time as the timer counts it: unsigned 64-bit nanoseconds on the monotonic clock.
#pragma once

#include <cstdint>
#include <optional>

namespace orx::timer_detail {

// All bits set: no time (no deadline, no wake time).
constexpr std::uint64_t kNoTime = ~std::uint64_t{0};

// The longest single wait of the timer thread, in milliseconds.
constexpr std::uint32_t kLongestWait = 0x3FFFFFFE;

// CLOCK_MONOTONIC in nanoseconds; 0 when the clock cannot be read.
std::uint64_t MonotonicNow();

constexpr std::uint64_t MillisecondsToNanoseconds(std::uint32_t milliseconds)
{
    return std::uint64_t{milliseconds} * 1000000000u / 1000u;
}

// How long the timer thread sleeps for an entry due at `due` when it is `now` (due > now):
// rounded up by one millisecond and capped at kLongestWait; no limit for kNoTime.
std::optional<std::uint32_t> WaitMilliseconds(std::uint64_t due, std::uint64_t now);

}  // namespace orx::timer_detail
