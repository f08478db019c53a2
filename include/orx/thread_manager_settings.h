#pragma once

#include <cstddef>
#include <cstdint>

namespace orx {

struct ThreadManagerSettings {
    // Most threads at a time; at most 0x1000000.
    std::uint32_t maximumThreads;
    // Milliseconds that a thread waits for work before it ends.
    std::uint32_t idleTimeout;
};

static_assert(sizeof(ThreadManagerSettings) == 8);
static_assert(offsetof(ThreadManagerSettings, idleTimeout) == 4);

}  // namespace orx
