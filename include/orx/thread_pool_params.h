#pragma once

#include <cstddef>
#include <cstdint>

namespace orx {

// Parameters of a ThreadPool1: eight 32-bit fields.
struct ThreadPoolParams {
    // Idle workers up to this number wait for work without a time limit.
    std::uint32_t MinimumThreads;
    // Most workers at a time: 1 to 0x1000000.
    std::uint32_t MaximumThreads;
    // Stored and reported only.
    std::int32_t DefaultThreadPriority;
    // Must be false; one byte, padded to 32 bits.
    bool AllowTerminating;
    // Ignored; reported as 0.
    std::uint32_t TerminateTimeout;
    // Ignored; reported as 0.
    std::uint32_t YieldTimeout;
    // Tasks that may wait beyond MaximumThreads; 0xFFFFFFFF means 0x1000000.
    std::uint32_t TasksQueueMaxLen;
    // Milliseconds that an idle worker above MinimumThreads waits before it leaves.
    std::uint32_t MaxIdleTimeout;
};

static_assert(sizeof(ThreadPoolParams) == 32);
static_assert(offsetof(ThreadPoolParams, AllowTerminating) == 12);
static_assert(offsetof(ThreadPoolParams, TerminateTimeout) == 16);
static_assert(offsetof(ThreadPoolParams, MaxIdleTimeout) == 28);

}  // namespace orx
