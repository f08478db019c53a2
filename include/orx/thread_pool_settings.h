#pragma once

#include <cstddef>
#include <cstdint>

namespace orx {

// Settings of a ThreadPool2.
struct ThreadPoolSettings {
    // Workers started at creation and kept without an idle time limit.
    std::uint32_t minimumThreads;
    // Most workers at a time: 1 to 0x1000000, not below minimumThreads.
    std::uint32_t maximumThreads;
    // Tasks that may wait beyond maximumThreads; 0xFFFFFFFF means 0x1000000.
    std::uint32_t taskQueueMaxLength;
    // Milliseconds that an idle worker above minimumThreads waits before it leaves.
    std::uint32_t idleTimeout;
    // False: creation waits until the minimumThreads workers have started.
    bool asyncReservation;
};

static_assert(offsetof(ThreadPoolSettings, taskQueueMaxLength) == 8);
static_assert(offsetof(ThreadPoolSettings, asyncReservation) == 16);
static_assert(sizeof(ThreadPoolSettings) == 20);

}  // namespace orx
