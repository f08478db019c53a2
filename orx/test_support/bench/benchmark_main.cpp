// The main of the Google Benchmark programs: Google Benchmark's own, followed by how loaded the
// machine was while they ran, since on a shared machine a figure means little without it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "orx_bench/machine_load.h"

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const orx_bench::MachineLoad start = orx_bench::MachineLoad::Now();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("machine while it ran: %s\n",
                orx_bench::MachineLoad::Now().DescribeSince(start).c_str());
    return 0;
}
