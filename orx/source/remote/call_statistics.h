// The call counters that a dispatcher, a transport connection and a server keep: nanoseconds for
// the time counters, reported in whole seconds.
#pragma once

#include <cstdint>

#include "iconnection_statistics.h"
#include "orx/spin_lock.h"

namespace orx {

class CallStatistics {
public:
    static constexpr std::uint64_t kTimeUnit = 1000000000;

    // Created now.
    CallStatistics();
    CallStatistics(const CallStatistics&) = delete;
    CallStatistics& operator=(const CallStatistics&) = delete;

    // The monotonic clock in nanoseconds.
    static std::uint64_t Now();

    // counter += amount.
    void Add(ConnectionStatistics::Counter counter, std::uint64_t amount);
    // One more of `count` and the nanoseconds since `start` onto `time`.
    void AddTimed(ConnectionStatistics::Counter count, ConnectionStatistics::Counter time,
                  std::uint64_t start);
    // The counters as reported: time counters rounded to whole units.
    void Report(ConnectionStatistics* out) const;

    std::uint64_t creation_time() const { return creation_time_; }

private:
    const std::uint64_t creation_time_;
    std::uint64_t counters_[ConnectionStatistics::kCounterCount] = {};
    mutable SpinLock lock_;
};

}  // namespace orx
