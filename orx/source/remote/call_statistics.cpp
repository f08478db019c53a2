/*
 * Accumulates counters under a spin lock; times stay in nanoseconds until Report rounds the
 * caller's copy, so rounding errors never build up in the totals.
 */
#include "call_statistics.h"

#include "socket_reactor.h"

namespace orx {

namespace {

bool IsTimeCounter(std::uint32_t index)
{
    return index == ConnectionStatistics::kAge || index == ConnectionStatistics::kQueueTime ||
           index == ConnectionStatistics::kIncomingCallTime ||
           index == ConnectionStatistics::kOutgoingCallTime;
}

}  // namespace

CallStatistics::CallStatistics() : creation_time_(Now()) {}

std::uint64_t CallStatistics::Now() { return SocketReactor::Now(); }

void CallStatistics::Add(ConnectionStatistics::Counter counter, std::uint64_t amount)
{
    SpinLockGuard guard(lock_);
    counters_[counter] += amount;
}

void CallStatistics::AddTimed(ConnectionStatistics::Counter count,
                              ConnectionStatistics::Counter time, std::uint64_t start)
{
    // Taken before the lock, so that waiting for it does not add to the measured time.
    const std::uint64_t elapsed = Now() - start;
    // One lock spans both updates, so a report cannot show the call without its time.
    SpinLockGuard guard(lock_);
    counters_[count] += 1;
    counters_[time] += elapsed;
}

void CallStatistics::Report(ConnectionStatistics* out) const
{
    {
        SpinLockGuard guard(lock_);
        for (std::uint32_t i = 0; i < ConnectionStatistics::kCounterCount; ++i)
            out->counters[i] = counters_[i];
    }
    for (std::uint32_t i = 0; i < ConnectionStatistics::kCounterCount; ++i) {
        // Half a unit makes the division round to nearest: 1499999999 gives 1, 1500000000 gives 2.
        if (IsTimeCounter(i))
            out->counters[i] = (out->counters[i] + kTimeUnit / 2) / kTimeUnit;
    }
}

}  // namespace orx
