/*
 * Writes the daily activity report, the started and stopped messages and the problem reports as
 * mail files in the submit directory. Each is created under a ".tmp" name by OpenTempFile, filled,
 * and then given its ".sub" name by RenameTempToSub, so the mail server finds it only when
 * complete. Addresses and subjects come from the configuration's dictionaries, with built-in
 * values behind them. The functions that start a report hold reportMutex until it is done, so they
 * must not be called with that lock held. A written daily report also closes the period: it resets
 * the figures and empties both lists.
 */
#include "plugin/source/report_messages.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "plugin/source/message_scan.h"
#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin/source/timing.h"

namespace mdxzaf {

namespace {

constexpr size_t kMaxDailyReportPath = 254;
constexpr size_t kMaxEventReportPath = 1023;
// Bounds the search for a free file name, so a directory full of reports cannot keep reportMutex
// held forever.
constexpr int kMaxNameDraws = 1000;
// In seconds: a period shorter than this without a single scan gets no daily report.
constexpr time_t kReportWithoutScansAfter = 3600;
constexpr long kDefaultListMax = 1000;
// A configured maximum below this, also zero or a negative one, is raised to it.
constexpr long kLeastListMax = 3;

// What a report carries where its dictionary gives nothing.
constexpr char kDefaultFrom[] = "MAILER-DAEMON";
constexpr char kDefaultTo[] = "postmaster";
constexpr char kDefaultExtraHeaders[] = "X-Auto-Generated: report";
constexpr char kDefaultProblemSubject[] = "Tovarin Anti-Spam plugin problem occurred on ^1";

// Under reportMutex, like the period figures.
long long uTimePrev = 0;  // CPU milliseconds at the previous daily report
long long sTimePrev = 0;

// Begins with the built-in values, which TakeText overwrites where a dictionary has the key. The
// subject has no default here; only problem reports set one.
struct ReportHeader {
    std::string from = kDefaultFrom;
    std::string to = kDefaultTo;
    std::string subject;
    std::string extraHeaders = kDefaultExtraHeaders;
};

cfgfSource ConfigSource() { return cfgfSource{workPath + kConfigFileName, false}; }

// A flag is off only when its value begins with "N" or "n".
bool FlagOn(const cfgfItem* dictionary, const char* key)
{
    const char* value = cfgfGetDictValueStr(dictionary, key);
    return !value || (value[0] != 'N' && value[0] != 'n');
}

void TakeText(const cfgfItem* dictionary, const char* key, std::string& into)
{
    // Only a missing value keeps what is there: an empty string in the dictionary replaces the
    // default too.
    if (const char* value = cfgfGetDictValueStr(dictionary, key)) into = value;
}

// From, To and ExtraHeaders of the dictionary where it has them.
void TakeAddresses(const cfgfItem* dictionary, ReportHeader& header)
{
    TakeText(dictionary, "From", header.from);
    TakeText(dictionary, "To", header.to);
    TakeText(dictionary, "ExtraHeaders", header.extraHeaders);
}

void WriteHeader(std::FILE* file, const ReportHeader& header, time_t date)
{
    std::string subject = header.subject;
    // Works on a copy, in which each "^1" becomes the date, so the header itself stays unchanged.
    SubstStr(subject, 1, mkDate(date).c_str());
    // The empty return path marks an automatic message, for which mail servers send no failure
    // notice back.
    std::fputs("Return-Path: <>\n", file);
    std::fputs("From: ", file);
    fprintS(file, header.from.c_str());
    std::fputs("\nTo: ", file);
    fprintS(file, header.to.c_str());
    std::fputs("\nSubject: ", file);
    fprintS(file, subject.c_str());
    std::fputs("\n", file);
    fprintS(file, header.extraHeaders.c_str());
    // The first line feed ends the extra headers and the second makes the empty line that
    // separates headers from body.
    std::fputs("\n\n", file);
}

// value × scale / divisor in thousandths, as whole and fraction; 0 when there is no divisor.
struct Fixed {
    long whole;
    long fraction;
};
// For a CPU share, 1500 ms in a period of 60 s with scale 100 gives 150000 / 60 = 2500, printed as
// 2.500%. Milliseconds with divisor and scale 1 simply split into seconds and thousandths.
Fixed Thousandths(long long value, long long divisor, long long scale)
{
    const long long scaled = divisor != 0 ? value * scale / divisor : 0;
    return {static_cast<long>(scaled / 1000), static_cast<long>(scaled % 1000)};
}

long long Milliseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000; }

// Each configured value is the inclusive upper end of a range, and the next range starts one above
// it. Bounds of 0, 49 and 100 give the rows 0, 1-49 and 50-100.
void WriteScoreTable(std::FILE* file)
{
    std::fputs("Spam Scores:\n\n", file);
    std::fputs("Range   Messages\n", file);
    for (int k = 0; k < settings.nScoreRanges; ++k) {
        const int bound = settings.scoreRange[k];
        const int from = k == 0 ? 0 : settings.scoreRange[k - 1] + 1;
        long sum = 0;
        // The limits keep the index between 0 and kMaxScore, even when a configured bound lies
        // outside.
        for (int score = std::max(from, 0); score <= std::min(bound, kMaxScore); ++score) sum += statistics.msgStat[score];
        // The first row is printed as "0-bound" unless its bound is 0; that case, and a later
        // range holding just one score, print a single number.
        if (k == 0 && bound != 0)
            std::fprintf(file, " 0-%5d %10ld\n", bound, sum);
        else if (bound == 0 || (k > 0 && from == bound))
            std::fprintf(file, "  %3d %10ld\n", bound, sum);
        else
            std::fprintf(file, "%2d-%2d %10ld\n", from, bound, sum);
    }
    std::fputs("-----------------\n", file);
    std::fprintf(file, "      %10d messages rated\n\n", static_cast<int>(statistics.nScannedMessagesTotal));
}

void WriteScanTimes(std::FILE* file)
{
    // Without a scan there is no average, and the division below would be by zero.
    if (statistics.nScannedMessagesTotal == 0) return;
    // Times are in milliseconds: 12345 is printed as 12.345 sec.
    const unsigned long average = statistics.scanTimeTotal / statistics.nScannedMessagesTotal;
    std::fputs("Scanning time:\n", file);
    std::fprintf(file, "Min: %3d.%03d sec.\n", static_cast<int>(statistics.scanTimeMin / 1000),
                 static_cast<int>(statistics.scanTimeMin % 1000));
    std::fprintf(file, "Avg: %3d.%03d sec.\n", static_cast<int>(average / 1000), static_cast<int>(average % 1000));
    std::fprintf(file, "Max: %3d.%03d sec.\n\n", static_cast<int>(statistics.scanTimeMax / 1000),
                 static_cast<int>(statistics.scanTimeMax % 1000));
}

void WriteResourceUsage(std::FILE* file, time_t periodStart, time_t now)
{
    // CPU time counts from this process's start, so a period that began before it is shortened to
    // the start-up time. A length of 0 gives shares of 0 through Thousandths.
    const long period = static_cast<long>(now - std::max(startupTime, periodStart));
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const long long user = Milliseconds(usage.ru_utime);
    const long long system = Milliseconds(usage.ru_stime);
    const Fixed userIncrease = Thousandths(user - uTimePrev, 1, 1);
    const Fixed systemIncrease = Thousandths(system - sTimePrev, 1, 1);
    const Fixed userShare = Thousandths(user - uTimePrev, period, 100);
    const Fixed systemShare = Thousandths(system - sTimePrev, period, 100);
    // Kept for the next report, which then shows only the increase. Both start at 0, so the first
    // report covers all CPU time since the process began.
    uTimePrev = user;
    sTimePrev = system;
    std::fputs("Resource usage:\n", file);
    std::fprintf(file, "User:   %3ld.%03ld sec.  %3ld.%03ld%% \n", userIncrease.whole, userIncrease.fraction,
                 userShare.whole, userShare.fraction);
    std::fprintf(file, "System: %3ld.%03ld sec.  %3ld.%03ld%%\n\n", systemIncrease.whole, systemIncrease.fraction,
                 systemShare.whole, systemShare.fraction);
    // The mean number of active threads per check: a total of 7 over 2 checks gives 3500, printed
    // as 3.500.
    const Fixed concurrent = Thousandths(statistics.nActiveThreadsTotal, statistics.nActiveThreadsChecks, 1000);
    std::fprintf(file, "Average concurrent scans: %ld.%03ld\n\n", concurrent.whole, concurrent.fraction);
}

struct ListSection {
    const char* title;   // "Sources"
    const char* column;  // "Source"
    const char* noun;    // "sources"
};

// Must run before the list is cleared, since the sorted entries point to the list's own names.
void WriteList(std::FILE* file, const reportObject& list, const ListSection& section, long most)
{
    const std::vector<reportEntry> sorted = ReportSortList(list);
    std::fprintf(file, "\n\nSpam %s:\n\n", section.title);
    std::fprintf(file, "      #       %%  %s\n", section.column);
    // With 1005 entries and a maximum of 1000, the first 1000 in report order are printed and a
    // line tells of 5 truncated.
    const long listed = std::min(most, static_cast<long>(sorted.size()));
    for (long i = 0; i < listed; ++i) {
        const reportEntry& entry = sorted[static_cast<size_t>(i)];
        const std::int64_t share = ReportShare(entry.count, list.total);
        std::fprintf(file, "%7lld %3lld.%02lld%%  %s\n", static_cast<long long>(entry.count),
                     static_cast<long long>(share / 100), static_cast<long long>(share % 100), entry.name);
    }
    if (static_cast<long>(sorted.size()) > listed)
        std::fprintf(file, "      (... %ld %s truncated)\n", static_cast<long>(sorted.size()) - listed, section.noun);
    std::fputs("-----------------\n", file);
    // The total and the shares above count the truncated entries too, so the printed rows need not
    // add up to it.
    std::fprintf(file, "%7lld %s total\n\n", static_cast<long long>(list.total), section.noun);
}

// A missing key gives 1000, while a configured 1 becomes 3.
long ListMax(const cfgfItem* dictionary, const char* key)
{
    const char* value = cfgfGetDictValueStr(dictionary, key);
    const long most = value ? ParseNumber(value) : kDefaultListMax;
    return std::max(most, kLeastListMax);
}

struct DailyReportOptions {
    bool sources;
    bool targets;
    long sourcesMax;
    long targetsMax;
};

// Under reportMutex.
void DoWriteDailyReport(const cfgfItem* dictionary, const DailyReportOptions& options, time_t now)
{
    const time_t periodStart = statistics.prevReportTime;
    std::string path;
    ReportFile file = OpenTempFile(settings.submittedDirName, "reportCD_", ".tmp", kMaxDailyReportPath, path);
    if (!file) {
        PrintMsg("* Can't make the daily report: failed to create file %s\n", path.c_str());
        return;
    }
    std::FILE* out = file.get();
    ReportHeader header;
    TakeAddresses(dictionary, header);
    TakeText(dictionary, "Subject", header.subject);
    // The date put into the subject is the start of the period, not the time of writing.
    WriteHeader(out, header, periodStart);

    std::fputs("MeridoxPro Tovarin Anti-Spam plugin activity report.\n\n", out);
    std::fprintf(out, "Period start: %s\n", mkDate(periodStart).c_str());
    std::fprintf(out, "Period end: %s\n\n", mkDate(now).c_str());
    // Split into units by division and remainder: 93784 seconds are printed as 1d 02h 03m 04s.
    const long up = static_cast<long>(now - startupTime);
    std::fprintf(out, "Uptime: %dd %02dh %02dm %02ds\n\n", static_cast<int>(up / 86400),
                 static_cast<int>(up % 86400 / 3600), static_cast<int>(up % 3600 / 60), static_cast<int>(up % 60));
    // The period began before this process did, so part of it belongs to an earlier run of the
    // plugin. The restart time is named when it is known.
    if (periodStart < startupTime) {
        std::fputs("Warning: the daily statistics may be inaccurate because the plugin\nwas restarted", out);
        if (statistics.restartTime != 0)
            std::fprintf(out, " somewhere around %s\n\n", mkDate(statistics.restartTime).c_str());
        else
            std::fputs(" during the reporting period.\n\n", out);
    }
    WriteScoreTable(out);
    WriteScanTimes(out);
    WriteResourceUsage(out, periodStart, now);
    // The three sections above read these figures, so they are reset only now. The lists are still
    // needed and are cleared one by one after printing.
    ResetPeriodFigures();

    if (options.sources) WriteList(out, reportSourceList, {"Sources", "Source", "sources"}, options.sourcesMax);
    // Cleared also when the section is switched off; otherwise the names would pile up from period
    // to period.
    ReportClearList(reportSourceList);
    if (options.targets) WriteList(out, reportTargetList, {"Targets", "Target", "targets"}, options.targetsMax);
    ReportClearList(reportTargetList);
    std::fputs("\n\n", out);
    RenameTempToSub(std::move(file), path);
}

// Under reportMutex: the started or stopped message.
void WriteEventReport(const char* event, const char* missing, const char* prefix, const char* body)
{
    const cfgfItem* events = cfgfGetDictValue(pConf.get(), "EventsReports", cfgfDictionary);
    const cfgfItem* dictionary = cfgfGetDictValue(events, event, cfgfDictionary);
    // Names the outermost entry that is missing: EventsReports itself, or else only this event's
    // dictionary.
    if (!events || !dictionary) cfgfError(ConfigSource(), nullptr, "%s", events ? missing : "Missing EventsReports={...};");
    if (!FlagOn(dictionary, "Enabled")) return;
    std::string path;
    ReportFile file = OpenTempFile(settings.submittedDirName, prefix, ".tmp", kMaxEventReportPath, path);
    if (!file) {
        PrintMsg("* Can't create temp file %s, errno=%d\n", path.c_str(), errno);
        return;
    }
    const time_t now = Now();
    ReportHeader header;
    // The addresses are shared by all events and come from EventsReports, while the subject and
    // the Enabled flag belong to the single event.
    TakeAddresses(events, header);
    TakeText(dictionary, "Subject", header.subject);
    WriteHeader(file.get(), header, now);
    // The body serves as the format and must hold exactly one "%s", for the date.
    std::fprintf(file.get(), body, mkDate(now).c_str());
    RenameTempToSub(std::move(file), path);
}

// The name under which the mail server takes the file: its final ".tmp" becomes ".sub".
std::string SubmittedName(const std::string& path)
{
    std::string submitted = path;
    // Only a ".tmp" at the very end is replaced, so one inside a directory name is left alone.
    const size_t suffix = submitted.rfind(".tmp");
    if (suffix != std::string::npos && suffix + 4 == submitted.size()) submitted.replace(suffix, 4, ".sub");
    return submitted;
}

}  // namespace

