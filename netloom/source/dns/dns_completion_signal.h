// The signal on which callers of the DNS cache wait for another caller's query of their name:
// every report wakes every waiter, and each looks its own name up again.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "orx/result_codes.h"

namespace netloom {

class DnsCompletionSignal {
public:
    DnsCompletionSignal() = default;
    DnsCompletionSignal(const DnsCompletionSignal&) = delete;
    DnsCompletionSignal& operator=(const DnsCompletionSignal&) = delete;
    ~DnsCompletionSignal();

    // Makes the condition variable; its error through the errno table.
    orx::result_t Create() noexcept;

    // The number of reports so far. A caller reads it before it looks its name up, and then
    // waits only for a report after that: one that lands between the look-up and the wait is
    // not missed.
    std::uint64_t Reports();
    // Returns once the count of reports differs from `seen`, or after `milliseconds`; the count
    // then.
    std::uint64_t WaitForReportAfter(std::uint64_t seen, std::uint32_t milliseconds);
    void Signal();

private:
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    pthread_cond_t condition_;
    bool created_ = false;
    std::uint64_t reports_ = 0;
};

}  // namespace netloom
