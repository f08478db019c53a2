#include "plugin/source/statistics.h"

namespace mdxzaf {

std::mutex reportMutex;
ScanStatistics statistics;

void CountScore(int score)
{
    std::lock_guard<std::mutex> lock(reportMutex);
    ++statistics.msgStat[score];
}

void CountScan(unsigned long elapsedMs)
{
    std::lock_guard<std::mutex> lock(reportMutex);
    ++statistics.nScannedMessagesTotal;
    if (elapsedMs < statistics.scanTimeMin || statistics.scanTimeMin == 0) statistics.scanTimeMin = elapsedMs;
    if (elapsedMs > statistics.scanTimeMax || statistics.scanTimeMax == 0) statistics.scanTimeMax = elapsedMs;
    statistics.scanTimeTotal += elapsedMs;
}

}  // namespace mdxzaf
