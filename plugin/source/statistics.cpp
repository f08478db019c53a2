#include "plugin/source/statistics.h"

#include "plugin/source/scan_queue.h"

namespace mdxzaf {

AdaptiveMutex reportMutex;
ScanStatistics statistics;
reportObject reportSourceList;
reportObject reportTargetList;

void CountScore(int score)
{
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    ++statistics.msgStat[score];
}

void CountScan(unsigned long elapsedMs)
{
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    // The period's first message sets both bounds, whatever its time: a 0 ms scan is a shortest
    // time like any other, not "none yet".
    const bool first = statistics.nScannedMessagesTotal == 0;
    ++statistics.nScannedMessagesTotal;
    if (first || elapsedMs < statistics.scanTimeMin) statistics.scanTimeMin = elapsedMs;
    if (first || elapsedMs > statistics.scanTimeMax) statistics.scanTimeMax = elapsedMs;
    statistics.scanTimeTotal += elapsedMs;
}

void SampleBusyThreads()
{
    // Under the lock that a reload holds while it changes the number of threads.
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    statistics.nActiveThreadsTotal += CountActiveThreads();
    ++statistics.nActiveThreadsChecks;
}

void ResetPeriodFigures()
{
    for (unsigned& count : statistics.msgStat) count = 0;
    statistics.nScannedMessagesTotal = 0;
    statistics.scanTimeMin = statistics.scanTimeMax = statistics.scanTimeTotal = 0;
    statistics.nActiveThreadsTotal = statistics.nActiveThreadsChecks = 0;
}

}  // namespace mdxzaf
