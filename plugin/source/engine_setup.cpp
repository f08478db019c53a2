/*
 * Builds the engine in the shared `engine` variable from the work directory and the loaded
 * settings, and writes each step to the log. InitEngine goes from creation through callback, proxy
 * and options to the first update, the initialisation and the automatic updates. CloseEngine
 * destroys what InitEngine made, and a reload calls it before the settings are read again and
 * InitEngine after. Engine events come back through UserEventCallback, which only logs them. The
 * work directory helpers at the end do not touch the engine.
 */
#include "plugin/source/engine_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/sdk_errors.h"
#include "plugin/source/settings.h"

namespace mdxzaf {

namespace {

// One row ties a setting to the engine option it changes. A row acts only when the setting equals
// switchWhen, and switchWhen also picks the direction: false disables the option, true enables it.
// Any other value leaves the engine's own default alone.
struct OptionSwitch {
    bool PluginSettings::*flag;
    bool switchWhen;  // the flag's value that asks for the change
    _zaf_option_t option;
    const char* failureText;
    const char* logLine;
};

// In the order in which the options are switched and logged.
const OptionSwitch kOptionSwitches[] = {
    {&PluginSettings::optUseCloud, false, CLOUD, "Disable UseCloud failed", "* UseCloud: disabled\n"},
    {&PluginSettings::optUseHeuristic, false, HEURISTIC, "Disable UseHeuristic failed", "* UseHeuristic: disabled\n"},
    {&PluginSettings::optUseDNSHeuristic, false, DNS_HEURISTIC, "Disable UseDNSHeuristic failed",
     "* UseDNSHeuristic: disabled\n"},
    {&PluginSettings::optUseAntiPhishing, false, ANTI_PHISHING, "Disable UseAntiPhishing failed",
     "* UseAntiPhishing: disabled\n"},
    {&PluginSettings::optUseIPReputation, false, IP_REPUTATION, "Disable UseIPReputation failed",
     "* UseIPReputation: disabled\n"},
    {&PluginSettings::optUseReputationFiltering, false, REPUTATION_FILTERING, "Disable UseReputationFiltering failed",
     "* UseReputationFiltering: disabled\n"},
    {&PluginSettings::optUseGraphicalAnalysis, false, GRAPHICAL_ANALYSIS, "Disable UseGraphicalAnalysis failed",
     "* UseGraphicalAnalysis: disabled\n"},
    {&PluginSettings::optUseObsceneFiltration, false, OBSCENE_FILTRATION, "Disable UseObsceneFiltration failed",
     "* UseObsceneFiltration: disabled\n"},
    {&PluginSettings::optEasternFiltration, true, EASTERN_LANGUAGES_FILTRATION,
     "Enable EasternLanguageFiltration failed", "* EasternLanguageFiltration: enabled\n"},
    {&PluginSettings::optCyrillicFiltration, true, CYRILLIC_FILTRATION, "Enable CyrillicLanguageFiltration failed",
     "* CyrillicLanguageFiltration: enabled\n"},
    {&PluginSettings::optProvideStatistics, false, ZAF_PROVIDE_STATISTICS, "Disable ProvideStatistics failed",
     "* ProvideStatistics: disabled\n"},
};

// An empty host means no proxy: the engine is not told anything and no proxy line is logged.
void SetProxy()
{
    if (settings.proxyHost.empty()) return;
    // Keeps the low 16 bits, so the port is within 0 to 65535: 73616 becomes 8080, and -1 becomes
    // 65535.
    const int port = settings.proxyPort & 0xFFFF;
    PrintError(ZAF_SetProxySettings(engine, settings.proxyHost.c_str(), port,
                                    settings.proxyLogin ? settings.proxyLogin->c_str() : nullptr,
                                    settings.proxyPassword ? settings.proxyPassword->c_str() : nullptr,
                                    ZAF_PROXY_AUTH_BASIC),
               "SetProxySettings failed");
    // The password itself is never written.
    PrintMsg("* Proxy: %s:%d %s:%s\n", settings.proxyHost.c_str(), port,
             settings.proxyLogin ? settings.proxyLogin->c_str() : "", settings.proxyPassword ? "****" : "");
}

}  // namespace

// The order matters: every later call needs the created engine, and the proxy and options are set
// before the first update so that it runs with them. Failures reported through PrintError leave
// the start going on, those through PrintErrorExit end the program.
void InitEngine()
{
    const std::string bases = workPath + "bases";
    const std::string temp = workPath + "Temp";
    PrintMsg("* Bases: %s\n", bases.c_str());
    PrintErrorExit(ZAF_CreateEngine(&engine, 1, temp.c_str(), bases.c_str()), "CreateEngine failed");
    PrintError(ZAF_SetEventCallback(engine, UserEventCallback, nullptr), "SetEventCallback failed");
    SetProxy();
    for (const OptionSwitch& entry : kOptionSwitches) {
        // With optUseCloud true the row's false does not match and CLOUD stays as it is; with
        // optCyrillicFiltration true the row matches and the option is enabled.
        if (settings.*entry.flag != entry.switchWhen) continue;
        _zaf_error_t result = entry.switchWhen == false ? ZAF_DisableOption(engine, entry.option)
                                                        : ZAF_EnableOption(engine, entry.option);
        PrintError(result, entry.failureText);
        PrintMsg("%s", entry.logLine);
    }
    PrintMsg("* Please wait for Tovarin Engine to initialize...\n");
    _zaf_error_t update = ZAF_Update(engine, nullptr, 1);
    // Having nothing to update is a normal start with current databases, so it must not end the
    // program.
    if (update != ZAF_S_OK && update != ZAF_S_NOTHING_TO_UPDATE) PrintErrorExit(update, "Database update failed");
    PrintErrorExit(ZAF_InitializeInprocMode(engine), "Initialize failed");
    time_t databaseTime = 0;
    PrintErrorExit(ZAF_GetDatabaseDate(engine, &databaseTime), "GetDatabaseDate failed");
    struct tm local;
    // localtime_r fills a local buffer instead of the one localtime shares between threads. Its
    // years count from 1900 and its months from 0, hence the additions below.
    localtime_r(&databaseTime, &local);
    PrintMsg("* Database time: %04d/%02d/%02d %02d:%02d:%02d\n", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Minutes to seconds; an interval out of range is passed on as it was read.
    const unsigned interval = static_cast<unsigned>(static_cast<long long>(settings.autoUpdateInterval) * 60);
    // 30 minutes arrive here as 1800. The product is formed in long long because a large int times
    // 60 would overflow.
    PrintError(ZAF_AutoUpdate(engine, interval, nullptr, 1), "AutoUpdate failed");
}

// The scanning threads must have stopped first, as UpdateConfig sees to, because ScanFile uses
// `engine` without a lock. The variable keeps its old value until InitEngine sets it again.
void CloseEngine()
{
    PrintMsg("* Closing Engine\n");
    PrintError(ZAF_DestroyEngine(engine), "Closing engine failed");
}

void UserEventCallback(_zaf_engine_t, _zaf_event_t event, void*)
{
    switch (ZAF_GetEventCode(event)) {
    case DATABASES_UPDATED:
        PrintMsg("* Databases successfully updated.\n");
        break;
    case DATABASES_UPDATE_FAILED: {
        // A null message is logged as empty text, since printing null with %s is undefined.
        const char* text = ZAF_GetEventMessage(event);
        PrintMsg("* Failed to update databases. Error message: %s\n", text ? text : "");
        break;
    }
    case NOTHING_TO_UPDATE:
        if (doDebug) PrintMsg("* Databases are up to date.\n");
        break;
    default:
        break;
    }
}

// The name is appended directly, so workPath has to end with a slash. mkdir's mode is reduced by
// the umask (022 would leave 0750), so chmod sets the full 0770, also on a directory that already
// existed.
void CreateWorkSubdirectory(const char* name)
{
    const std::string path = workPath + name;
    (void)::mkdir(path.c_str(), 0770);
    (void)::chmod(path.c_str(), 0770);
}

void CheckUpdate(MarkerFiles& markers)
{
    if (!markers.Exists(Marker::kUpdate)) return;
    const std::string& path = markers.Path(Marker::kUpdate);
    // A marker that cannot be deleted is found and logged again at the next call. After a
    // deletion, the next Exists looks once more, finds no file and clears its mayExist.
    if (::unlink(path.c_str()) != 0) PrintMsg("* Unable to delete %s\n", path.c_str());
}

}  // namespace mdxzaf
