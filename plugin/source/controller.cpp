#include "plugin/source/controller.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "plugin/source/engine_setup.h"
#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/report_messages.h"
#include "plugin/source/scan_queue.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin/source/timing.h"

namespace mdxzaf {

namespace {

const int kCrashSignals[] = {SIGILL, SIGSEGV, SIGBUS, SIGSYS};
constexpr size_t kMaxPendingProblem = 4096;

volatile sig_atomic_t hupRequested = 0;
// A reload waits for the scans given up on to return (request loop only).
bool reloadDeferred = false;
// workPath + "problem.sig", formed before the handlers are installed.
char problemMarkerPath[kPathSize + 16];

[[noreturn]] void QuitImmediately() { EndProgram(1, "* will quit immediately\n"); }

void AnswerTimedOutScan(threadPoolItem& slot, queueItem_t& item, int onProblem)
{
    PrintMsg("* timed-out while scanning %s, we'll quit\n", item.path);
    EventReportProblem("Timed-out (>%d sec) while scanning %s\n", static_cast<int>(ScanTimeLimit()), item.path);
    PrintMsg("%s REJECTED timed-out, we'll try again later\n", item.token);
    // What the stuck scan still writes becomes a log line, not a second reply.
    std::strcpy(item.token, "*");
    if (onProblem == kOnProblemQuit) QuitImmediately();
    quitRequest = true;
    slot.exists = false;
    item.abandoned = true;
}

void* ControllerThreadProc(void*)
{
    while (!quitRequest) {
        CleanQueue();
        int slots, onProblem;
        {
            std::lock_guard<AdaptiveMutex> lock(reportMutex);  // a reload changes them under it
            slots = settings.MaxScanningThreads;
            onProblem = settings.onProblemMode;
        }
        ForEachTimedOutScan(slots, Now(), ScanTimeLimit(), [onProblem](threadPoolItem& slot, queueItem_t& item) {
            AnswerTimedOutScan(slot, item, onProblem);
        });
        SampleBusyThreads();
        GenerateDailyReport(false);
        SleepOneSecond();
    }
    return nullptr;
}

// A text put together in a fixed buffer, for the signal handler (no allocation, no stdio).
class SignalSafeText {
public:
    SignalSafeText& operator<<(const char* text)
    {
        while (*text && length_ < sizeof text_) text_[length_++] = *text++;
        return *this;
    }
    SignalSafeText& operator<<(int value)
    {
        char digits[12];
        size_t count = 0;
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) *this << "-";
        while (count > 0 && length_ < sizeof text_) text_[length_++] = digits[--count];
        return *this;
    }
    void WriteTo(int fd) const
    {
        for (size_t done = 0; done < length_;) {
            ssize_t n = ::write(fd, text_ + done, length_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

private:
    char text_[2 * kPathSize];
    size_t length_ = 0;
};

void WriteLine(const SignalSafeText& text) { text.WriteTo(STDOUT_FILENO); }

void signalHandlerHUP(int) { hupRequested = 1; }

// True, after the log line, when scans given up on are still running: the reload is then tried
// again before a request once they have returned.
bool DeferReload(int abandonedScans)
{
    reloadDeferred = abandonedScans > 0;
    if (reloadDeferred) PrintMsg("* reload deferred, %d scan(s) still running\n", abandonedScans);
    return reloadDeferred;
}

void signalHandlerCrash(int signal)
{
    const int saved = errno;
    WriteLine(SignalSafeText() << "* Crash detected !!!\n");
    const int slotIndex = CurrentThreadSlot();
    // The item cannot go while its scanning thread has not marked it done.
    const queueItem_t* item = slotIndex >= 0 ? threadsPool[slotIndex].currentItem : nullptr;
    SignalSafeText report;
    if (item) {
        WriteLine(SignalSafeText() << "* crashed while scanning " << item->path << "\n");
        // The scanning thread itself set `replied`, so it can be read here.
        if (settings.onProblemMode != kOnProblemQuit && !item->replied)
            WriteLine(SignalSafeText() << item->token << " REJECTED sorry, we'll try again later\n");
        report << "Signal " << signal << " received while scanning " << item->path << ".\nThe plugin will quit";
    } else {
        report << "Signal " << signal << " received.\nThe plugin will quit";
    }
    int marker = ::open(problemMarkerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (marker >= 0) {
        report.WriteTo(marker);
        ::close(marker);
    }
    WriteLine(SignalSafeText() << "* will quit immediately\n");
    errno = saved;
    _exit(1);
}

void Install(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void LaunchControllerThread()
{
    pthread_t thread;
    int error = pthread_create(&thread, nullptr, ControllerThreadProc, nullptr);
    if (error != 0) {
        PrintMsg("FAILURE Unable to launch a thread, errCode=%d\n", error);
        EndProgram(1);
    }
    pthread_detach(thread);
}

void CheckConfigUpdate(MarkerFiles& markers)
{
    const bool signalled = hupRequested != 0;
    if (signalled) {
        hupRequested = 0;
        PrintMsg("* HUP signal caught\n");
    }
    const bool marked = markers.Exists(Marker::kReload);
    if (marked) {
        PrintMsg("* re-reading %s\n", kConfigFileName);
        const std::string& marker = markers.Path(Marker::kReload);
        if (::unlink(marker.c_str()) != 0) PrintMsg("* Unable to delete %s\n", marker.c_str());
    }
    const bool deferredCanRun = reloadDeferred && AbandonedScansInFlight() == 0;
    if (signalled || marked || deferredCanRun) UpdateConfig();
}

void UpdateConfig()
{
    PrintMsg("* re-reading %s\n", kConfigFileName);
    // A scan given up on still uses the engine and reads the settings when it returns: the
    // reload waits for its return instead of replacing either under it or waiting for it here,
    // and the queue goes on with the old ones meanwhile.
    if (DeferReload(AbandonedScansInFlight())) return;
    enqueuePause = true;
    WaitForThreads();
    if (DeferReload(AbandonScansInFlight())) {
        ResumeQueue();
        return;
    }
    StopScanningThreads();
    CloseEngine();
    {
        // Report messages read their dictionaries from the tree, the controller the settings.
        std::lock_guard<AdaptiveMutex> lock(reportMutex);
        pConf.reset();
        ReadConfigFile(workPath, settings, pConf);
    }
    StartScanningThreads();
    InitEngine();
    ResumeQueue();
}

void InstallSignalHandlers()
{
    std::snprintf(problemMarkerPath, sizeof problemMarkerPath, "%sproblem.sig", workPath.c_str());
    Install(SIGHUP, signalHandlerHUP, SA_RESTART);
    for (int signal : kCrashSignals) Install(signal, signalHandlerCrash, 0);
}

void RestoreCrashSignals()
{
    for (int signal : kCrashSignals) Install(signal, SIG_DFL, 0);
}

void ReportPendingProblem()
{
    const std::string path = workPath + "problem.sig";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    ::fstat(fd, &status);
    char text[kMaxPendingProblem];
    size_t length = 0;
    for (ssize_t n; length < sizeof text && (n = ::read(fd, text + length, sizeof text - length)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    if (::unlink(path.c_str()) != 0) PrintMsg("* Unable to delete %s\n", path.c_str());
    WriteProblemReport(status.st_mtime, std::string(text, length));
}

}  // namespace mdxzaf
