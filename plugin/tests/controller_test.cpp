// MDXZAF's controller, reload, crash handling, statistics and reports as the mail server sees
// them, against the stand-in SDK, with the program's clock and pauses shortened by its hooks.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "orx_test/program.h"
#include "plugin_fixture.h"

namespace controller_test {

using namespace mdxzaf_test;
using mdxzaf_harness::ReadFile;
using mdxzaf_harness::ScanGate;

// The seconds to add to the clock so that it reads `secondOfDay` (UTC) today.
long long OffsetTo(long long secondOfDay)
{
    // The clock is read once, so both uses of `now` agree. The sum comes down to `secondOfDay`
    // minus the seconds already gone today: at 10:00:00 UTC, `now % 86400` is 36000 and
    // OffsetTo(43200) returns 7200. The result is negative when that time of day has passed.
    const long long now = static_cast<long long>(std::time(nullptr));
    return now - now % 86400 + secondOfDay - now;
}

std::string OnlySubmitted(const mdxzaf_harness::WorkFolder& work, const std::string& prefix)
{
    // No match and several matches both give an empty string, so a search for expected text in the
    // result fails in either case. A test that expects a second report under the same prefix must
    // first remove the earlier one.
    const std::vector<std::string> names = work.Submitted(prefix);
    return names.size() == 1 ? ReadFile(work.File("Submitted/" + names[0])) : std::string();
}

struct ProblemCase {
    const char* mode;
    bool quits;  // Quit: the process ends at once with status 1
};

// The `quits` flag chooses between two endings. Quit leaves with status 1 while the scan is still
// stuck. Exit and Ignore go on until the next request line has been answered and then end with
// status 0.
class TimeOutTest : public PluginTest, public testing::WithParamInterface<ProblemCase> {};

TEST_P(TimeOutTest, AStuckScanIsAnsweredOnceAndThePluginEnds)
{
    // The stuck message carries the gate's path, and its scan does not finish until Open() is
    // called. The test therefore decides when the late result arrives, and in Quit mode it never
    // opens the gate at all.
    ScanGate gate(work.File("gate"));
    Start start;
    start.config = mdxzaf_harness::ShippedConfig(std::string("OnProblem = ") + GetParam().mode + ";\n");
    // A limit of 1 keeps the test short, and the same number comes back in the report text as "(>1
    // sec)".
    start.environment = {{"MDXZAF_TEST_SCAN_TIMEOUT", "1"}};
    auto run = Run(start);
    const std::string path = Queue("stuck", Message(30, "stuck", gate.path()));
    run->Send("t FILE " + path);
    EXPECT_EQ(run->WaitForReply("t"), "t REJECTED timed-out, we'll try again later");
    if (GetParam().quits) {
        EXPECT_EQ(run->Wait(), 1);
        EXPECT_EQ(run->Lines().back(), "* will quit immediately");
    } else {
        gate.Open();  // the late result is a log line, not a second reply
        // The late score is logged behind "* " and not behind the token "t", because the mail
        // server already has its answer for that token.
        EXPECT_TRUE(run->WaitForLine([](const std::string& line) {
            return line == "* ADDHEADER \"X-Junk-Score:  30 [X]\\eX-ZAF-Score:  30 [X]\"";
        }));
        run->Send("n INTF 3");  // the line the loop waits for is still answered, then it ends
        EXPECT_EQ(run->WaitForReply("n"), "n INTF 3 PROD=ZAFR");
        EXPECT_EQ(run->Wait(), 0);
        EXPECT_EQ(run->Lines().back(), "* Tovarin Anti-Spam plugin finished.");
    }
    const auto lines = run->Lines();
    const size_t logged = IndexOf(lines, "* timed-out while scanning " + path + ", we'll quit");
    EXPECT_LT(logged, IndexOf(lines, "t REJECTED timed-out, we'll try again later"));
    // Counted over the whole output, so a second answer would be caught even if it came after the
    // late result or during the shut-down.
    EXPECT_EQ(LinesStartingWith(lines, "t ").size(), 1u);
    const std::string report = OnlySubmitted(work, "reportCP_");
    EXPECT_NE(report.find("\nMeridoxPro Tovarin Anti-Spam plugin detected a problem.\n\nTimed-out (>1 sec) while scanning " +
                          path + "\n\n\n"),
              std::string::npos)
        << report;
}

INSTANTIATE_TEST_SUITE_P(OnProblem, TimeOutTest,
                         testing::Values(ProblemCase{"Exit", false}, ProblemCase{"Ignore", false},
                                         ProblemCase{"Quit", true}),
                         [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.mode); });

