// A host program of the SDK for the tests that kill it: through the public header and
// libzafsdk.so.6 only, it makes an engine over a working and a databases directory and runs the
// steps named on its command line in order, writing one line per step with its result:
//   update=<source>   ZAF_Update from the folder       -> "update <error>"
//   init              ZAF_InitializeInprocMode         -> "init <error>"
//   scan=<file>       the message in the file scanned  -> "scan <status>"
//   date              ZAF_GetDatabaseDate              -> "date <error> <seconds>"
// The first line is "pid <process id>", which names the SDK's log. A step that fails ends the
// run. Exit status 0 when every step worked, 1 otherwise, 2 for a wrong command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "zafsdk/zafsdk.h"

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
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
    for (_zaf_option_t option : {CLOUD, ANTI_PHISHING, REPUTATION_FILTERING})
        ZAF_DisableOption(engine, option);
    bool worked = true;
    for (int i = 3; worked && i < argc; ++i)
        worked = Run(engine, argv[i]);
    Say("destroy " + std::to_string(ZAF_DestroyEngine(engine)));
    return worked ? 0 : 1;
}
