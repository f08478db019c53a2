// Report messages written inside the test's process with a clock the test sets.
#include "plugin/source/report_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugin/source/program.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin_fixture.h"

namespace report_messages_test {

using namespace mdxzaf;
using mdxzaf_test::CapturedOutput;
using mdxzaf_test::ProgramStateTest;

constexpr time_t kPeriodStart = 1797408000;  // Wed, 16 Dec 2026 08:00:00 UTC
constexpr time_t kRestart = 1797413400;      // 09:30:00
constexpr time_t kStartup = 1797415200;      // 10:00:00
// One second before midnight: kPeriodStart plus 16 hours (57600 s) less 1 gives 23:59:59 of the
// same day. Together with kAfterMidnight it takes the clock from hour 23 to hour 0 in six seconds.
constexpr time_t kBeforeMidnight = 1797465599;
constexpr time_t kAfterMidnight = 1797465605;  // Thu, 17 Dec 2026 00:00:05

TEST(MkDateTest, EnglishNamesUnpaddedDayNoZone)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The day is written as "9", not "09", while the time keeps two digits for each part. TZ is
    // set to UTC first, and tzset applies it, so the expected texts do not depend on the zone of
    // the machine.
    EXPECT_EQ(mkDate(1562630400), "Tue, 9 Jul 2019 00:00:00");
    EXPECT_EQ(mkDate(kAfterMidnight), "Thu, 17 Dec 2026 00:00:05");
    EXPECT_EQ(mkDate(0), "Thu, 1 Jan 1970 00:00:00");
}

TEST(FprintSTest, HeaderSeparatorsAndBackslashes)
{
    // The backslash rules, one per row: "\e" becomes a line break, a backslash before another
    // letter is dropped and the letter kept, a doubled backslash gives one, and a lone backslash
    // at the end vanishes. The empty text writes nothing.
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"X-A: 1\\eX-B: 2", "X-A: 1\nX-B: 2"},
        {"a\\qb", "aqb"},
        {"a\\\\b", "a\\b"},
        {"end\\", "end"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::FILE* file = std::tmpfile();
        ASSERT_TRUE(file);
        fprintS(file, c.value);
        // The same stream is written and then read, so it has to be repositioned in between;
        // without this the read would not start at the text just written.
        std::rewind(file);
        char buffer[64] = {};
        size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        // Comparing by the number of bytes read, not up to the first null, also catches a stray
        // null byte written by fprintS.
        EXPECT_EQ(std::string(buffer, got), c.written) << c.value;
    }
}

class ReportMessagesTest : public ProgramStateTest {
protected:
    // Figures of a day with a restart in it, and five sources.
    void FillPeriod()
    {
        // Three different moments, so that a report mixing them up shows it: the period starts at
        // 08:00, the restart is at 09:30 and the uptime counts from 10:00.
        startupTime = kStartup;
        statistics.prevReportTime = kPeriodStart;
        statistics.restartTime = kRestart;
        // Scores chosen to fall on and between the report's range limits: 20 and 39 share the
        // range 1-39 (2 + 1 = 3), 40 opens the next one, 0 and 100 have rows of their own, and
        // 85-90 stays empty. The counts add up to 18, which has to agree with
        // nScannedMessagesTotal below.
        const std::pair<int, unsigned> scores[] = {{0, 3}, {20, 2}, {39, 1}, {40, 4}, {80, 1}, {95, 2}, {100, 5}};
        for (auto [score, count] : scores) statistics.msgStat[score] = count;
        statistics.nScannedMessagesTotal = 18;
        // Scan times are in milliseconds and reported in seconds: 12 becomes 0.012, 2345 becomes
        // 2.345, and the average is 9000 / 18 = 500 ms, written 0.500.
        statistics.scanTimeMin = 12;
        statistics.scanTimeMax = 2345;
        statistics.scanTimeTotal = 9000;
        // Seven active threads summed over two checks give the average of 3.500 concurrent scans.
        statistics.nActiveThreadsTotal = 7;
        statistics.nActiveThreadsChecks = 2;
        // Added out of order on purpose, since the report lists the largest count first. The total
        // is 11, so the shares are 4/11 = 36.36%, 3/11 = 27.27% and 2/11 = 18.18%.
        const std::pair<const char*, long> sources[] = {
            {"d", 1}, {"a [10.0.0.1]", 4}, {"c", 2}, {"e", 1}, {"b [10.0.0.2]", 3}};
        for (auto [name, count] : sources) ReportAddItem(reportSourceList, name, count);
        // One target is present even where the configuration says ReportTargets = No, so a missing
        // target section comes from the setting and not from an empty list.
        ReportAddItem(reportTargetList, "x@example.net", 1);
    }
    // Passes the midnight between the two days as the controller's ticks would.
    void TickOverMidnight()
    {
        SetNow(kBeforeMidnight);
        // This call writes no report but is needed: the report is due when hour 0 follows another
        // hour that an earlier call has seen. The argument false leaves the decision to the clock,
        // while true asks for a report at once.
        GenerateDailyReport(false);
        SetNow(kAfterMidnight);
        GenerateDailyReport(false);
    }
};