// Here `quits` does not change the exit: a crash ends the process with status 1 in all three
// modes. It only tells whether the message is still answered with REJECTED before the end.
class CrashTest : public PluginTest, public testing::WithParamInterface<ProblemCase> {};

TEST_P(CrashTest, ACrashingScanIsRejectedAndReportedAtTheNextStart)
{
    Start start;
    start.config = mdxzaf_harness::ShippedConfig(std::string("OnProblem = ") + GetParam().mode + ";\n");
    auto run = Run(start);
    const std::string path = work.File("crash");
    mdxzaf_harness::WriteQueuedFile(path, {"P <a@example.org>"},
                                    "Subject: crash\nX-Standin-Signal: " + std::to_string(SIGSEGV) + "\n\nbody\n");
    run->Send("t FILE " + path);
    EXPECT_EQ(run->Wait(), 1);  // nothing that the dead thread may hold is waited for
    const auto lines = run->Lines();
    // These are the last lines of the output in their order. Exit and Ignore have four of them,
    // Quit has three because the REJECTED line is left out.
    std::vector<std::string> expected = {"* Crash detected !!!", "* crashed while scanning " + path};
    if (!GetParam().quits) expected.push_back("t REJECTED sorry, we'll try again later");
    expected.push_back("* will quit immediately");
    // Has to be an ASSERT: with fewer lines than expected, the iterator arithmetic below would
    // step in front of the first line.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);
    // The crashing process submits no report itself. It leaves problem.sig behind, and the next
    // start turns that file into the report and removes it.
    EXPECT_TRUE(work.Submitted("reportCP_").empty());
    EXPECT_TRUE(std::filesystem::exists(work.File("problem.sig")));

    auto next = Run(start);
    EXPECT_EQ(Finish(*next), 0);
    const std::string report = OnlySubmitted(work, "reportCP_");
    EXPECT_NE(report.find("detected a problem.\n\nSignal 11 received while scanning " + path +
                          ".\nThe plugin will quit\n\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(std::filesystem::exists(work.File("problem.sig")));
}

INSTANTIATE_TEST_SUITE_P(OnProblem, CrashTest,
                         testing::Values(ProblemCase{"Exit", false}, ProblemCase{"Ignore", false},
                                         ProblemCase{"Quit", true}),
                         [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.mode); });

TEST_F(PluginTest, AMarkerFileReloadsThreadsEngineAndSettingsBeforeTheNextRequest)
{
    ScanGate gate(work.File("gate"));
    Start start;
    // With a single scanning thread, the second message has to wait behind the gated one, so it is
    // still unscanned when the reload begins.
    start.config = mdxzaf_harness::ShippedConfig("MaxScanningThreads = 1;\n");
    start.environment = {{"MDXZAF_TEST_SECOND_MS", "200"}};  // time enough to open the gate
    auto run = Run(start);
    run->Send("busy FILE " + Queue("busy", Message(10, "busy", gate.path())));
    // The gated scan must hold the thread before anything else is sent. Otherwise the reload could
    // find no scan running and would have nothing to wait for.
    ASSERT_TRUE(WaitForScansStarted(*run, 1));
    run->Send("queued FILE " + Queue("queued", Message(20, "queued")));  // waits for the one thread

    // The new settings are written before the marker, and the marker before the request, since the
    // request line is what makes the loop look for markers. In another order the reload could read
    // the old settings or come after the reply.
    work.WriteConfig(mdxzaf_harness::ShippedConfig("MaxScanningThreads = 2; UseCloud = no;\n"));
    mdxzaf_harness::WriteFile(work.File("hup.sig"), "");
    run->Send("x INTF 3");
    // Seeing this line while the gate is still shut proves that the reload waits for the running
    // scan. Only then is the gate opened, so the wait cannot be missed.
    ASSERT_TRUE(run->WaitForLine([](const std::string& line) { return line == "* Waiting for 1 thread(s) to finish"; }));
    gate.Open();
    EXPECT_EQ(run->WaitForReply("x"), "x INTF 3 PROD=ZAFR");
    ASSERT_TRUE(run->WaitForReply("queued"));
    EXPECT_EQ(Finish(*run), 0);

    const auto lines = run->Lines();
    const size_t reply = IndexOf(lines, "x INTF 3 PROD=ZAFR");
    std::vector<size_t> rereading;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "* re-reading MDXZAF.cfg") rereading.push_back(i);
    // A marker file makes the settings be read twice, and both readings must come before the reply
    // to "x". ASSERT guards the index `rereading[1]` below.
    ASSERT_EQ(rereading.size(), 2u);
    EXPECT_LT(rereading[1], reply);
    EXPECT_FALSE(std::filesystem::exists(work.File("hup.sig")));
    // The busy scan ended before the engine went; the queued one ran on the new engine.
    EXPECT_LT(IndexOf(lines, LinesStartingWith(lines, "busy ADDHEADER").at(0)), IndexOf(lines, "* Closing Engine"));
    EXPECT_LT(IndexOf(lines, "* UseCloud: disabled"), IndexOf(lines, LinesStartingWith(lines, "queued ADDHEADER").at(0)));
    // One engine is created at the start and one by the reload. The first is destroyed by the
    // reload and the second at the end, so both counts are 2.
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_CreateEngine"), 2u);
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_DestroyEngine"), 2u);
    auto scans = run->RecordsNamed("ZAF_ScanMessage");
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].args[0], "1");  // engine handles: the first, then the reloaded one
    EXPECT_EQ(scans[1].args[0], "2");
}

