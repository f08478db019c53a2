// The scan figures of the statistics period, shared by the scanning threads and the report
// writer; they change only under reportMutex.
#pragma once

#include <mutex>

namespace mdxzaf {

constexpr int kMaxScore = 100;

struct ScanStatistics {
    unsigned msgStat[kMaxScore + 1] = {};  // messages answered with each score
    unsigned nScannedMessagesTotal = 0;    // every queue item taken
    unsigned long scanTimeMin = 0;         // milliseconds; 0: none yet
    unsigned long scanTimeMax = 0;
    unsigned long scanTimeTotal = 0;
};

extern std::mutex reportMutex;
extern ScanStatistics statistics;

// Counts one answered score (0 to 100).
void CountScore(int score);
// Counts one taken item and its scan time.
void CountScan(unsigned long elapsedMs);

}  // namespace mdxzaf
