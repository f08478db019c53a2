// A host program of the SDK for the tests that kill it: through the public header and
// libzafsdk.so.6 only, it makes an engine over a working and a databases directory and runs the
// steps named on its command line in order, writing one line per step with its result:
//   update=<source>   ZAF_Update from the folder       -> "update <error>"
//   init              ZAF_InitializeInprocMode         -> "init <error>"
//   scan=<file>       the message in the file scanned  -> "scan <status>"
//   date              ZAF_GetDatabaseDate              -> "date <error> <seconds>"
//   hold=<file>       the message in the file scanned asynchronously, until its first callback
//                                                      -> "hold <status>"
//   die               the process kills itself         -> "dying"
// The first line is "pid <process id>", which names the SDK's log. A step that fails ends the
// run. Exit status 0 when every step worked, 1 otherwise, 2 for a wrong command line.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "zafsdk/zafsdk.h"

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The status of the first callback of an asynchronous scan.
struct FirstCallback {
    static void Record(_zaf_scan_id_t, _zaf_status_t status, _zaf_check_result_t, void* context)
    {
        auto& self = *static_cast<FirstCallback*>(context);
        std::lock_guard<std::mutex> lock(self.mutex);
        if (!self.called)
            self.status = status;
        self.called = true;
        self.changed.notify_all();
    }
    _zaf_status_t Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return called; });
        return status;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false;
    _zaf_status_t status = ERROR;
};

// Kept until the engine goes: its second callback may come at the engine's destruction.
FirstCallback held_scans[16];
int held_scan_count = 0;

std::string FileText(const std::string& path, bool& read)
{
    std::ifstream file(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), {}};
    read = static_cast<bool>(file) || file.eof();
    return text;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// One step: false when it failed.
bool Run(_zaf_engine_t engine, const std::string& step)
{
    if (StartsWith(step, "update=")) {
        const _zaf_error_t result = ZAF_Update(engine, step.c_str() + 7, 0);
        Say("update " + std::to_string(result));
        return result == ZAF_S_OK || result == ZAF_S_NOTHING_TO_UPDATE;
    }
    if (step == "init") {
        const _zaf_error_t result = ZAF_InitializeInprocMode(engine);
        Say("init " + std::to_string(result));
        return result == ZAF_S_OK;
    }
    if (StartsWith(step, "scan=")) {
        std::ifstream file(step.substr(5), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        _zaf_message_t message = 0;
        if (!file || ZAF_PrepareMessage(&message, text.data(), static_cast<uint32_t>(text.size())) != ZAF_S_OK) {
            Say("scan unprepared");
            return false;
        }
        const _zaf_status_t status = ZAF_ScanMessage(engine, message, nullptr);
        ZAF_DestroyMessage(message);
        Say("scan " + std::to_string(status));
        return status != ERROR;
    }
    if (StartsWith(step, "hold=") && held_scan_count < 16) {
        bool read = false;
        const std::string text = FileText(step.substr(5), read);
        _zaf_message_t message = 0;
        if (!read ||
            ZAF_PrepareMessage(&message, text.data(), static_cast<uint32_t>(text.size())) != ZAF_S_OK) {
            Say("hold unprepared");
            return false;
        }
        FirstCallback& scan = held_scans[held_scan_count++];
        _zaf_scan_id_t id = 0;
        const _zaf_error_t queued =
            ZAF_ScanMessageAsync(engine, message, &FirstCallback::Record, &id, &scan);
        const _zaf_status_t status = queued == ZAF_S_OK ? scan.Wait() : ERROR;
        ZAF_DestroyMessage(message);
        Say("hold " + std::to_string(status));
        return status == QUARANTINED;
    }
    if (step == "die") {
        Say("dying");
        ::kill(::getpid(), SIGKILL);
    }
    if (step == "date") {
        time_t date = 0;
        const _zaf_error_t result = ZAF_GetDatabaseDate(engine, &date);
        Say("date " + std::to_string(result) + " " + std::to_string(static_cast<long long>(date)));
        return result == ZAF_S_OK;
    }
    Say("unknown step " + step);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <working dir> <databases dir> <step>...\n", argv[0]);
        return 2;
    }
    Say("pid " + std::to_string(::getpid()));
    _zaf_engine_t engine = 0;
    const _zaf_error_t created = ZAF_CreateEngine(&engine, 1, argv[1], argv[2]);
    Say("create " + std::to_string(created));
    if (created != ZAF_S_OK)
        return 1;
    // The checks that this build does not contain.
    for (_zaf_option_t option : {CLOUD, ANTI_PHISHING})
        ZAF_DisableOption(engine, option);
    bool worked = true;
    for (int i = 3; worked && i < argc; ++i)
        worked = Run(engine, argv[i]);
    Say("destroy " + std::to_string(ZAF_DestroyEngine(engine)));
    return worked ? 0 : 1;
}
