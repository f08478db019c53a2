/*
 * Runs the plugin from start-up to exit: it reads one request per line from standard input,
 * answers it or queues the named file, and ends the process itself. PluginMain reads the settings
 * first, since the reports, the engine set-up and the threads come after them. Each line read also
 * drives the marker file, statistics dump and configuration checks before HandleRequest sees it.
 * The loop ends at QUIT, at the end of the input or once quitRequest is set, and ShutDown then
 * leaves through EndProgram, which does not return.
 */
#include "plugin/source/plugin_main.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orx/address_sanitizer.h"

#if defined(ORX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <cstring>
#include <ctime>

#include "plugin/source/controller.h"
#include "plugin/source/engine_setup.h"
#include "plugin/source/marker_files.h"
#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/report_messages.h"
#include "plugin/source/scan_queue.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin/source/statistics_dump.h"
#include "plugin/source/timing.h"

namespace mdxzaf {

std::string workPath;
std::string tempDir;
time_t startupTime = 0;
_zaf_engine_t engine = 0;
std::atomic<bool> quitRequest{false};

namespace {

const char kVersion[] = "1.1 Linux-Intel build 9-Jul-2019";

// The wait for the threads comes before the dump and the last report, so that scans ending
// meanwhile can still be counted. The dump precedes the forced report because that report empties
// the lists. A QUIT gets its OK only after all this work, just before the final line.
void ShutDown(bool quitCommand, const std::string& quitToken)
{
    enqueuePause = true;
    WaitForThreads();
    // A scan given up on still runs inside the engine, whose destruction would wait for it: the
    // engine stays for the process's end to take, with the scan.
    if (int abandoned = AbandonScansInFlight())
        PrintMsg("* Engine not closed, %d scan(s) still running\n", abandoned);
    else
        CloseEngine();
    DumpReportData(true);
    GenerateDailyReport(true);
    SleepOneSecond();
    RestoreCrashSignals();
    EventReportStoped();
    if (quitCommand) PrintMsg("%s OK\n", quitToken.c_str());
    EndProgram(0, "* Tovarin Anti-Spam plugin finished.\n");
}

}  // namespace

void EndProgram(int status, const char* lastLine)
{
    FinishOutput(lastLine);
#if defined(ORX_ADDRESS_SANITIZER)
    // The check at a normal exit, which _exit skips.
    __lsan_do_leak_check();
#endif
    // _exit does not flush stdio buffers, so FinishOutput must have flushed the last line before
    // this point.
    _exit(status);
}

std::string WorkPathFromProgram(const char* programPath)
{
    if (!programPath) return std::string();
    // An empty path is tested first, because the search starts at the second character and would
    // otherwise begin behind the terminator. "bin/plugin" gives "bin/", the slash included.
    const char* slash = programPath[0] ? std::strrchr(programPath + 1, '/') : nullptr;
    if (!slash) return "./";
    return std::string(programPath, static_cast<size_t>(slash - programPath) + 1);
}

char* xfgets(char* buffer, size_t size, std::FILE* stream)
{
    // Requests come one per line through a pipe; reading them a byte per system call made the
    // request loop the limit of the whole filter, so they are read in blocks, and what follows
    // a line waits here for the next call.
    static char input[64 * 1024];
    // The unread bytes are input[next] up to input[end]. They outlive the call, so a block holding
    // several lines serves several calls without another read.
    static size_t next = 0, end = 0;
    if (size == 0) return nullptr;
    const int fd = fileno(stream);
    size_t kept = 0;
    for (;;) {
        if (next == end) {
            ssize_t got = ::read(fd, input, sizeof input);
            if (got < 0 && errno == EINTR) continue;
            // Both the end of the input and a read error end up here, and a partial line kept so
            // far is given up.
            if (got <= 0) return nullptr;
            next = 0;
            end = static_cast<size_t>(got);
        }
        const char* start = input + next;
        const void* lineFeed = std::memchr(start, '\n', end - next);
        const size_t length = lineFeed ? static_cast<size_t>(static_cast<const char*>(lineFeed) - start) : end - next;
        // One byte stays reserved for the terminator. With size 5 and the line "abcdefg", "abcd"
        // is copied while next moves past all seven characters; when the room is 0, nothing more
        // is copied but the rest of the line is still consumed.
        const size_t room = size - 1 - kept;
        std::memcpy(buffer + kept, start, length < room ? length : room);
        kept += length < room ? length : room;
        next += length;
        if (lineFeed) {
            ++next;
            break;
        }
    }
    buffer[kept] = '\0';
    return buffer;
}

// The line is cut in place: "A1 FILE  q/5.msg" becomes the token "A1" and the path "q/5.msg".
// Token and path point into the caller's buffer.
bool HandleRequest(char* line, std::string& quitToken)
{
    char* blank = std::strchr(line, ' ');
    if (!blank) {
        PrintMsg("%s FAILURE Missing command.\n", line);
        return false;
    }
    *blank = '\0';
    const char* token = line;
    char* command = blank + 1;
    while (*command == ' ') ++command;
    if (std::strncmp(command, "FILE ", 5) == 0) {
        // Starts at the blank after "FILE", so the loop below also skips any further blanks.
        const char* path = command + 4;
        while (*path == ' ') ++path;
        if (*path)
            EnqueueFile(token, path);
        else
            PrintMsg("%s FAILURE Missing file name: %s\n", token, "FILE");
    } else if (std::strncmp(command, "INTF", 4) == 0) {
        PrintMsg("%s INTF 3 PROD=ZAFR\n", token);
    } else if (std::strncmp(command, "QUIT", 4) == 0) {
        PrintMsg("* quit accepted\n");
        // No OK is written here: ShutDown sends it under this token once the work is finished.
        quitToken = token;
        return true;
    } else {
        PrintMsg("%s OK Unknown command: %s\n", token, command);
    }
    return false;
}

int PluginMain(int argc, char** argv)
{
    workPath = WorkPathFromProgram(argc > 0 ? argv[0] : nullptr);
    // Every file name is built on the work directory, the longest being its Temp folder.
    if (workPath.size() + std::strlen("Temp/") > kMaxPathLength) {
        PrintMsg("* FAILURE the program's directory is longer than %zu characters\n",
                 kMaxPathLength - std::strlen("Temp/"));
        return 1;
    }
    // Set before the first DebugMsg, which writes nothing while the flag is off.
    doDebug = argc > 1 && argv[1] && strcasecmp(argv[1], "-debug") == 0;
    ReadTimingTestHooks();
    startupTime = Now();

    if (int error = InitScanQueue()) {
        PrintMsg("* cond creation failed, error=%d\n", error);
        return 1;
    }
    DebugMsg("debugging is on\n");
    PrintMsg("* Tovarin Anti-Spam plugin version %s started\n", kVersion);
    ReadConfigFile(workPath, settings, pConf);

    tempDir = workPath + "Temp/";
    struct stat status;
    if (::stat(tempDir.c_str(), &status) != 0) CreateWorkSubdirectory("Temp");
    ReportClearList(reportTargetList);
    ReportClearList(reportSourceList);

    InitEngine();
    EventReportStarted();
    ReportPendingProblem();
    ReadReportData();
    InstallSignalHandlers();
    LaunchControllerThread();
    StartScanningThreads();

    MarkerFiles markers(workPath);
    char line[kMaxRequestLine + 1];
    std::string quitToken;
    bool quitCommand = false;
    // A quit request set while xfgets waits takes effect after the next line is handled, because
    // an interrupted read is resumed.
    while (!quitRequest) {
        if (!xfgets(line, sizeof line, stdin)) {
            PrintMsg("* Quit request accepted.\n");
            break;
        }
        // Refreshed once per request, ahead of the two checks that are given the markers.
        markers.Refresh();
        CheckUpdate(markers);
        DumpReportData(false);
        CheckConfigUpdate(markers);
        if (HandleRequest(line, quitToken)) {
            quitCommand = true;
            break;
        }
    }
    // Does not return, since it ends in EndProgram.
    ShutDown(quitCommand, quitToken);
    return 0;
}

}  // namespace mdxzaf