TEST_F(PluginTest, SighupDuringAScanReloadsFromTheRequestLoop)
{
    // qemu-i386 keeps one descriptor table for all the threads of a 32-bit process: a thread that
    // returns from a signal handler after another thread was started reloads that thread's TLS
    // and crashes in its next libc call. A 32-bit kernel keeps one table per thread.
    if (!orx_test::BuildEmulator().empty())
        GTEST_SKIP() << "a signal handler that returns is not emulated for a 32-bit program with threads";
    ScanGate gate(work.File("gate"));
    Start start;
    start.environment = {{"MDXZAF_TEST_SECOND_MS", "200"}};
    auto run = Run(start);
    run->Send("busy FILE " + Queue("busy", Message(10, "busy", gate.path())));
    ASSERT_TRUE(WaitForScansStarted(*run, 1));
    run->Signal(SIGHUP);  // whichever thread takes it, it only notes the reload
    run->Send("x INTF 3");
    ASSERT_TRUE(run->WaitForLine([](const std::string& line) { return line == "* Waiting for 1 thread(s) to finish"; }));
    gate.Open();
    EXPECT_EQ(run->WaitForReply("x"), "x INTF 3 PROD=ZAFR");
    EXPECT_EQ(Finish(*run), 0);
    const auto lines = run->Lines();
    EXPECT_LT(IndexOf(lines, "* HUP signal caught"), IndexOf(lines, "* re-reading MDXZAF.cfg"));
    // A signal alone leads to one reading of the settings, unlike the marker file, which leads to
    // two.
    EXPECT_EQ(LinesStartingWith(lines, "* re-reading MDXZAF.cfg").size(), 1u);
    EXPECT_LT(IndexOf(lines, "* re-reading MDXZAF.cfg"), IndexOf(lines, "x INTF 3 PROD=ZAFR"));
    // The scan that was running when the signal came still gives its reply, and gives it once,
    // although the engine is replaced afterwards.
    EXPECT_EQ(LinesStartingWith(lines, "busy ADDHEADER").size(), 1u);
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_CreateEngine"), 2u);
}

