/*
 * Saves the figures and lists of the statistics period as configuration text and loads them again
 * at start. DumpReportData takes a snapshot as text under reportMutex, then replaces the file with
 * the lock released. ReadReportData parses that file with the ordinary configuration reader,
 * rejects it unless the period began and ended today, and only then overwrites the shared
 * statistics. The settings must be read before either runs, as they name the file, and what
 * DumpText writes has to match the keys that ReadReportData looks up.
 */
#include "plugin/source/statistics_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include "plugin/source/config_file.h"
#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/report_messages.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin/source/timing.h"

namespace mdxzaf {

namespace {

// Built anew for every use, so a changed file name applies from the next dump on. No separator is
// added between the two parts.
std::string DumpPath() { return workPath + settings.statDumpFileName; }

// The attribute makes the compiler check the arguments against the format, as it does for printf.
void AppendFormatted(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatted(std::string& text, const char* format, ...)
{
    // Longer output is cut at 127 characters. That suits lines of numbers and dates; names of any
    // length go through cfgfAppendQuoted instead.
    char line[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
}

void AppendList(std::string& text, const reportObject& list)
{
    for (const auto& [name, count] : list.entries) {
        cfgfAppendQuoted(text, name);
        AppendFormatted(text, "=%lld;\n", static_cast<long long>(count));
    }
}

// Writes the text beside the dump, on disk, and renames it over the dump; false with errno set.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    // The temporary file lies in the same directory, hence on the same file system, which rename
    // needs to swap the files in one step. A reader sees the old dump or the new one, never half
    // of one.
    const std::string temporary = path + ".tmp";
    // O_TRUNC clears what an interrupted earlier attempt may have left under this name.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = true;
    // write may accept only part of the text, so the loop continues from `done` until everything
    // is out or an error stops it.
    for (size_t done = 0; written && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal that arrives before any byte was written is no failure; the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    written = written && ::fsync(fd) == 0;
    // Kept because close and unlink can change errno, and the caller prints it.
    int saved = errno;
    // A close error counts only if all went well before, so the first cause is the one reported.
    if (::close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    // `written` still being true here means that the rename failed, so its errno replaces the
    // saved one.
    if (written) saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return false;
}

bool SameLocalDay(time_t a, time_t b)
{
    const struct tm first = LocalTime(a);
    const struct tm second = LocalTime(b);
    // The day of the year alone would match the same day of another year. Two times one second
    // apart on either side of local midnight are different days.
    return first.tm_year == second.tm_year && first.tm_yday == second.tm_yday;
}

// Deletes the dump, then with -debug writes `note`.
void Discard(const std::string& path, const char* note)
{
    ::unlink(path.c_str());
    if (note && doDebug) PrintMsg("%s", note);
}

time_t TimeValue(const char* text) { return static_cast<time_t>(ParseLongNumber(text)); }

// A counter as its field holds it: from 0 up to the field's largest value.
template <class Counter>
Counter CounterValue(const char* text)
{
    const long long value = ParseLongNumber(text);
    if (value < 0) return 0;
    const auto most = std::numeric_limits<Counter>::max();
    // Compared as unsigned long long, so neither width nor sign distorts the test: for a 32-bit
    // counter "5000000000" becomes 4294967295.
    return static_cast<unsigned long long>(value) > most ? most : static_cast<Counter>(value);
}

void RestoreList(const cfgfItem* dictionary, reportObject& list)
{
    // Goes by position rather than by key, because the names are not known in advance; a null
    // value ends the list.
    for (size_t i = 0; const cfgfItem* value = cfgfGetDictNthValue(dictionary, i); ++i) {
        if (value->type != cfgfString) continue;
        // As wide as the dump writes them: a count that entries merged into can pass 32 bits.
        ReportAddItem(list, cfgfGetDictNthKey(dictionary, i), ParseLongNumber(value->text.c_str()));
    }
}

// The dump's text for the figures and lists in force at `now` (under reportMutex).
std::string DumpText(time_t now, bool normalShutdown)
{
    std::string text;
    // The number is what gets read back. The date follows a '#', which the configuration syntax
    // treats as a comment, so it only helps a person reading the file.
    AppendFormatted(text, "StatStart=%lu; #%s\n", static_cast<unsigned long>(statistics.prevReportTime),
                    mkDate(statistics.prevReportTime).c_str());
    AppendFormatted(text, "StatEnd=%lu; #%s\n", static_cast<unsigned long>(now), mkDate(now).c_str());
    if (statistics.restartTime != 0)
        AppendFormatted(text, "RestartTime=%lu; #%s\n", static_cast<unsigned long>(statistics.restartTime),
                        mkDate(statistics.restartTime).c_str());
    AppendFormatted(text, "MessagesTotal=%u;\n", statistics.nScannedMessagesTotal);
    AppendFormatted(text, "ScanTimeMin=%lu;\n", statistics.scanTimeMin);
    AppendFormatted(text, "ScanTimeMax=%lu;\n", statistics.scanTimeMax);
    AppendFormatted(text, "ScanTimeTotal=%lu;\n", statistics.scanTimeTotal);
    // Written only by a forced dump. Its absence tells the next start that the run ended without
    // an orderly shut-down.
    if (normalShutdown) text += "NormalShutdown=YES;\n";
    text += "Scores={\n";
    // Scores that never occurred are left out; reading back relies on their counters being 0
    // already.
    for (int score = 0; score <= kMaxScore; ++score)
        if (statistics.msgStat[score] != 0)
            AppendFormatted(text, "\"%d\"=%u;\n", score, statistics.msgStat[score]);
    text += "};\nSources={\n";
    AppendList(text, reportSourceList);
    text += "};\nTargets={\n";
    AppendList(text, reportTargetList);
    text += "};\n";
    return text;
}

}  // namespace

void DumpReportData(bool forced)
{
    // The request loop's thread alone writes the settings and the dump time, so it reads them
    // without the lock that every scanning thread takes for every message.
    if (settings.statDumpInterval == 0) return;
    const time_t now = Now();
    // The difference must exceed the interval: with 10 seconds and a last dump at 100, a call at
    // 110 returns and one at 111 writes.
    if (!forced && now - statistics.prevDumpTime <= settings.statDumpInterval) return;
    std::string text;
    {
        // Held only while the text is built, so that the figures fit together. Writing and syncing
        // the file can be slow, and scanning threads need this lock for every message.
        std::lock_guard<AdaptiveMutex> lock(reportMutex);
        if (doDebug) PrintMsg("* dumping the statistics data\n");
        // A period without a recorded start began with the program; the start must be set before
        // DumpText writes it.
        if (statistics.prevReportTime == 0) statistics.prevReportTime = startupTime;
        text = DumpText(now, forced);
    }
    const std::string path = DumpPath();
    if (!ReplaceFile(path, text)) {
        PrintMsg("* unable create %s: %s\n", path.c_str(), std::strerror(errno));
        // prevDumpTime stays as it was, so the next call tries again without waiting for another
        // interval.
        return;
    }
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    statistics.prevDumpTime = now;
}

// Every reason for rejecting the dump is checked before the first figure is changed, so a
// discarded file leaves the statistics untouched.
void ReadReportData()
{
    const std::string path = DumpPath();
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return;
    std::unique_ptr<cfgfItem> tree = cfgfReadConfigFile(path, false);
    if (!tree) {
        ::unlink(path.c_str());
        if (doDebug) PrintMsg("* Failed to parse the %s\n", path.c_str());
        return;
    }
    const time_t today = Now();
    const char* end = cfgfGetDictValueStr(tree.get(), "StatEnd");
    if (!end) return Discard(path, nullptr);
    const time_t statEnd = TimeValue(end);
    if (doDebug) PrintMsg("* Dumped statistics found for %s\n", mkDate(statEnd).c_str());
    if (!SameLocalDay(statEnd, today)) return Discard(path, "* The found data is obsolete\n");
    const char* start = cfgfGetDictValueStr(tree.get(), "StatStart");
    if (!start) return Discard(path, nullptr);
    const time_t statStart = TimeValue(start);
    // The end being today is not enough: a period that began yesterday would mix two days in one
    // report.
    if (!SameLocalDay(statStart, today)) return Discard(path, "* The found data is obsolete.\n");

    {
        std::lock_guard<AdaptiveMutex> lock(reportMutex);
        if (const char* restart = cfgfGetDictValueStr(tree.get(), "RestartTime")) {
            const time_t restartTime = TimeValue(restart);
            statistics.restartTime = restartTime < statStart ? 0 : restartTime;
        }
        // A restart time already recorded is kept, so after several such stops within the period
        // the earliest one remains.
        const char* normal = cfgfGetDictValueStr(tree.get(), "NormalShutdown");
        // The earlier run ended without a shut-down, shortly after its last dump; like a recorded
        // restart time, one before the period's start is none.
        if ((!normal || normal[0] != 'Y') && statistics.restartTime == 0 && statEnd >= statStart)
            statistics.restartTime = statEnd;
        // Continues the old period. A non-zero start also keeps DumpReportData from putting
        // startupTime in its place.
        statistics.prevReportTime = statStart;
        if (const char* total = cfgfGetDictValueStr(tree.get(), "MessagesTotal"))
            statistics.nScannedMessagesTotal = CounterValue<unsigned>(total);
        if (const char* least = cfgfGetDictValueStr(tree.get(), "ScanTimeMin")) statistics.scanTimeMin = CounterValue<unsigned long>(least);
        if (const char* most = cfgfGetDictValueStr(tree.get(), "ScanTimeMax")) statistics.scanTimeMax = CounterValue<unsigned long>(most);
        if (const char* sum = cfgfGetDictValueStr(tree.get(), "ScanTimeTotal")) statistics.scanTimeTotal = CounterValue<unsigned long>(sum);
        // Times stand for a period with messages, and a shortest time of 0 ms is one like any
        // other (a dump of an earlier version holds 0 there only after such a scan too).
        if (statistics.nScannedMessagesTotal == 0 || statistics.scanTimeMin > statistics.scanTimeMax)
            statistics.scanTimeMin = statistics.scanTimeMax = statistics.scanTimeTotal = 0;
        const cfgfItem* scores = cfgfGetDictValue(tree.get(), "Scores", cfgfDictionary);
        for (size_t i = 0; const cfgfItem* value = cfgfGetDictNthValue(scores, i); ++i) {
            const int score = ParseNumber(cfgfGetDictNthKey(scores, i));
            // The key becomes an array index, so "101" or "-1" must be skipped; a huge number
            // saturates in ParseNumber and fails here too.
            if (score < 0 || score > kMaxScore || value->type != cfgfString) continue;
            statistics.msgStat[score] = CounterValue<unsigned>(value->text.c_str());
        }
    }
    RestoreList(cfgfGetDictValue(tree.get(), "Sources", cfgfDictionary), reportSourceList);
    RestoreList(cfgfGetDictValue(tree.get(), "Targets", cfgfDictionary), reportTargetList);
}

}  // namespace mdxzaf
