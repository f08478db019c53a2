// How loaded the machine was over a measurement: the processors' time counters of the kernel
// (/proc/stat) read at its start and at its end, and the load average at its end.
#pragma once

#include <string>

namespace orx_bench {

class MachineLoad {
public:
    // The counters as they are now.
    static MachineLoad Now();

    // Over the time from `start` to this reading, in percent of all processors' time: what the
    // hypervisor ran elsewhere (steal) and what ran at all, this program included (busy).
    double StealPercentSince(const MachineLoad& start) const;
    double BusyPercentSince(const MachineLoad& start) const;
    // "steal 0.0%, busy 97% of 8 processors, load average 9.31" (the last minute's).
    std::string DescribeSince(const MachineLoad& start) const;

private:
    unsigned long long total_ = 0;
    unsigned long long idle_ = 0;
    unsigned long long steal_ = 0;
    double load_average_ = 0;
};

}  // namespace orx_bench
