// The queue of accepted FILE requests and the scanning threads that take its items in arrival
// order, each thread one message at a time.
#pragma once

#include <pthread.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <string>

namespace mdxzaf {

constexpr size_t kTokenSize = 20;  // at most 19 characters
constexpr size_t kPathSize = 1024; // at most 1023 characters
constexpr int kThreadSlots = 101;

struct queueItem_t {
    queueItem_t* next = nullptr;
    char token[kTokenSize] = {};
    char path[kPathSize] = {};
    bool taken = false;  // under queueMutex
    bool done = false;   // under queueMutex; only done items are freed
    // Under the reply lock (see ReplyFor): once the reply is out, a time-out or a crash of the
    // scan sends no second.
    bool replied = false;
    // Under queueMutex: a time-out or a wait gave up on the scan, which may still run inside
    // the engine and read the settings when it returns.
    bool abandoned = false;
};

struct threadPoolItem {
    pthread_t thread{};
    std::atomic<bool> exists{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> busy{false};
    std::atomic<time_t> startTime{0};
    std::atomic<time_t> endTime{0};
    queueItem_t* currentItem = nullptr;  // under queueMutex
    int index = 0;
    std::atomic<int> state{0};
    // Counts the threads started in the slot, so that a thread whose slot was abandoned and
    // given to a new thread knows it no longer owns it.
    std::atomic<unsigned> generation{0};
};

extern threadPoolItem threadsPool[kThreadSlots];
// While set, scanning threads take no new items.
extern std::atomic<bool> enqueuePause;

// Creates the queue's mutex and condition variable; the pthread error number on failure.
int InitScanQueue();

// Accepts a FILE request (its reply comes from a scanning thread later) or refuses it at once.
void EnqueueFile(const char* token, const char* path);
// Starts a detached thread in every free slot among the first MaxScanningThreads; a thread that
// cannot be started ends the program with exit status 1.
void StartScanningThreads();
// Starts the thread of one slot: 0, or -1 (with quitRequest set) when it cannot be started.
int StartScanningThread0(int slot);
// Asks every live thread among the first MaxScanningThreads to end.
void StopScanningThreads();
// Frees the done items.
void CleanQueue();
int CountActiveThreads();
// Waits, at most 60 seconds, until no thread is busy.
void WaitForThreads();
void PrintThreadsStatus();
// Clears enqueuePause and wakes the waiting threads.
void ResumeQueue();

// Writes the item's reply: its token (read under the reply lock, under which a time-out turns it
// into "*") followed by `text`, put in line under that lock so that no other reply (a
// time-out's) can come between, and handed over for writing after the lock is released.
void ReplyFor(queueItem_t& item, const std::string& text);
// Runs `act` under queueMutex and the reply lock for every slot among the first `slots` that
// exists, is busy and whose item, not yet replied to, has been scanned for longer than `limit`
// seconds at `now`.
void ForEachTimedOutScan(int slots, time_t now, time_t limit,
                         const std::function<void(threadPoolItem& slot, queueItem_t& item)>& act);
// Gives up on every scan still running (taken, not done) and returns how many scans that were
// given up on are still running; nothing that such a scan uses may be destroyed or replaced.
int AbandonScansInFlight();
// How many scans that were given up on are still running.
int AbandonedScansInFlight();
// The slot of the calling scanning thread, or -1 for another thread. Safe in a signal handler.
int CurrentThreadSlot();

// What a scanning thread does with an item it took (ScanFile unless a test puts another in).
using ScanFunction = void (*)(queueItem_t& item);
void SetScanFunction(ScanFunction scan);

}  // namespace mdxzaf
