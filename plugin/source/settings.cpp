/*
 * Fills a PluginSettings from the configuration tree and reports what is missing or out of range.
 * ReadConfigFile parses the file, then looks up one item after another; an item that is absent
 * leaves the value `into` already held, so the caller's defaults show through. Numbers pass
 * through ParseNumber, which saturates instead of overflowing. The tree is handed to the caller
 * and has to outlive the read, because report messages take their dictionaries from it later.
 */
#include "plugin/source/settings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "plugin/source/output.h"
#include "plugin/source/program.h"

namespace mdxzaf {

PluginSettings settings;
std::unique_ptr<cfgfItem> pConf;

// Reads blanks, one optional sign and then digits up to the first other character: " -12ab" gives
// -12. Null text gives 0, just like text without digits.
long long ParseLongNumber(const char* text)
{
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Below this bound value * 10 + 9 still fits. Once value is LLONG_MAX it stays above the
        // bound, so the remaining digits are skipped without changing it.
        if (value > (LLONG_MAX - 9) / 10) {
            value = LLONG_MAX;
            continue;
        }
        value = value * 10 + (*text - '0');
    }
    // The magnitude is at most LLONG_MAX, so the negation can't overflow; the lowest result is
    // -LLONG_MAX.
    return negative ? -value : value;
}

