// The statistics dump written and read back inside the test's process.
#include "plugin/source/statistics_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"
#include "plugin_fixture.h"

namespace statistics_dump_test {

using namespace mdxzaf;
using mdxzaf_harness::ReadFile;
using mdxzaf_harness::WriteFile;
using mdxzaf_test::CapturedOutput;

// Drives the statistics dump through the program's global state, with the clock set by SetNow. The
// tests fill `statistics` and the two report lists, or write a dump by hand, then call
// DumpReportData or ReadReportData and compare the file, the globals and the captured output.
// DumpReportData(true) marks an orderly shut-down; with false it writes only when the dump
// interval has passed since statistics.prevDumpTime. Since reading fills the same globals that
// writing takes from, a test that does both clears them in between.
constexpr time_t kMorning = 1797408000;  // Wed, 16 Dec 2026 08:00:00 UTC
constexpr time_t kNoon = kMorning + 4 * 3600;

class StatisticsDumpTest : public mdxzaf_test::ProgramStateTest {
protected:
    std::string DumpFile() const { return work.File("statistics.dat"); }
    // Returns a copy, so the result outlives a later ReportClearList, and comparing it checks the
    // order of the entries as well as their counts.
    std::vector<std::pair<std::string, long>> Entries(const reportObject& list) const
    {
        std::vector<std::pair<std::string, long>> entries;
        for (const auto& [name, count] : list.entries) entries.emplace_back(name, count);
        return entries;
    }
};

TEST_F(StatisticsDumpTest, TheFileHoldsEveryFigureInItsOrder)
{
    startupTime = kMorning;
    statistics.restartTime = kMorning - 60;
    statistics.nScannedMessagesTotal = 6;
    statistics.scanTimeMin = 3;
    statistics.scanTimeMax = 70;
    statistics.scanTimeTotal = 120;
    // Only scores with a count are written: the expected text lists 0 and 100 and nothing between
    // them.
    statistics.msgStat[0] = 2;
    statistics.msgStat[100] = 4;
    ReportAddItem(reportSourceList, "mx [192.0.2.1]", 4);
    ReportAddItem(reportTargetList, "a@example.net", 3);
    ReportAddItem(reportTargetList, "b@example.net", 1);
    SetNow(kNoon);
    DumpReportData(true);
    EXPECT_EQ(ReadFile(DumpFile()),
              "StatStart=1797408000; #Wed, 16 Dec 2026 08:00:00\n"
              "StatEnd=1797422400; #Wed, 16 Dec 2026 12:00:00\n"
              "RestartTime=1797407940; #Wed, 16 Dec 2026 07:59:00\n"
              "MessagesTotal=6;\n"
              "ScanTimeMin=3;\n"
              "ScanTimeMax=70;\n"
              "ScanTimeTotal=120;\n"
              "NormalShutdown=YES;\n"
              "Scores={\n\"0\"=2;\n\"100\"=4;\n"
              "};\nSources={\n\"mx [192.0.2.1]\"=4;\n"
              "};\nTargets={\n\"a@example.net\"=3;\n\"b@example.net\"=1;\n"
              "};\n");
    // The dump is first written under this name beside the real file, and nothing of it may remain
    // after a successful write.
    EXPECT_FALSE(std::filesystem::exists(DumpFile() + ".tmp"));

    // Without a shut-down, and without a restart time, those lines are left out.
    statistics.restartTime = 0;
    SetNow(kNoon + 60);
    // The last dump was a minute ago. Zeroing its time makes the next one due without relying on
    // the length of the interval.
    statistics.prevDumpTime = 0;
    DumpReportData(false);
    const std::string text = ReadFile(DumpFile());
    EXPECT_EQ(text.find("NormalShutdown"), std::string::npos) << text;
    EXPECT_EQ(text.find("RestartTime"), std::string::npos) << text;
}

TEST_F(StatisticsDumpTest, WrittenWhenTheIntervalHasPassedWhileRequestsArrive)
{
    for (int interval : {10, 0}) {
        SCOPED_TRACE(interval);
        // Run by hand so that each interval starts from fresh state, with no dump time left over
        // from the round before.
        TearDown();
        SetUp();
        // The loop below takes an existing file as a sign that this round wrote it, so one from
        // the previous round must be gone.
        std::filesystem::remove(DumpFile());
        settings.statDumpInterval = interval;
        startupTime = kMorning;
        std::vector<time_t> written;
        for (time_t t = kMorning; t <= kMorning + 25; ++t) {  // one request a second
            SetNow(t);
            DumpReportData(false);
            // A dump shows itself by a new prevDumpTime. The test for an empty vector has to come
            // first, because back() on an empty vector is undefined.
            if (std::filesystem::exists(DumpFile()) && (written.empty() || statistics.prevDumpTime != written.back()))
                written.push_back(statistics.prevDumpTime);
        }
        // The first request dumps at once. After that more than 10 seconds must pass, so the dumps
        // fall at 0, 11 and 22, and the next, at 33, lies beyond the loop. An interval of 0 turns
        // periodic dumps off.
        const std::vector<time_t> expected =
            interval ? std::vector<time_t>{kMorning, kMorning + 11, kMorning + 22} : std::vector<time_t>{};
        EXPECT_EQ(written, expected);
    }
}

TEST_F(StatisticsDumpTest, NamesWithQuotesAndBackslashesComeBackAsTheyWere)
{
    // The names with backslashes have one in mid-name, one before the letter e and one at the end,
    // where it would otherwise take the closing quote with it.
    const std::vector<std::string> names = {
        "x\"=1;};NormalShutdown=YES;Targets={\"y",  // would close the list and mark a shut-down
        "back\\slash", "sep\\e", "end\\", "\"", "line\nfeed",
    };
    for (const std::string& name : names) ReportAddItem(reportTargetList, name.c_str(), 2);
    ReportAddItem(reportSourceList, "Unknown", 1);
    startupTime = kMorning;
    SetNow(kNoon);
    DumpReportData(false);  // a periodic dump: no orderly shut-down yet
    const std::vector<std::pair<std::string, long>> before = Entries(reportTargetList);

    // The lists and the counters are cleared so that what is compared below can only have come
    // from the file.
    ReportClearList(reportTargetList);
    ReportClearList(reportSourceList);
    statistics = ScanStatistics();
    CapturedOutput output;
    ReadReportData();
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(Entries(reportTargetList), before);
    EXPECT_EQ(Entries(reportSourceList), (std::vector<std::pair<std::string, long>>{{"Unknown", 1}}));
    // This also shows that the first name stayed a name: had its NormalShutdown=YES been read as
    // an entry, the restart time would be 0.
    EXPECT_EQ(statistics.restartTime, kNoon);  // the dump did not end with a shut-down
}

TEST_F(StatisticsDumpTest, AFailedWriteKeepsThePreviousDump)
{
    startupTime = kMorning;
    statistics.nScannedMessagesTotal = 9;
    SetNow(kNoon);
    DumpReportData(true);
    const std::string previous = ReadFile(DumpFile());
    ASSERT_NE(previous.find("MessagesTotal=9;"), std::string::npos);

    // Nothing can be written beside the dump: the dump stays whole.
    std::filesystem::create_directory(DumpFile() + ".tmp");
    // A changed figure, so that a dump replaced in spite of the failure would differ from
    // `previous`.
    statistics.nScannedMessagesTotal = 10;
    // The minute has to be longer than the dump interval in force, or no write would be tried and
    // no message printed.
    SetNow(kNoon + 60);
    CapturedOutput output;
    DumpReportData(false);
    // The message names the dump itself, though it is the directory under the temporary name that
    // stops the write.
    EXPECT_EQ(output.Text(), "* unable create " + DumpFile() + ": Is a directory\n");
    EXPECT_EQ(ReadFile(DumpFile()), previous);
    EXPECT_EQ(statistics.prevDumpTime, kNoon);  // the next request tries again
}

TEST_F(StatisticsDumpTest, ADumpOfTheSameDayIsRestored)
{
    WriteFile(DumpFile(),
              "StatStart=1797408000; #\nStatEnd=1797422400; #\nMessagesTotal=7;\n"
              "ScanTimeMin=2;\nScanTimeMax=90;\nScanTimeTotal=200;\n"
              "Scores={\n\"0\"=3;\n\"150\"=5;\n\"-1\"=2;\n\"100\"=4;\n};\n"
              "Sources={\n\"mx [192.0.2.1]\"=4;\n\"mx [192.0.2.200]\"=1;\n};\n"
              "Targets={\n\"a@example.net\"=3;\n};\n");
    // Ten minutes after the dump ended and still on its day, which is what lets its figures be
    // taken over.
    SetNow(kNoon + 600);
    doDebug = true;
    CapturedOutput output;
    ReadReportData();
    EXPECT_EQ(output.Text(), "* Dumped statistics found for Wed, 16 Dec 2026 12:00:00\n");
    EXPECT_EQ(statistics.prevReportTime, kMorning);
    EXPECT_EQ(statistics.restartTime, kNoon);  // no orderly shut-down: it ended after its last dump
    EXPECT_EQ(statistics.nScannedMessagesTotal, 7u);
    EXPECT_EQ(statistics.scanTimeMin, 2u);
    EXPECT_EQ(statistics.scanTimeMax, 90u);
    EXPECT_EQ(statistics.scanTimeTotal, 200u);
    unsigned total = 0;
    for (unsigned count : statistics.msgStat) total += count;
    EXPECT_EQ(total, 7u);  // 150 and -1 name no score
    EXPECT_EQ(statistics.msgStat[0], 3u);
    EXPECT_EQ(statistics.msgStat[100], 4u);
    // The two addresses share a network, so their counts join under the first name: 4 + 1 = 5.
    EXPECT_EQ(Entries(reportSourceList), (std::vector<std::pair<std::string, long>>{{"mx [192.0.2.1]", 5}}));
    EXPECT_EQ(Entries(reportTargetList), (std::vector<std::pair<std::string, long>>{{"a@example.net", 3}}));
    EXPECT_TRUE(std::filesystem::exists(DumpFile()));
}

// What the plugin dumps after reading a dump reads back to the same figures: the dump written
// after reading it again is the same text.
TEST_F(StatisticsDumpTest, ADumpReadBackDumpsTheSame)
{
    const std::string start = "StatStart=1797408000; #\nStatEnd=1797422400; #\nNormalShutdown=YES;\n";
    // `dump` is the text to read, and `holds` is a part that the dump written afterwards must
    // contain. Counts too large for their field stop at 4294967295, and the negative count for
    // score 5 is dropped, so that list begins with score 6.
    const struct {
        const char* name;
        std::string dump;
        const char* holds;
    } cases[] = {
        // Two sources of one network merge into a count beyond 32 bits.
        {"merged counts", start + "Sources={\n\"mx [192.0.2.1]\"=2147483647;\n\"mx [192.0.2.9]\"=2147483647;\n};\n",
         "\"mx [192.0.2.1]\"=4294967294;\n"},
        // Unsigned counters above the largest int were written as negative numbers.
        {"counters beyond the largest int",
         start + "MessagesTotal=3000000000;\nScanTimeMin=1;\nScanTimeMax=2;\nScanTimeTotal=3;\nScores={\n\"5\"=3000000000;\n};\n",
         "MessagesTotal=3000000000;\nScanTimeMin=1;\nScanTimeMax=2;\nScanTimeTotal=3;\nNormalShutdown=YES;\n"
         "Scores={\n\"5\"=3000000000;\n"},
        {"counters beyond their fields", start + "MessagesTotal=99999999999;\nScores={\n\"5\"=-7;\n\"6\"=5000000000;\n};\n",
         "MessagesTotal=4294967295;\nScanTimeMin=0;\nScanTimeMax=0;\nScanTimeTotal=0;\nNormalShutdown=YES;\n"
         "Scores={\n\"6\"=4294967295;\n"},
        // A run that ended before the period began restarted within none of it.
        {"end before the start", "StatStart=1797408000; #\nStatEnd=1797400000; #\n", "MessagesTotal=0;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(DumpFile(), c.dump);
        // Set once for both rounds: a clock that moved between them would change StatEnd and make
        // the texts differ.
        SetNow(kNoon);
        std::string dumped;
        // Round 0 reads the text of the case, round 1 reads what round 0 wrote. The globals are
        // reset each time, so that no figure is carried over in memory.
        for (int round = 0; round < 2; ++round) {
            statistics = ScanStatistics();
            ReportClearList(reportSourceList);
            ReportClearList(reportTargetList);
            ReadReportData();
            DumpReportData(true);
            const std::string text = ReadFile(DumpFile());
            if (round == 0) {
                EXPECT_NE(text.find(c.holds), std::string::npos) << text;
                // Holds for each case: the first three end with a shut-down, and the end time of
                // the last lies before its start and so is not taken as a restart.
                EXPECT_EQ(text.find("RestartTime"), std::string::npos) << text;
                dumped = text;
            } else {
                EXPECT_EQ(text, dumped);
            }
        }
    }
}

TEST_F(StatisticsDumpTest, RestartTimesAndTimesWithoutMessages)
{
    // `extra` goes between the period and the scan times. A restart time inside the period is
    // kept, one before its start becomes 0, and without an orderly shut-down the end of the dump,
    // kNoon, is used.
    const struct {
        const char* extra;
        time_t restart;
        unsigned long scanTimeMax;
    } cases[] = {
        {"NormalShutdown=YES;\nRestartTime=1797415200;\nMessagesTotal=2;\n", 1797415200, 90},
        {"NormalShutdown=YES;\nRestartTime=1797400000;\nMessagesTotal=2;\n", 0, 90},  // before the start
        {"NormalShutdown=No;\nMessagesTotal=2;\n", kNoon, 90},
        {"NormalShutdown=YES;\nMessagesTotal=0;\n", 0, 0},  // no messages: no times
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        TearDown();
        SetUp();
        WriteFile(DumpFile(), std::string("StatStart=1797408000;\nStatEnd=1797422400;\n") + c.extra +
                                  "ScanTimeMin=2;\nScanTimeMax=90;\nScanTimeTotal=200;\n");
        SetNow(kNoon + 1);
        ReadReportData();
        EXPECT_EQ(statistics.restartTime, c.restart);
        EXPECT_EQ(statistics.scanTimeMax, c.scanTimeMax);
    }
}


// The scan times of a day are read back as they were written: a shortest time of 0 ms (a 0 ms
// scan, also in a dump an earlier version wrote) keeps the day's other times, and the scans
// after the start go on from them.
TEST_F(StatisticsDumpTest, ScanTimesOfTheDayComeBackWithAShortestTimeOfNoMilliseconds)
{
    // With messages counted, the scan of 4 ms joins the stored times: 120 + 4 = 124, and a
    // shortest time of 6 falls to 4 while one of 0 stays. With a message total of zero, or none in
    // the file, the stored times are dropped and the scan stands alone as 4, 4, 4.
    const struct {
        const char* times;
        unsigned long min, max, total;  // after a scan of 4 ms
    } cases[] = {
        {"MessagesTotal=3;\nScanTimeMin=0;\nScanTimeMax=90;\nScanTimeTotal=120;\n", 0, 90, 124},
        {"MessagesTotal=3;\nScanTimeMin=0;\nScanTimeMax=0;\nScanTimeTotal=0;\n", 0, 4, 4},
        {"MessagesTotal=3;\nScanTimeMin=6;\nScanTimeMax=90;\nScanTimeTotal=120;\n", 4, 90, 124},
        // The times of a day without messages: none.
        {"MessagesTotal=0;\nScanTimeMin=0;\nScanTimeMax=90;\nScanTimeTotal=120;\n", 4, 4, 4},
        {"ScanTimeMin=6;\nScanTimeMax=90;\nScanTimeTotal=120;\n", 4, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times);
        TearDown();
        SetUp();
        WriteFile(DumpFile(), std::string("StatStart=1797408000;\nStatEnd=1797422400;\n") + c.times);
        SetNow(kNoon + 1);
        ReadReportData();
        // A scan after the read shows whether a shortest time of 0 was taken as a real time or as
        // no time yet, which the field's value alone cannot tell.
        CountScan(4);
        EXPECT_EQ(statistics.scanTimeMin, c.min);
        EXPECT_EQ(statistics.scanTimeMax, c.max);
        EXPECT_EQ(statistics.scanTimeTotal, c.total);
    }
}
TEST_F(StatisticsDumpTest, DumpsThatCannotBeUsedAreDeleted)
{
    // The first dump ended the day before. The second ended today but began the day before, and
    // its message differs by the full stop. The third has no end and is dropped without a line;
    // the fourth has no start and is dropped after its end was reported.
    const struct {
        const char* text;
        const char* debugLines;
    } cases[] = {
        {"StatStart=1797321600;\nStatEnd=1797325200;\n",
         "* Dumped statistics found for Tue, 15 Dec 2026 09:00:00\n* The found data is obsolete\n"},
        {"StatStart=1797321600;\nStatEnd=1797422400;\n",
         "* Dumped statistics found for Wed, 16 Dec 2026 12:00:00\n* The found data is obsolete.\n"},
        {"StatStart=1797408000;\n", ""},
        {"StatEnd=1797422400;\n", "* Dumped statistics found for Wed, 16 Dec 2026 12:00:00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The message count is there so that a rejected dump whose figures were loaded all the
        // same would show in the check for 0 below.
        WriteFile(DumpFile(), std::string(c.text) + "MessagesTotal=4;\n");
        SetNow(kNoon + 1);
        doDebug = true;
        CapturedOutput output;
        ReadReportData();
        EXPECT_EQ(output.Text(), c.debugLines);
        EXPECT_FALSE(std::filesystem::exists(DumpFile()));
        EXPECT_EQ(statistics.nScannedMessagesTotal, 0u);
    }

    WriteFile(DumpFile(), "StatStart=");  // damaged
    CapturedOutput output;
    ReadReportData();
    // Searched for instead of compared whole, so that other lines printed along with it do not
    // matter.
    EXPECT_NE(output.Text().find("* Failed to parse the " + DumpFile() + "\n"), std::string::npos) << output.Text();
    EXPECT_FALSE(std::filesystem::exists(DumpFile()));
}

}  // namespace statistics_dump_test
