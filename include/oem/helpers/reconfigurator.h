// The reconfigurator: the thread that re-reads the trace configuration file while the host
// process runs.
#pragma once

#include <cstdint>

namespace qd_sdk {

// Interval between two checks of the trace configuration file, in 100-ns units: 5 seconds.
constexpr std::int64_t ReconfiguratorPeriod = 50'000'000;

}  // namespace qd_sdk