int ParseNumber(const char* text)
{
    const long long value = ParseLongNumber(text);
    // Clamps after the wide parse: "99999999999" becomes INT_MAX, where a bare cast would give an
    // unrelated number.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

namespace {

// Ties a configuration key to its flag through a pointer to member, so one loop in ReadConfigFile
// handles all rows.
struct OptionKey {
    const char* key;
    bool PluginSettings::*flag;
    bool initial;  // "No" clears a flag that starts on, "Yes" sets one that starts off
};

// A row's `initial` must equal the flag's default in PluginSettings: it selects the one word that
// is acted on. With a wrong value there, "No" would no longer switch an enabled option off.
const OptionKey kOptionKeys[] = {
    {"UseCloud", &PluginSettings::optUseCloud, true},
    {"UseHeuristic", &PluginSettings::optUseHeuristic, true},
    {"UseDNSHeuristic", &PluginSettings::optUseDNSHeuristic, true},
    {"UseAntiPhishing", &PluginSettings::optUseAntiPhishing, true},
    {"UseIPReputation", &PluginSettings::optUseIPReputation, true},
    {"UseReputationFiltering", &PluginSettings::optUseReputationFiltering, true},
    {"UseGraphicalAnalysis", &PluginSettings::optUseGraphicalAnalysis, true},
    {"UseObsceneFiltration", &PluginSettings::optUseObsceneFiltration, true},
    {"EasternLanguageFiltration", &PluginSettings::optEasternFiltration, false},
    {"CyrillicLanguageFiltration", &PluginSettings::optCyrillicFiltration, false},
    {"ProvideStatistics", &PluginSettings::optProvideStatistics, true},
};

void ReadRequiredText(const cfgfItem* tree, const cfgfSource& source, const char* key, std::string& into)
{
    if (const char* value = cfgfGetDictValueStr(tree, key))
        into = value;
    else
        cfgfError(source, nullptr, "Missing %s item", key);
}

void ReadProxy(const cfgfItem* tree, PluginSettings& into)
{
    if (const char* host = cfgfGetDictValueStr(tree, "ProxyServerHost")) {
        // Splits at the first colon: "proxyhost:3128" gives host "proxyhost" and port 3128, while
        // "proxyhost" alone gets port 80.
        const char* colon = std::strchr(host, ':');
        into.proxyHost.assign(host, colon ? static_cast<size_t>(colon - host) : std::strlen(host));
        into.proxyPort = colon ? ParseNumber(colon + 1) : 80;
    }
    if (const char* auth = cfgfGetDictValueStr(tree, "ProxyServerAuth")) {
        // Only the first colon separates, so a password may contain more of them: "user:a:b" is
        // login "user" with password "a:b".
        const char* colon = std::strchr(auth, ':');
        into.proxyLogin.emplace(auth, colon ? static_cast<size_t>(colon - auth) : std::strlen(auth));
        // "user:" sets an empty password, whereas "user" leaves none at all; the optional keeps
        // the two apart.
        if (colon)
            into.proxyPassword.emplace(colon + 1);
        else
            into.proxyPassword.reset();
    }
}

// The password stays in the file as it is; an administrator is told when others can read it.
void WarnAboutReadablePassword(const std::string& path, const PluginSettings& into)
{
    struct stat status;
    // Without a password there is nothing to protect, and the file is not even examined.
    if (!into.proxyPassword || ::stat(path.c_str(), &status) != 0) return;
    // Either bit is enough: mode 0640 brings the warning, 0600 does not.
    if (status.st_mode & (S_IRGRP | S_IROTH))
        PrintMsg("* Warning: %s holds the proxy password and can be read by group or others\n", path.c_str());
}

void ReadScoreRanges(const cfgfItem* tree, const cfgfSource& source, PluginSettings& into)
{
    const cfgfItem* ranges = cfgfGetDictValue(tree, "BarScoreRanges", cfgfArray);
    if (!ranges) {
        cfgfError(source, nullptr, "Missing BarScoreRanges item");
        return;
    }
    int count = 0;
    // The limit is tested before the lookup, so at most kMaxScoreRanges bounds are stored and any
    // further ones are ignored. A null from the lookup marks the array's end.
    for (const cfgfItem* bound; count < kMaxScoreRanges && (bound = cfgfGetArrayValue(ranges, count)); ++count) {
        into.scoreRange[count] = ParseNumber(bound->type == cfgfString ? bound->text.c_str() : nullptr);
        // Bounds have to rise strictly: (0, 50, 50) is reported at its third entry.
        if (count > 0 && into.scoreRange[count] <= into.scoreRange[count - 1])
            cfgfError(source, ranges, "Error in BarScoreRanges");
    }
    // An empty array leaves the previous count, so there is always the earlier set of ranges to
    // work with.
    if (count > 0) into.nScoreRanges = count;
}

void ReadSubmittedDirectory(const cfgfItem* tree, const cfgfSource& source, PluginSettings& into)
{
    if (const char* name = cfgfGetDictValueStr(tree, "SubmittedDirectory"))
        into.submittedDirName = name;
    else
        cfgfError(source, nullptr, "Missing SubmittedDirectory");
    // Opening the directory tests that it exists and can be listed. The name is used as
    // configured, without workPath in front, so a relative one depends on the current directory.
    DIR* directory = ::opendir(into.submittedDirName.c_str());
    if (!directory) {
        PrintMsg("* FAILURE unable to access directory %s\n", into.submittedDirName.c_str());
        EndProgram(1);
    }
    ::closedir(directory);
}

}  // namespace

void ReadConfigFile(const std::string& workPath, PluginSettings& into, std::unique_ptr<cfgfItem>& tree)
{
    cfgfSource source;
    source.path = workPath + kConfigFileName;
    tree = cfgfReadConfigFile(source.path, false);
    // Borrowed from `tree`, which keeps ownership; it is null when the file could not be read, and
    // the lookups below then find nothing.
    const cfgfItem* conf = tree.get();

    ReadRequiredText(conf, source, "Header", into.pMainHeader);
    if (const char* level = cfgfGetDictValueStr(conf, "AlertLevel"))
        into.alertLevel = ParseNumber(level);
    else
        cfgfError(source, nullptr, "Missing AlertLevel item");
    ReadRequiredText(conf, source, "AlertHeader", into.pAlertHeader);

    for (const OptionKey& option : kOptionKeys) {
        const char* value = cfgfGetDictValueStr(conf, option.key);
        // Only the word that reverses the default counts, in any letter case; other text leaves
        // the flag alone.
        if (value && EqualStringsNoCase(value, option.initial ? "No" : "Yes")) into.*option.flag = !option.initial;
    }

    ReadProxy(conf, into);
    WarnAboutReadablePassword(source.path, into);

    if (const char* interval = cfgfGetDictValueStr(conf, "AutoUpdateInterval")) {
        into.autoUpdateInterval = ParseNumber(interval);
        if (into.autoUpdateInterval < 1 || into.autoUpdateInterval > 1440)
            cfgfError(source, nullptr, "AutoUpdateInterval is out of range, must be >=1 and <= 1440");
    }
    if (const char* threads = cfgfGetDictValueStr(conf, "MaxScanningThreads")) {
        // The raw number is kept apart so that the message judges what was written while the
        // setting gets the clamped value: 0 becomes 1 and 500 becomes 100.
        int count = ParseNumber(threads);
        if (count < 1 || count > kMaxScanningThreadsLimit)
            cfgfError(source, nullptr, "MaxScanningThreads is out of range, must be >=1 and <= 100");
        // Never more threads than there are slots, never none.
        into.MaxScanningThreads = count < 1 ? 1 : count > kMaxScanningThreadsLimit ? kMaxScanningThreadsLimit : count;
    }
    if (const cfgfItem* mode = cfgfGetDictValue(conf, "OnProblem", cfgfString)) {
        // The first letter alone decides, and it must be a capital. An empty string maps to '\0'
        // and so reaches the error case, which leaves the mode unchanged.
        switch (mode->text.empty() ? '\0' : mode->text[0]) {
        case 'I': into.onProblemMode = kOnProblemIgnore; break;
        case 'E': into.onProblemMode = kOnProblemExit; break;
        case 'Q': into.onProblemMode = kOnProblemQuit; break;
        default: cfgfError(source, mode, "OnProblem can be either Ignore,Exit or Quit");
        }
    }

    ReadScoreRanges(conf, source, into);
    ReadSubmittedDirectory(conf, source, into);

    if (const char* interval = cfgfGetDictValueStr(conf, "StatDumpInterval")) {
        into.statDumpInterval = ParseNumber(interval);
        const char* file = cfgfGetDictValueStr(conf, "StatDumpFile");
        // With an interval of 0 no dump is written, so the file name is left as it was.
        if (into.statDumpInterval != 0 && file) into.statDumpFileName = file;
    }
    // These two lookups only check that the dictionaries exist; their contents stay in the tree.
    if (!cfgfGetDictValue(conf, "DailyReport", cfgfDictionary)) cfgfError(source, nullptr, "Missing DailyReport={...};");
    if (!cfgfGetDictValue(conf, "EventsReports", cfgfDictionary))
        cfgfError(source, nullptr, "Missing EventsReports={...};");
}

}  // namespace mdxzaf