TEST_F(PluginTest, AReloadWhoseWaitRunsOutWaitsForTheScanWithoutHoldingUpTheRequests)
{
    ScanGate gate(work.File("gate"));
    Start start;
    start.config = mdxzaf_harness::ShippedConfig("MaxScanningThreads = 1;\n");
    // A shortened second of 20 ms makes the 60 passes last about 1.2 seconds. With the 200 ms used
    // by the tests above it would be about 12 seconds.
    start.environment = {{"MDXZAF_TEST_SECOND_MS", "20"}};  // the wait's 60 passes are short
    auto run = Run(start);
    run->Send("busy FILE " + Queue("busy", Message(10, "busy", gate.path())));
    ASSERT_TRUE(WaitForScansStarted(*run, 1));
    work.WriteConfig(mdxzaf_harness::ShippedConfig("MaxScanningThreads = 1; UseCloud = no;\n"));
    mdxzaf_harness::WriteFile(work.File("hup.sig"), "");
    run->Send("x INTF 3");
    // The gate is still shut here, so this reply can only come if the reload gives up its wait and
    // lets the request through.
    EXPECT_EQ(run->WaitForReply("x"), "x INTF 3 PROD=ZAFR");
    // Queued meanwhile, scanned once the thread is free, on the engine it began with.
    run->Send("queued FILE " + Queue("queued", Message(20, "queued")));
    run->Send("y INTF 3");  // no new wait for the scan that the reload waits for
    EXPECT_EQ(run->WaitForReply("y"), "y INTF 3 PROD=ZAFR");
    // Both scans are awaited before "z" is sent, so no scan is left running when that request
    // makes the loop take up the deferred reload.
    gate.Open();
    ASSERT_TRUE(run->WaitForReply("busy"));
    ASSERT_TRUE(run->WaitForReply("queued"));
    run->Send("z INTF 3");  // the reload runs before it
    EXPECT_EQ(run->WaitForReply("z"), "z INTF 3 PROD=ZAFR");
    EXPECT_EQ(Finish(*run), 0);

    const auto lines = run->Lines();
    const size_t deferred = IndexOf(lines, "* reload deferred, 1 scan(s) still running");
    EXPECT_LT(deferred, IndexOf(lines, "x INTF 3 PROD=ZAFR"));
    // Only the lines before the deferral are counted, one for each pass of the wait. The `min`
    // keeps the end iterator within the list if the deferral line was not found, so the test then
    // fails without reading out of bounds.
    const auto waited = std::count(lines.begin(), lines.begin() + static_cast<long>(std::min(deferred, lines.size())),
                                   "* Waiting for 1 thread(s) to finish");
    EXPECT_EQ(waited, 60);
    std::vector<size_t> rereading;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "* re-reading MDXZAF.cfg") rereading.push_back(i);
    // Twice for the marker, once more when the deferred reload runs, after the scan's reply.
    ASSERT_EQ(rereading.size(), 3u);
    EXPECT_GT(rereading[2], IndexOf(lines, LinesStartingWith(lines, "busy ADDHEADER").at(0)));
    EXPECT_LT(rereading[2], IndexOf(lines, "z INTF 3 PROD=ZAFR"));
    EXPECT_LT(IndexOf(lines, "* UseCloud: disabled"), IndexOf(lines, "z INTF 3 PROD=ZAFR"));
    // The engine went only after the scan, and both scans ran on the first one.
    EXPECT_GT(IndexOf(lines, "* Closing Engine"), rereading[2]);
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_CreateEngine"), 2u);
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_DestroyEngine"), 2u);
    auto scans = run->RecordsNamed("ZAF_ScanMessage");
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].args[0], "1");
    // The queued message also ran on engine 1, since the reload had not happened yet. In the test
    // where the wait succeeds, the queued message runs on engine 2.
    EXPECT_EQ(scans[1].args[0], "1");
}

