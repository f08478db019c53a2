/*
 * Takes snapshots of the kernel's processor time counters and load average, and turns the
 * difference of two into percentages. The counters only make sense as differences, and `start`
 * must be the earlier reading because they are unsigned.
 */
#include "orx_bench/machine_load.h"

#include <unistd.h>

#include <cstdio>

namespace orx_bench {
namespace {

double Percent(unsigned long long part, unsigned long long whole)
{
    // Two readings within one clock tick, or two that failed, have no time between them and give
    // 0.
    return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

MachineLoad MachineLoad::Now()
{
    // A file that cannot be opened or parsed leaves its figures at 0.
    MachineLoad load;
    if (std::FILE* file = std::fopen("/proc/stat", "r")) {
        // cpu user nice system idle iowait irq softirq steal (guest time is inside user time).
        unsigned long long field[8] = {};
        if (std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &field[0], &field[1],
                        &field[2], &field[3], &field[4], &field[5], &field[6], &field[7]) == 8) {
            for (unsigned long long value : field)
                load.total_ += value;
            // Waiting for input or output counts as idle.
            load.idle_ = field[3] + field[4];
            load.steal_ = field[7];
        }
        std::fclose(file);
    }
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load.load_average_) != 1)
            load.load_average_ = 0;
        std::fclose(file);
    }
    return load;
}

double MachineLoad::StealPercentSince(const MachineLoad& start) const
{
    return Percent(steal_ - start.steal_, total_ - start.total_);
}

double MachineLoad::BusyPercentSince(const MachineLoad& start) const
{
    // All but idle time counts, steal included: 1000 ticks with 200 idle make 80%.
    return Percent((total_ - start.total_) - (idle_ - start.idle_), total_ - start.total_);
}

std::string MachineLoad::DescribeSince(const MachineLoad& start) const
{
    char text[128];
    std::snprintf(text, sizeof text, "steal %.1f%%, busy %.0f%% of %ld processors, load average %.2f",
                  StealPercentSince(start), BusyPercentSince(start), sysconf(_SC_NPROCESSORS_ONLN),
                  load_average_);
    return text;
}

}  // namespace orx_bench
