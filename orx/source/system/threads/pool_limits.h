// The limits that the pools derive from their parameters, and the counters kept within limits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace orx {

// Most workers (and most counted tasks) of any pool.
constexpr std::uint32_t kMaximumPoolThreads = 0x1000000;

struct PoolLimits {
    std::uint32_t minimum_threads;
    std::uint32_t maximum_threads;
    // Tasks queued or running: the queue length beyond the maximum plus the maximum.
    std::uint32_t task_limit;
};

// False for a maximum of 0, below the minimum or above 0x1000000, or a queue length above
// 0x1000000 (0xFFFFFFFF stands for 0x1000000).
inline bool ComputePoolLimits(std::uint32_t minimum, std::uint32_t maximum,
                              std::uint32_t queue_length, PoolLimits* out)
{
    if (queue_length == 0xFFFFFFFFu)
        queue_length = kMaximumPoolThreads;
    if (maximum == 0 || maximum < minimum || maximum > kMaximumPoolThreads ||
        queue_length > kMaximumPoolThreads)
        return false;
    *out = {minimum, maximum, std::min(queue_length + maximum, kMaximumPoolThreads)};
    return true;
}

// Raises the counter by compare-and-swap while it is below `limit`; false when it is not.
inline bool IncrementBelow(std::atomic<std::uint32_t>& counter, std::uint32_t limit)
{
    for (std::uint32_t count = counter.load(); count < limit;) {
        if (counter.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

// Lowers the counter by compare-and-swap while it is above `floor`; false when it is not.
inline bool DecrementAbove(std::atomic<std::uint32_t>& counter, std::uint32_t floor)
{
    for (std::uint32_t count = counter.load(); count > floor;) {
        if (counter.compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

}  // namespace orx
