// The figures of the statistics period, shared by the scanning threads, the controller, the
// report writer and the dump; every read and write is made under reportMutex, but for the request
// loop's reads of the dump time, which that thread alone writes.
#pragma once

#include <ctime>
#include <mutex>

#include "plugin/source/adaptive_mutex.h"
#include "plugin/source/report_list.h"

namespace mdxzaf {

constexpr int kMaxScore = 100;

struct ScanStatistics {
    unsigned msgStat[kMaxScore + 1] = {};  // messages answered with each score
    unsigned nScannedMessagesTotal = 0;    // every queue item taken
    // Milliseconds; the shortest and the longest mean something only once a message was counted.
    unsigned long scanTimeMin = 0;
    unsigned long scanTimeMax = 0;
    unsigned long scanTimeTotal = 0;
    long nActiveThreadsTotal = 0;  // the controller's samples of busy scanning threads
    long nActiveThreadsChecks = 1;
    time_t prevReportTime = 0;  // start of the period; 0 until set
    time_t restartTime = 0;     // when an earlier run stopped within the period without a shut-down
    time_t prevDumpTime = 0;
    bool canMakeReport = false;  // an hour other than 0 has been seen since the last daily report
};

extern AdaptiveMutex reportMutex;
extern ScanStatistics statistics;
extern reportObject reportSourceList;
extern reportObject reportTargetList;

// Counts one answered score (0 to 100).
void CountScore(int score);
// Counts one taken item and its scan time.
void CountScan(unsigned long elapsedMs);
// Adds one sample of the number of busy scanning threads.
void SampleBusyThreads();
// The figures that a daily report closes become 0 (the lists are emptied by the report itself).
void ResetPeriodFigures();

}  // namespace mdxzaf