// The names come from the tables here, so the date stays English in any locale. In UTC, time 0
// gives "Thu, 1 Jan 1970 00:00:00".
std::string mkDate(time_t t)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const struct tm local = LocalTime(t);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d", kDays[local.tm_wday % 7], local.tm_mday,
                  kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// A backslash followed by "e" writes a line feed, which lets one configured value hold several
// header lines. Before any other character the backslash is dropped and the character written, so
// a doubled one gives a single backslash.
void fprintS(std::FILE* stream, const char* text)
{
    for (; *text; ++text) {
        if (*text != '\\') {
            std::fputc(*text, stream);
            continue;
        }
        // A lone backslash at the end is dropped; stopping here keeps the loop from stepping past
        // the terminator.
        if (!*++text) break;
        std::fputc(*text == 'e' ? '\n' : *text, stream);
    }
}

// On failure the result is null, errno tells why, and path holds the last name tried, which
// callers print in their messages. On success the caller owns the open file and passes it to
// RenameTempToSub with the same path.
ReportFile OpenTempFile(const std::string& directory, const char* prefix, const char* suffix, size_t maxPath,
                        std::string& path)
{
    // One generator per thread, so drawing needs no lock of its own.
    thread_local std::minstd_rand draw(std::random_device{}());
    std::uniform_int_distribution<long> pseudoRandom(0, 65535);
    for (int attempt = 0; attempt < kMaxNameDraws; ++attempt) {
        // The low 16 bits of the time plus a draw of up to 65535 give a number from 0 to 131070.
        const long n = static_cast<long>(Now() & 0xFFFF) + pseudoRandom(draw);
        path = directory + "/" + prefix + std::to_string(n) + suffix;
        // Ends the search at once instead of drawing again, as the length comes mainly from the
        // directory.
        if (path.size() > maxPath) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        // Created here or not at all: a name that another writer took is drawn again.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kReportFileMode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return nullptr;
        // A submitted file of that name that the mail server has not taken yet would be
        // replaced by the rename. Only the holder of the ".tmp" name makes its ".sub", so the
        // test holds until this file is renamed.
        struct stat submitted;
        if (::stat(SubmittedName(path).c_str(), &submitted) == 0) {
            ::close(fd);
            ::unlink(path.c_str());
            continue;
        }
        // Readable by the mail server whatever the umask; should this fail, the umask's mode
        // still keeps others from writing.
        (void)::fchmod(fd, kReportFileMode);
        std::FILE* file = ::fdopen(fd, "w+");
        if (!file) {
            // Saved because close and unlink may change errno before the caller reads it. A
            // successful fdopen instead hands the descriptor to the stream, which closes it.
            const int saved = errno;
            ::close(fd);
            ::unlink(path.c_str());
            errno = saved;
            return nullptr;
        }
        return ReportFile(file);
    }
    // Every draw met a name in use; errno is set because the last call made may have left another
    // value.
    errno = EEXIST;
    return nullptr;
}