TEST_F(PluginTest, StatisticsSurviveARestartWithinTheDay)
{
    const std::string spam = Queue("spam", Message(100));
    // Replaces the queued file with one that has its own envelope. The S line turns up under
    // Sources in the dump and the two R lines under Targets, so two scans of this file give each
    // recipient a count of 2.
    mdxzaf_harness::WriteQueuedFile(spam, {"P <a@example.org>", "R <b@example.net>", "R <c@example.net>",
                                           "S mx.example [192.0.2.7]"},
                                    Message(100));
    Start start;
    // Setting the clock to noon keeps both runs within one day, whatever the real time is. Near
    // midnight the period could otherwise end between them and the counts would not carry over.
    start.environment = {{"MDXZAF_TEST_CLOCK_OFFSET", std::to_string(OffsetTo(12 * 3600))}};
    {
        auto run = Run(start);
        for (const char* token : {"s1", "s2"}) {
            run->Send(std::string(token) + " FILE " + spam);
            ASSERT_TRUE(run->WaitForReply(token));
        }
        run->Send("q QUIT");
        EXPECT_EQ(run->Wait(), 0);
    }
    const std::string dump = ReadFile(work.File("statistics.dat"));
    // The form fixes the order of the entries as well as their values. Since regex_match must
    // cover the whole text, an additional score, source or target would fail the test too.
    const std::regex form(
        "StatStart=[0-9]+; #[A-Z][a-z]{2}, [0-9]+ [A-Z][a-z]{2} [0-9]{4} 12:00:0[0-9]\n"
        "StatEnd=[0-9]+; #[A-Z][a-z]{2}, [0-9]+ [A-Z][a-z]{2} [0-9]{4} 12:00:[0-9]{2}\n"
        "MessagesTotal=2;\nScanTimeMin=[0-9]+;\nScanTimeMax=[0-9]+;\nScanTimeTotal=[0-9]+;\n"
        "NormalShutdown=YES;\n"
        "Scores=\\{\n\"100\"=2;\n\\};\n"
        "Sources=\\{\n\"mx.example \\[192.0.2.7\\]\"=2;\n\\};\n"
        "Targets=\\{\n\"b@example.net\"=2;\n\"c@example.net\"=2;\n\\};\n");
    EXPECT_TRUE(std::regex_match(dump, form)) << dump;
    // The shut-down reported the period so far, with its messages.
    const std::string first = OnlySubmitted(work, "reportCD_");
    EXPECT_NE(first.find("  100          2\n"), std::string::npos) << first;
    EXPECT_NE(first.find("      2 100.00%  mx.example [192.0.2.7]\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("Warning:"), std::string::npos) << first;
    // Without this, the next shut-down would leave two reports under the prefix and OnlySubmitted
    // would return an empty string.
    for (const std::string& name : work.Submitted("reportCD_")) std::filesystem::remove(work.File("Submitted/" + name));

    // The offset is worked out anew, so the second run starts at 12:00:30, half a minute after the
    // first one's start and still on the same day.
    start.environment = {{"MDXZAF_TEST_CLOCK_OFFSET", std::to_string(OffsetTo(12 * 3600 + 30))}};
    auto again = Run(start);
    EXPECT_EQ(Finish(*again), 0);
    const std::string second = OnlySubmitted(work, "reportCD_");
    // The second run scans nothing, so these two messages can only come from the statistics saved
    // by the first.
    EXPECT_NE(second.find("              2 messages rated\n"), std::string::npos) << second;
    EXPECT_NE(second.find("was restarted during the reporting period.\n"), std::string::npos) << second;
    EXPECT_EQ(work.Submitted("reportCB_").size(), 2u);
    EXPECT_EQ(work.Submitted("reportCE_").size(), 2u);
}

TEST_F(PluginTest, OneDailyReportAtTheFirstTickAfterMidnight)
{
    Start start;
    // 86400 - 4 starts the clock at 23:59:56, which leaves about four seconds to scan one message
    // before the day changes.
    start.environment = {{"MDXZAF_TEST_CLOCK_OFFSET", std::to_string(OffsetTo(86400 - 4))}};
    auto run = Run(start);
    run->Send("t FILE " + Queue("m", Message(50)));
    ASSERT_TRUE(run->WaitForReply("t"));
    ASSERT_TRUE(run->WaitForLine([](const std::string& line) { return line == "* Generating daily report message"; }));
    EXPECT_EQ(Finish(*run), 0);  // nothing scanned since: the shut-down adds no report
    EXPECT_EQ(LinesStartingWith(run->Lines(), "* Generating daily report message").size(), 1u);
    const std::string report = OnlySubmitted(work, "reportCD_");
    EXPECT_TRUE(std::regex_search(report, std::regex("Period start: .* 23:59:5[0-9]\nPeriod end: .* 00:00:0[0-9]\n")))
        << report;
    // The message's score of 50 falls into the row for 40 to 76.
    EXPECT_NE(report.find("40-76          1\n"), std::string::npos) << report;
}

}  // namespace controller_test