TEST_F(ReportMessagesTest, TheDailyReportAfterMidnightWithEveryFigure)
{
    // The "\e" in To splits the value into two header lines, To and Cc, and the one in
    // ExtraHeaders does the same for X-One and X-Two. In the subject ^1 stands for the start of
    // the period, not for the time of writing.
    UseConfig("DailyReport = { From = \"MDXZAF <postmaster>\"; To = \"admin\\eCc: boss\"; "
              "Subject = \"Report for ^1\"; ExtraHeaders = \"X-One: 1\\eX-Two: 2\"; ReportSourcesMax = 2; "
              "ReportTargets = No; };\n");
    FillPeriod();
    CapturedOutput output;
    TickOverMidnight();
    EXPECT_EQ(output.Text(), "* Generating daily report message\n");
    const std::string report = OnlyReport("reportCD_");
    // The uptime runs from kStartup to kAfterMidnight, 50405 seconds or 14 h 0 min 5 s, although
    // the period began two hours earlier. The source total of 11 and the percentages include the
    // sources that are cut from the list.
    const std::string expected =
        "Return-Path: <>\n"
        "From: MDXZAF <postmaster>\n"
        "To: admin\n"
        "Cc: boss\n"
        "Subject: Report for Wed, 16 Dec 2026 08:00:00\n"
        "X-One: 1\n"
        "X-Two: 2\n"
        "\n"
        "MeridoxPro Tovarin Anti-Spam plugin activity report.\n\n"
        "Period start: Wed, 16 Dec 2026 08:00:00\n"
        "Period end: Thu, 17 Dec 2026 00:00:05\n\n"
        "Uptime: 0d 14h 00m 05s\n\n"
        "Warning: the daily statistics may be inaccurate because the plugin\n"
        "was restarted somewhere around Wed, 16 Dec 2026 09:30:00\n\n"
        "Spam Scores:\n\n"
        "Range   Messages\n"
        "    0          3\n"
        " 1-39          3\n"
        "40-76          4\n"
        "77-84          1\n"
        "85-90          0\n"
        "91-99          2\n"
        "  100          5\n"
        "-----------------\n"
        "              18 messages rated\n\n"
        "Scanning time:\n"
        "Min:   0.012 sec.\n"
        "Avg:   0.500 sec.\n"
        "Max:   2.345 sec.\n\n"
        "Resource usage:\n"
        "User:   RESOURCES"
        "Average concurrent scans: 3.500\n\n"
        "\n\nSpam Sources:\n\n"
        "      #       %  Source\n"
        "      4  36.36%  a [10.0.0.1]\n"
        "      3  27.27%  b [10.0.0.2]\n"
        "      2  18.18%  c\n"
        "      (... 2 sources truncated)\n"
        "-----------------\n"
        "     11 sources total\n\n"
        "\n\n";
    // The CPU times are the process's own: only their form is fixed.
    const std::regex resources(
        "User: +[0-9]+\\.[0-9]{3} sec\\.  +[0-9]+\\.[0-9]{3}% \nSystem: +[0-9]+\\.[0-9]{3} sec\\.  +[0-9]+\\.[0-9]{3}%\n\n");
    // The CPU lines are swapped for a fixed word so that the rest can be compared byte for byte.
    // If their form is wrong the pattern does not match, nothing is replaced and the comparison
    // fails.
    EXPECT_EQ(std::regex_replace(report, resources, "User:   RESOURCES"), expected) << report;

    // The period is closed: figures and lists start again, the restart is forgotten.
    EXPECT_EQ(statistics.nScannedMessagesTotal, 0u);
    EXPECT_EQ(statistics.msgStat[100], 0u);
    EXPECT_EQ(statistics.scanTimeMax, 0u);
    EXPECT_EQ(statistics.nActiveThreadsChecks, 0);
    EXPECT_EQ(reportSourceList.count(), 0u);
    EXPECT_EQ(reportTargetList.count(), 0u);
    EXPECT_EQ(statistics.restartTime, 0);
    // The next period starts at the moment of this report, 00:00:05, and not at midnight itself.
    EXPECT_EQ(statistics.prevReportTime, kAfterMidnight);

    // Later ticks of the same night write no second report.
    for (time_t t = kAfterMidnight + 1; t < kAfterMidnight + 5; ++t) {
        // Four ticks, 00:00:06 to 00:00:09, all within the hour 0 that has already been reported.
        SetNow(t);
        GenerateDailyReport(false);
    }
    const std::vector<std::string> names = work.Submitted("reportCD_");
    ASSERT_EQ(names.size(), 1u);
    // A finished report carries the ending .sub; the name is the prefix followed by digits.
    EXPECT_TRUE(std::regex_match(names[0], std::regex("reportCD_[0-9]+\\.sub"))) << names[0];
}