// Takes over the file and closes it in every case, so the caller must have finished writing.
void RenameTempToSub(ReportFile file, const std::string& path)
{
    // Flushed before closing, so that a full disk, for example, shows while the file can still be
    // withheld. The error flag also catches writes that failed earlier.
    const bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    // release() gives up ownership first; otherwise the file would be closed a second time when
    // the parameter is destroyed.
    const bool closed = std::fclose(file.release()) == 0;
    // An incomplete report is removed and never gets the name under which it would be sent.
    if (!written || !closed) {
        PrintMsg("* failed writing %s, error code=%d\n", path.c_str(), errno);
        ::unlink(path.c_str());
        return;
    }
    const std::string submitted = SubmittedName(path);
    // Within one directory the rename is a single step, so the ".sub" name appears with the whole
    // content behind it.
    if (::rename(path.c_str(), submitted.c_str()) != 0)
        PrintMsg("* failed renaming %s to %s, error code=%d\n", path.c_str(), submitted.c_str(), errno);
}

// May be called at any time and as often as wanted: unless forced, it reports once in the hour
// after midnight. Forced, it skips the test of the hour but not the test for a short period
// without scans.
void GenerateDailyReport(bool forced)
{
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    const time_t now = Now();
    const int hour = LocalTime(now).tm_hour;
    // 0 stands for no earlier report, and the period then starts with the program.
    if (statistics.prevReportTime == 0) statistics.prevReportTime = startupTime;
    // A call in any other hour arms the next report. A call at 23:10 arms it, one at 00:02 writes
    // it and disarms, and one at 00:30 does nothing.
    if (hour != 0) statistics.canMakeReport = true;
    if (!forced && !(hour == 0 && statistics.canMakeReport)) return;
    statistics.canMakeReport = false;
    // Leaves prevReportTime as it is, so the period goes on. This also holds at shut-down: a
    // plugin stopped within minutes and without a scan writes no daily report.
    if (statistics.nScannedMessagesTotal == 0 && now - statistics.prevReportTime < kReportWithoutScansAfter) return;
    const cfgfItem* dictionary = cfgfGetDictValue(pConf.get(), "DailyReport", cfgfDictionary);
    if (FlagOn(dictionary, "Enabled")) {
        DailyReportOptions options;
        options.sources = FlagOn(dictionary, "ReportSources");
        options.targets = FlagOn(dictionary, "ReportTargets");
        options.sourcesMax = ListMax(dictionary, "ReportSourcesMax");
        options.targetsMax = ListMax(dictionary, "ReportTargetsMax");
        PrintMsg("* Generating daily report message\n");
        DoWriteDailyReport(dictionary, options, now);
        // A report forced at another hour keeps the restart time, so that a later report can still
        // name it.
        if (hour == 0) statistics.restartTime = 0;
    }
    statistics.prevReportTime = now;
}

