// The plugin's settings, read from MDXZAF.cfg in the work directory.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugin/source/config_file.h"

namespace mdxzaf {

constexpr char kConfigFileName[] = "MDXZAF.cfg";
constexpr int kMaxScoreRanges = 20;
constexpr int kMaxScanningThreadsLimit = 100;

enum OnProblemMode { kOnProblemExit = 0, kOnProblemQuit = 1, kOnProblemIgnore = 2 };

struct PluginSettings {
    std::string pMainHeader = "X-Junk-Score: ^1 [^2]\\eX-ZAF-Score: ^1 [^2]";
    int alertLevel = 100;
    std::string pAlertHeader = "X-Alert: possible spam!\\eX-Color: red";
    bool optUseCloud = true;
    bool optUseHeuristic = true;
    bool optUseDNSHeuristic = true;
    bool optUseAntiPhishing = true;
    bool optUseIPReputation = true;
    bool optUseReputationFiltering = true;
    bool optUseGraphicalAnalysis = true;
    bool optUseObsceneFiltration = true;
    bool optEasternFiltration = false;
    bool optCyrillicFiltration = false;
    bool optProvideStatistics = true;
    std::string proxyHost;  // empty: no proxy
    int proxyPort = 0;
    std::optional<std::string> proxyLogin;
    std::optional<std::string> proxyPassword;
    int autoUpdateInterval = 5;  // minutes
    int MaxScanningThreads = 10;
    int onProblemMode = kOnProblemExit;
    int scoreRange[kMaxScoreRanges] = {0, 39, 76, 84, 90, 99, 100};
    int nScoreRanges = 7;
    std::string submittedDirName = "Submitted";
    int statDumpInterval = 10;  // seconds; 0: no dumps
    std::string statDumpFileName = "statistics.dat";
};

// The settings in force and the configuration tree they were read from (report messages read
// their dictionaries from it).
extern PluginSettings settings;
extern std::unique_ptr<cfgfItem> pConf;

// Reads workPath + kConfigFileName into `tree` and sets `into` from it. Problems are reported as
// lines; an unusable SubmittedDirectory ends the program with exit status 1.
void ReadConfigFile(const std::string& workPath, PluginSettings& into, std::unique_ptr<cfgfItem>& tree);

// The C library's atoi without its undefined overflow: leading blanks and a sign, then digits
// (saturating); no digits give 0.
int ParseNumber(const char* text);
// The same, for values as wide as times.
long long ParseLongNumber(const char* text);

}  // namespace mdxzaf