// A busy source's share is exact in both target widths: its count times 10000 passes 32 bits from
// 214,749 messages on.
TEST_F(ReportMessagesTest, SharesOfLargeCountsAreExact)
{
    UseConfig("DailyReport = { From = a; To = b; Subject = s; ExtraHeaders = \"X-A: 1\"; ReportTargets = No; };\n");
    FillPeriod();
    // The five small sources of FillPeriod have to go, or they would change the total of 4000000
    // and with it the even shares of 75% and 25%.
    ReportClearList(reportSourceList);
    // 3000000 times 10000 is 30,000,000,000, far above the 4,294,967,295 that 32 unsigned bits
    // hold. Seven digits also fill the count column exactly.
    ReportAddItem(reportSourceList, "big [192.0.2.1]", 3000000);
    ReportAddItem(reportSourceList, "small", 1000000);
    TickOverMidnight();
    const std::string report = OnlyReport("reportCD_");
    EXPECT_NE(report.find("      #       %  Source\n"
                          "3000000  75.00%  big [192.0.2.1]\n"
                          "1000000  25.00%  small\n"
                          "-----------------\n"
                          "4000000 sources total\n\n"),
              std::string::npos)
        << report;
}

TEST_F(ReportMessagesTest, WhenTheDailyReportIsDueAndWhenItIsSkipped)
{
    UseConfig();
    // The second row starts at 23:49:59, so its period is 606 seconds at the tick after midnight:
    // under an hour and without scans, it stays open and grows into the next day. The third row
    // also has no scans but covers 14 hours, and is reported.
    struct Case {
        const char* what;
        time_t startup;
        unsigned scanned;
        const char* extra;
        size_t reports;
        bool periodMoves;
    } cases[] = {
        {"started before the hour of midnight, something scanned", kStartup, 1, "", 1, true},
        {"nothing scanned within the hour before midnight", kBeforeMidnight - 600, 0, "", 0, false},
        {"nothing scanned, but the period is longer than an hour", kStartup, 0, "", 1, true},
        {"disabled: nothing is written, the figures stay", kStartup, 4, "DailyReport = { Enabled = no; };", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The test framework calls these once per test, not per row, so the loop does it by hand
        // to start each row from fresh program state. The configuration has to be loaded again
        // afterwards.
        TearDown();
        SetUp();
        UseConfig(c.extra);
        startupTime = c.startup;
        statistics.nScannedMessagesTotal = c.scanned;
        CapturedOutput output;
        TickOverMidnight();
        EXPECT_EQ(output.Text(), c.reports ? "* Generating daily report message\n" : "");
        EXPECT_EQ(work.Submitted("reportCD_").size(), c.reports);
        // Only startupTime was set above, so a skipped report leaves prevReportTime at the start
        // of the program. The disabled row differs: its period moves on although nothing is
        // written and the count of 4 is kept.
        EXPECT_EQ(statistics.prevReportTime, c.periodMoves ? kAfterMidnight : c.startup);
        EXPECT_EQ(statistics.nScannedMessagesTotal, c.reports ? 0u : c.scanned);
        for (const std::string& name : work.Submitted("reportCD_")) std::remove(work.File("Submitted/" + name).c_str());
    }
}

TEST_F(ReportMessagesTest, AStartWithinTheHourOfMidnightWaitsForTheNextNight)
{
    UseConfig();
    // Started at 00:00:03 and ticked at 00:00:05. Messages have been scanned, so the report is
    // held back by the missing earlier hour and not by an empty period.
    startupTime = kAfterMidnight - 2;
    statistics.nScannedMessagesTotal = 3;
    SetNow(kAfterMidnight);
    GenerateDailyReport(false);  // hour 0 without another hour seen before
    EXPECT_TRUE(work.Submitted("reportCD_").empty());
}

TEST_F(ReportMessagesTest, AReportOfNoTimeAndNoSamplesDividesByNothing)
{
    UseConfig();
    startupTime = kStartup;
    // The period starts at the same second at which the report is made, so the CPU share has a
    // divisor of 0 and is expected as 0.000%. The other two divisors at 0 are the number of thread
    // checks and the total of the source list.
    statistics.prevReportTime = kStartup;
    statistics.nScannedMessagesTotal = 1;
    statistics.nActiveThreadsTotal = 5;
    statistics.nActiveThreadsChecks = 0;
    ReportAddItem(reportSourceList, "zero", 0);  // a list whose total is 0
    SetNow(kStartup);  // a period of 0 seconds
    GenerateDailyReport(true);
    const std::string report = OnlyReport("reportCD_");
    EXPECT_NE(report.find("  0.000% \n"), std::string::npos) << report;
    EXPECT_NE(report.find("Average concurrent scans: 0.000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("      0   0.00%  zero\n"), std::string::npos) << report;
    // An empty list still gets its heading and a total line of 0, with no rows between them.
    EXPECT_NE(report.find("Spam Targets:\n\n      #       %  Target\n-----------------\n      0 targets total\n"),
              std::string::npos)
        << report;
}


// A scan that took 0 ms is the day's shortest, also after longer ones, and also as the day's first
// scan; only a day without scans has no shortest time.
TEST_F(ReportMessagesTest, AScanOfNoMillisecondsIsTheShortestTime)
{
    UseConfig();
    // The averages are cut to whole milliseconds: 9 + 4 + 6 = 19 over three scans is 6.33, written
    // 0.006, and 7 + 0 + 5 = 12 over three is 0.004. The order of the scans matters because a
    // minimum of 0 must not be taken for "no scan yet" and overwritten by the next one.
    const struct {
        const char* name;
        std::vector<unsigned long> scans;
        const char* times;  // the report's scanning times
    } cases[] = {
        {"0 ms after a longer one", {2, 0}, "Min:   0.000 sec.\nAvg:   0.001 sec.\nMax:   0.002 sec.\n"},
        {"a longer one after 0 ms", {0, 2}, "Min:   0.000 sec.\nAvg:   0.001 sec.\nMax:   0.002 sec.\n"},
        {"0 ms only", {0, 0, 0}, "Min:   0.000 sec.\nAvg:   0.000 sec.\nMax:   0.000 sec.\n"},
        {"0 ms between", {7, 0, 5}, "Min:   0.000 sec.\nAvg:   0.004 sec.\nMax:   0.007 sec.\n"},
        {"no 0 ms", {9, 4, 6}, "Min:   0.004 sec.\nAvg:   0.006 sec.\nMax:   0.009 sec.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports of earlier rows are deleted first, so that the single report read below belongs
        // to this row.
        for (const std::string& name : work.Submitted("reportCD_")) std::remove(work.File("Submitted/" + name).c_str());
        startupTime = kStartup;
        statistics.prevReportTime = kStartup;
        for (unsigned long scan : c.scans) CountScan(scan);
        SetNow(kStartup + 60);
        GenerateDailyReport(true);
        const std::string report = OnlyReport("reportCD_");
        EXPECT_NE(report.find(std::string("Scanning time:\n") + c.times), std::string::npos) << report;
        // The report closes the period: the next day's first scan sets the shortest time anew.
        EXPECT_EQ(statistics.nScannedMessagesTotal, 0u);
        CountScan(3);
        EXPECT_EQ(statistics.scanTimeMin, 3u);
        EXPECT_EQ(statistics.scanTimeMax, 3u);
        // Drops the 3 ms scan just counted, which would otherwise enter the next row's minimum,
        // average and count.
        ResetPeriodFigures();
    }
}
TEST_F(ReportMessagesTest, StartStopAndProblemMessages)
{
    // From, To and ExtraHeaders stand once at the top level and apply to all three messages, while
    // each inner dictionary gives its own subject. Here ^1 is the time of the event.
    UseConfig("EventsReports = { From = sender; To = admin; ExtraHeaders = \"X-A: 1\\eX-B: 2\";\n"
              "  Started = { Subject = \"Up on ^1\"; }; Stopped = { Enabled = Yes; Subject = \"Down\"; };\n"
              "  ProblemOccured = { Subject = \"Trouble ^1\"; }; };\n");
    SetNow(kAfterMidnight);
    EventReportStarted();
    EventReportStoped();
    // The text is built printf-style from the format and its arguments: 1200 and "/q/m1" give
    // "(>1200 sec) while scanning /q/m1".
    EventReportProblem("Timed-out (>%d sec) while scanning %s\n", 1200, "/q/m1");
    const std::string header = "Return-Path: <>\nFrom: sender\nTo: admin\n";
    EXPECT_EQ(OnlyReport("reportCB_"), header + "Subject: Up on Thu, 17 Dec 2026 00:00:05\nX-A: 1\nX-B: 2\n\n"
                                                "MeridoxPro Tovarin Anti-Spam plugin started on Thu, 17 Dec 2026 00:00:05.\n\n");
    EXPECT_EQ(OnlyReport("reportCE_"), header + "Subject: Down\nX-A: 1\nX-B: 2\n\n"
                                                "MeridoxPro Tovarin Anti-Spam plugin stopped on Thu, 17 Dec 2026 00:00:05.\n\n");
    EXPECT_EQ(OnlyReport("reportCP_"), header + "Subject: Trouble Thu, 17 Dec 2026 00:00:05\nX-A: 1\nX-B: 2\n\n"
                                                "\nMeridoxPro Tovarin Anti-Spam plugin detected a problem.\n\n"
                                                "Timed-out (>1200 sec) while scanning /q/m1\n\n\n");
}

TEST_F(ReportMessagesTest, MissingAndDisabledEventDictionaries)
{
    // In the first row both messages are switched off, "n" counting as No, and nothing is written
    // or logged. In the second the inner dictionaries are absent: the messages still go out with
    // default sender and recipient, and only the started message logs an error.
    struct Case {
        const char* events;
        const char* messages;  // what cfgfError writes for the started message
        const char* started;   // its header lines after Return-Path ("" when none is written)
        const char* problem;   // the problem message's header lines
    } cases[] = {
        {"EventsReports = { Started = { Enabled = No; }; ProblemOccured = { Enabled = n; }; };", "", "", ""},
        {"EventsReports = { ExtraHeaders = \"\"; };", "* Missing EventsReports={Started={...} ... };\n",
         "From: MAILER-DAEMON\nTo: postmaster\nSubject: \n\n\n",
         "From: MAILER-DAEMON\nTo: postmaster\nSubject: Tovarin Anti-Spam plugin problem occurred on Thu, 17 Dec 2026 "
         "00:00:05\n\n\n\n"},  // the body begins with an empty line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        TearDown();
        SetUp();
        UseConfig(c.events);
        SetNow(kAfterMidnight);
        CapturedOutput output;
        EventReportStarted();
        EventReportProblem("%s", "text");
        const std::string messages = output.Text();
        if (*c.messages)
            EXPECT_EQ(messages, "* Error in " + work.File("MDXZAF.cfg") + " \n" + c.messages);
        else
            EXPECT_EQ(messages, "");
        const std::string started = OnlyReport("reportCB_");
        // The text is cut before the body, which begins with the plugin's name, leaving the
        // headers. An empty expectation means no file at all, not a file with a lone Return-Path
        // line.
        EXPECT_EQ(started.empty() ? "" : started.substr(0, started.find("MeridoxPro")), *c.started ? std::string("Return-Path: <>\n") + c.started : "");
        const std::string problem = OnlyReport("reportCP_");
        EXPECT_EQ(problem.empty() ? "" : problem.substr(0, problem.find("MeridoxPro")), *c.problem ? std::string("Return-Path: <>\n") + c.problem : "");
    }
}

TEST_F(ReportMessagesTest, ReportFilesAreCreatedNewAndNeverWritableByOthers)
{
    UseConfig();
    // With a mask of 0 the system removes no permission bits, so the mode checked below is exactly
    // the one the plugin asked for. The mask belongs to the whole process and is put back right
    // after the call.
    const mode_t old = ::umask(0);  // what the plugin may inherit
    SetNow(kAfterMidnight);
    EventReportStarted();
    ::umask(old);
    const std::vector<std::string> names = work.Submitted("reportCB_");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("reportCB_[0-9]+\\.sub")));
    struct stat status;
    ASSERT_EQ(::stat(work.File("Submitted/" + names[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, kReportFileMode);
    EXPECT_EQ(status.st_mode & S_IWOTH, 0u);

    // With every name but a few taken, as a file being written or one submitted and not yet
    // taken by the mail server, each new file gets one of the free names.
    SetNow(0x50000);  // low 16 bits 0: the names run from 0 to 65535
    std::set<std::string> free;
    for (int n = 0; n <= 65535; ++n) {
        const std::string name = "reportCP_" + std::to_string(n);
        // One number in 64 stays free (7, 71, 135 and so on), 1024 of the 65536, so the search has
        // to step past many taken names.
        if (n % 64 == 7) {
            free.insert(work.File("Submitted/" + name + ".tmp"));
            continue;
        }
        // Odd numbers are taken as .sub and even ones as .tmp. Since the call below asks for a
        // .tmp name, an odd number looks free unless the .sub file is checked as well.
        std::FILE* taken = std::fopen(work.File("Submitted/" + name + (n % 2 ? ".sub" : ".tmp")).c_str(), "w");
        ASSERT_TRUE(taken);
        std::fclose(taken);
    }
    std::set<std::string> made;
    for (int i = 0; i < 20; ++i) {
        std::string path;
        ReportFile file = OpenTempFile(work.File("Submitted"), "reportCP_", ".tmp", 1023, path);
        ASSERT_TRUE(file);
        EXPECT_EQ(free.count(path), 1u) << path;
        // Insertion fails for a path handed out before, so twenty successes mean twenty different
        // files.
        EXPECT_TRUE(made.insert(path).second) << path;
    }
}

TEST_F(ReportMessagesTest, AReportPathLongerThanItsLimitIsNotCreated)
{
    UseConfig();
    settings.submittedDirName = work.File("Submitted") + "/" + std::string(240, 'd');
    startupTime = kStartup;
    statistics.nScannedMessagesTotal = 2;
    SetNow(kStartup + 10);
    CapturedOutput output;
    GenerateDailyReport(true);
    // Only the beginning of the path is compared, as the number after the prefix is not fixed.
    EXPECT_NE(output.Text().find("* Can't make the daily report: failed to create file " + settings.submittedDirName +
                                 "/reportCD_"),
              std::string::npos)
        << output.Text();
    EXPECT_EQ(statistics.nScannedMessagesTotal, 2u);  // nothing reported, nothing reset
}

TEST_F(ReportMessagesTest, ConcurrentProblemReportsNeverShareAFile)
{
    UseConfig();
    // The clock stands still for both threads, so the time cannot keep their file names apart.
    // Configuration and clock are set before the threads start.
    SetNow(kAfterMidnight);
    auto write = [](const char* who) {
        for (int i = 0; i < 100; ++i) EventReportProblem("%s %d", who, i);
    };
    std::thread first(write, "first");
    std::thread second(write, "second");
    first.join();
    second.join();
    const std::vector<std::string> names = work.Submitted("reportCP_");
    EXPECT_EQ(names.size(), 200u);
    std::set<std::string> texts;
    for (const std::string& name : names) {
        const std::string text = mdxzaf_harness::ReadFile(work.File("Submitted/" + name));
        // Skips the 10 characters of "problem." and its two line breaks, leaving the thread's own
        // text such as "first 0". All 200 texts differ, so a lost or overwritten report makes the
        // set smaller.
        texts.insert(text.substr(text.find("problem.\n\n") + 10));
    }
    EXPECT_EQ(texts.size(), 200u);
}

}  // namespace report_messages_test