void EventReportStarted()
{
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    WriteEventReport("Started", "Missing EventsReports={Started={...} ... };", "reportCB_",
                     "MeridoxPro Tovarin Anti-Spam plugin started on %s.\n\n");
}

void EventReportStoped()
{
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    WriteEventReport("Stopped", "Missing EventsReports={Stopped={...} ... };", "reportCE_",
                     "MeridoxPro Tovarin Anti-Spam plugin stopped on %s.\n\n");
}

void EventReportProblem(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The arguments are read twice, first to measure and then to write, and a va_list cannot be
    // used again after vsnprintf has consumed it.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed includes the terminator, which falls on the string's own closing zero byte.
    // If measuring fails, the text stays empty and the report is still written.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    WriteProblemReport(Now(), text);
}

// Takes reportMutex itself, and dates the report with the given time, which need not be the
// present one. Without an EventsReports or ProblemOccured dictionary it still writes, using the
// built-in subject.
void WriteProblemReport(time_t when, const std::string& text)
{
    std::lock_guard<AdaptiveMutex> lock(reportMutex);
    ReportHeader header;
    header.subject = kDefaultProblemSubject;
    if (const cfgfItem* events = cfgfGetDictValue(pConf.get(), "EventsReports", cfgfDictionary)) {
        TakeAddresses(events, header);
        if (const cfgfItem* problem = cfgfGetDictValue(events, "ProblemOccured", cfgfDictionary)) {
            if (!FlagOn(problem, "Enabled")) return;
            // Once the ProblemOccured dictionary exists its subject alone counts, and without a
            // Subject key the line stays empty.
            header.subject.clear();
            TakeText(problem, "Subject", header.subject);
        }
    }
    std::string path;
    ReportFile file = OpenTempFile(settings.submittedDirName, "reportCP_", ".tmp", kMaxEventReportPath, path);
    if (!file) {
        PrintMsg("* Can't create temp file %s, errno=%d\n", path.c_str(), errno);
        return;
    }
    WriteHeader(file.get(), header, when);
    std::fputs("\nMeridoxPro Tovarin Anti-Spam plugin detected a problem.\n\n", file.get());
    // Written as plain text rather than as a format, so a "%" in the problem's description comes
    // out unchanged.
    std::fputs(text.c_str(), file.get());
    std::fputs("\n\n", file.get());
    RenameTempToSub(std::move(file), path);
}

}  // namespace mdxzaf
