#include "plugin/source/scan_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "plugin/source/adaptive_mutex.h"
#include "plugin/source/message_scan.h"
#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/settings.h"
#include "plugin/source/timing.h"

namespace mdxzaf {

threadPoolItem threadsPool[kThreadSlots];
std::atomic<bool> enqueuePause{false};

namespace {

constexpr size_t kMinThreadStack = 1024 * 1024;
constexpr int kWaitPasses = 60;

// One mutex guards the list, the taken and done flags, the slots' current items and the wait of
// idle threads, so that testing the wait condition and starting to wait is one step. It is held
// for a few instructions at a time by the request loop and by every scanning thread, several
// times per message: a thread that finds it held spins a while before it sleeps, so that the
// request loop, which every message passes through, rarely sleeps on it or has to wake a
// sleeper when it lets go.
AdaptiveMutex queueMutex;
pthread_cond_t theScanCond;

// Guards the items' tokens once they are queued and their replied flags, so that a scan's reply
// and a time-out's REJECTED never both answer one item; where both locks are held, it is taken
// after queueMutex. A reply takes this one alone, which keeps the replies of all the scanning
// threads off the queue's mutex.
AdaptiveMutex replyMutex;

queueItem_t* fileQueueHead = nullptr;
queueItem_t* fileQueueTail = nullptr;
// Items are appended at the tail and taken first-untaken first, so the untaken items are the
// tail of the list from here on.
queueItem_t* firstUntaken = nullptr;

ScanFunction scanFunction = ScanFile;

// Constant-initialised, so that a signal handler can read it.
thread_local int currentThreadSlot = -1;

class QueueLock {
public:
    QueueLock() { queueMutex.lock(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    ~QueueLock() { queueMutex.unlock(); }
};

int ActiveSlots() { return settings.MaxScanningThreads; }

// Under queueMutex. The taken items are those ahead of the first untaken one.
int CountAbandonedInFlight(bool abandonAll)
{
    int count = 0;
    for (queueItem_t* item = fileQueueHead; item && item != firstUntaken; item = item->next) {
        if (item->done) continue;
        if (abandonAll) item->abandoned = true;
        if (item->abandoned) ++count;
    }
    return count;
}

// Under queueMutex.
queueItem_t* TakeWork()
{
    if (enqueuePause || !firstUntaken) return nullptr;
    queueItem_t* item = firstUntaken;
    item->taken = true;
    firstUntaken = item->next;
    return item;
}

// Under queueMutex.
bool MayWake(const threadPoolItem& slot) { return (firstUntaken && !enqueuePause) || slot.stop; }

void* threadProc(void* argument)
{
    threadPoolItem& slot = *static_cast<threadPoolItem*>(argument);
    // The slot's fields are the launcher's until the lock is taken; a slot given up after a
    // time-out is set again for its next thread while this one may still run.
    unsigned generation;
    int index;
    {
        QueueLock lock;
        generation = slot.generation;
        index = slot.index;
    }
    currentThreadSlot = index;
    DebugMsg("Thread#%d started\n", index);
    for (;;) {
        slot.state = 1;
        {
            QueueLock lock;
            slot.currentItem = nullptr;
            slot.busy = true;
        }
        // The end of one item and the take of the next are one step under the lock.
        for (queueItem_t* item = nullptr;;) {
            {
                QueueLock lock;
                if (item) {
                    item->done = true;
                    // A slot abandoned after a time-out is no longer this thread's.
                    if (!slot.exists || slot.generation != generation) {
                        DebugMsg("Thread#%d ended\n", index);
                        return nullptr;
                    }
                    slot.currentItem = nullptr;
                    slot.endTime = Now();
                }
                item = TakeWork();
                if (item) {
                    slot.currentItem = item;
                    slot.startTime = Now();
                    slot.endTime = 0;
                }
            }
            if (!item) break;
            slot.state = 2;
            DebugMsg("Thread#%d scanning: %s %s\n", index, item->token, item->path);
            scanFunction(*item);
        }
        slot.state = 3;
        slot.busy = false;
        DebugMsg("Thread#%d free\n", index);
        int waitError = 0;
        {
            QueueLock lock;
            while (!MayWake(slot) && waitError == 0)
                waitError = pthread_cond_wait(&theScanCond, queueMutex.native_handle());
        }
        if (waitError != 0) DebugMsg("pthread_cond_wait returned %d\n", waitError);
        if (waitError != 0 || slot.stop) {
            slot.exists = false;
            DebugMsg("Thread#%d ended\n", index);
            return nullptr;
        }
    }
}

// Starts the slot's thread, detached, with at least a 1 MiB stack; the pthread error number on
// failure (the slot is then empty again).
int LaunchSlotThread(int index)
{
    threadPoolItem& slot = threadsPool[index];
    {
        QueueLock lock;
        slot.exists = true;
        slot.stop = false;
        slot.index = index;
        // What a thread abandoned in the slot left there: its item goes once it is done.
        slot.currentItem = nullptr;
        slot.busy = false;
        ++slot.generation;
    }
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) {
        slot.exists = false;
        return error;
    }
    size_t stack = 0;
    if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack < kMinThreadStack)
        pthread_attr_setstacksize(&attributes, kMinThreadStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    error = pthread_create(&slot.thread, &attributes, threadProc, &slot);
    pthread_attr_destroy(&attributes);
    if (error != 0) slot.exists = false;
    return error;
}

}  // namespace

int InitScanQueue() { return pthread_cond_init(&theScanCond, nullptr); }

void SetScanFunction(ScanFunction scan) { scanFunction = scan ? scan : ScanFile; }

void EnqueueFile(const char* token, const char* path)
{
    // The item's fields have fixed sizes: a longer token or path is refused, never cut.
    if (std::strlen(token) >= kTokenSize) {
        PrintMsg("%s FAILURE Sequence token longer than %zu characters\n", token, kTokenSize - 1);
        return;
    }
    if (std::strlen(path) >= kPathSize) {
        PrintMsg("%s FAILURE File name longer than %zu characters\n", token, kPathSize - 1);
        return;
    }
    // An existence test with the process's effective ids, as an open would meet them; cheaper
    // than a stat, whose figures nothing here needs.
    if (::faccessat(AT_FDCWD, path, F_OK, AT_EACCESS) != 0) {
        PrintMsg("%s FAILURE Unable to access file: %s, errno=%d\n", token, path, errno);
        return;
    }
    queueItem_t* item = new (std::nothrow) queueItem_t;
    if (!item) {
        PrintMsg("%s FAILURE malloc error, errno=%d\n", token, ENOMEM);
        return;
    }
    std::strcpy(item->token, token);
    std::strcpy(item->path, path);
    {
        QueueLock lock;
        if (fileQueueTail)
            fileQueueTail->next = item;
        else
            fileQueueHead = item;
        fileQueueTail = item;
        if (!firstUntaken) firstUntaken = item;
        pthread_cond_signal(&theScanCond);
    }
    DebugMsg("enqueued %s %s\n", token, path);
}

void StartScanningThreads()
{
    for (int i = 0; i < ActiveSlots(); ++i) {
        if (threadsPool[i].exists) continue;
        int error = LaunchSlotThread(i);
        if (error != 0) {
            PrintMsg("* FAILURE Unable to launch thread #%d, errCode=%d\n", i, error);
            EndProgram(1);
        }
    }
}

int StartScanningThread0(int slot)
{
    int error = LaunchSlotThread(slot);
    if (error == 0) return 0;
    PrintMsg("* OS problem: Unable to launch a thread, errCode=%d\n", error);
    quitRequest = true;
    return -1;
}

void StopScanningThreads()
{
    {
        QueueLock lock;
        for (int i = 0; i < ActiveSlots(); ++i)
            if (threadsPool[i].exists) threadsPool[i].stop = true;
        pthread_cond_broadcast(&theScanCond);
    }
    for (int i = 0; i < ActiveSlots(); ++i) {
        if (!threadsPool[i].exists) continue;
        {
            QueueLock lock;
            pthread_cond_signal(&theScanCond);
        }
        SleepOneSecond();
    }
}

void CleanQueue()
{
    // A second's worth of items can be many thousands: they are taken out under the lock and
    // freed after it, so that the request loop and the scanning threads do not wait for that.
    queueItem_t* removed = nullptr;
    {
        QueueLock lock;
        queueItem_t* previous = nullptr;
        for (queueItem_t* item = fileQueueHead; item;) {
            queueItem_t* next = item->next;
            if (item->done) {
                (previous ? previous->next : fileQueueHead) = next;
                if (fileQueueTail == item) fileQueueTail = previous;
                item->next = removed;
                removed = item;
            } else {
                previous = item;
            }
            item = next;
        }
    }
    while (removed) {
        queueItem_t* next = removed->next;
        delete removed;
        removed = next;
    }
}

int CountActiveThreads()
{
    int busy = 0;
    for (int i = 0; i < ActiveSlots(); ++i)
        if (threadsPool[i].exists && threadsPool[i].busy) ++busy;
    return busy;
}

void WaitForThreads()
{
    PrintMsg("* Tovarin Anti-Spam Engine shutdown sequence initiated\n");
    for (int pass = 0; pass < kWaitPasses; ++pass) {
        int busy = CountActiveThreads();
        if (busy == 0) return;
        PrintMsg("* Waiting for %d thread(s) to finish\n", busy);
        SleepOneSecond();
        CleanQueue();
    }
}

void PrintThreadsStatus()
{
    std::string text;
    {
    QueueLock lock;
    for (int i = 0; i < ActiveSlots(); ++i) {
        const threadPoolItem& slot = threadsPool[i];
        text += "* thread#" + std::to_string(i) + " ";
        if (slot.exists) text += "exists (" + std::to_string(slot.state) + ") ";
        if (slot.busy) {
            text += "busy ";
            // The item being scanned, while there is one.
            if (slot.currentItem)
                text += std::string("pref=") + slot.currentItem->token + " msg=" + slot.currentItem->path + " ";
            else
                text += "msg=NULL ";
        }
        text += "\n";
    }
    }
    WriteUnflushed(text);
}

void ReplyFor(queueItem_t& item, const std::string& text)
{
    {
        std::lock_guard<AdaptiveMutex> lock(replyMutex);
        WriteUnflushed(item.token + text);
        item.replied = true;
    }
    HandOverOutput();
}

int AbandonScansInFlight()
{
    QueueLock lock;
    return CountAbandonedInFlight(true);
}

int AbandonedScansInFlight()
{
    QueueLock lock;
    return CountAbandonedInFlight(false);
}

void ForEachTimedOutScan(int slots, time_t now, time_t limit,
                         const std::function<void(threadPoolItem& slot, queueItem_t& item)>& act)
{
    QueueLock lock;
    std::lock_guard<AdaptiveMutex> replies(replyMutex);
    for (int i = 0; i < slots && i < kThreadSlots; ++i) {
        threadPoolItem& slot = threadsPool[i];
        if (slot.exists && slot.busy && slot.currentItem && !slot.currentItem->replied && slot.startTime + limit < now)
            act(slot, *slot.currentItem);
    }
}

int CurrentThreadSlot() { return currentThreadSlot; }

void ResumeQueue()
{
    QueueLock lock;
    enqueuePause = false;
    pthread_cond_broadcast(&theScanCond);
}

}  // namespace mdxzaf
