// MDXZAF on the real SDK with a scan that never returns (the stand-in engine's hold marker), as
// a mail server meets it: the time-out is answered once, and whatever comes next (QUIT, the end
// of the input, a reload) ends in an orderly shut-down within bounded time, with the final
// statistics dump and the stop report, or, under OnProblem Quit, in the immediate exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mail_server_harness.h"
#include "test_paths.h"

namespace stuck_scan_test {

using namespace mdxzaf_harness;

enum class FollowUp { kQuitCommand, kEndOfInput, kReload };

struct StuckCase {
    const char* mode;  // OnProblem
    FollowUp followUp;
};

// Under Quit the plugin ends at the time-out, so there the follow-up comes before it, while the
// scan is stuck, and the time-out ends the wait that the follow-up began.
bool Quits(const StuckCase& stuck) { return std::string(stuck.mode) == "Quit"; }

const StuckCase kStuckCases[] = {
    {"Exit", FollowUp::kQuitCommand},   {"Exit", FollowUp::kEndOfInput},   {"Exit", FollowUp::kReload},
    {"Ignore", FollowUp::kQuitCommand}, {"Ignore", FollowUp::kEndOfInput}, {"Ignore", FollowUp::kReload},
    {"Quit", FollowUp::kQuitCommand},   {"Quit", FollowUp::kEndOfInput},   {"Quit", FollowUp::kReload},
};

std::string Describe(const StuckCase& stuck)
{
    const char* followUp = stuck.followUp == FollowUp::kQuitCommand ? "QUITNOW"
                           : stuck.followUp == FollowUp::kEndOfInput ? "end of input"
                                                                     : "reload";
    return std::string("OnProblem ") + stuck.mode + ", " + followUp;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.compare(0, prefix.size(), prefix) == 0;
    }));
}

// One plugin run: its work folder, its stuck message and the program.
struct StuckRun {
    explicit StuckRun(const StuckCase& c) : stuck(c)
    {
        work.WriteConfig(ExampleConfig(std::string("OnProblem = ") + stuck.mode + ";\n"));
        PluginOptions options = work.Options(test_paths::kProgram);
        options.arguments = {"-debug"};  // the line that says a scan has begun
        // The waits for the threads (60 pauses) outlast the time-out by far.
        options.environment = {{"MDXZAF_TEST_SCAN_TIMEOUT", "2"},
                               {"MDXZAF_TEST_SECOND_MS", "200"},
                               {"LSAN_OPTIONS", SanitizedLeakOptions()}};
        prepared = UseStandinEngine(options, work.File("servers"),
                                    ReadRules(std::string(test_paths::kSamplesDir) + "/engine-rules.txt"));
        path = work.File("stuck");
        WriteQueuedFile(path, {"P I=127.0.0.1 <sender@example.org>", "R <postmaster@example.net>"},
                        "X-Standin-Hold: 1\n" + ReadFile(std::string(test_paths::kSamplesDir) + "/01-meeting.eml"));
        if (prepared) run = std::make_unique<PluginRun>(options);
    }

    void SendFollowUp()
    {
        switch (stuck.followUp) {
        case FollowUp::kQuitCommand:
            run->Send("q QUITNOW");
            break;
        case FollowUp::kEndOfInput:
            run->CloseInput();
            break;
        case FollowUp::kReload:
            WriteFile(work.File("hup.sig"), "");
            run->Send("r INTF 3");
            break;
        }
    }

    StuckCase stuck;
    WorkFolder work;
    bool prepared = false;
    std::string path;
    std::unique_ptr<PluginRun> run;
};

TEST(StuckScan, ATimedOutScanNeverHoldsBackTheShutDownNorTheRequestLoop)
{
    // The runs share the waits: each spends most of its time waiting for the time-out.
    std::vector<std::unique_ptr<StuckRun>> runs;
    for (const StuckCase& stuck : kStuckCases) {
        runs.push_back(std::make_unique<StuckRun>(stuck));
        ASSERT_TRUE(runs.back()->prepared);
        runs.back()->run->Send("t FILE " + runs.back()->path);
    }
    for (auto& stuck : runs) {
        SCOPED_TRACE(Describe(stuck->stuck));
        if (Quits(stuck->stuck)) {
            ASSERT_TRUE(stuck->run->WaitForLine([&](const std::string& line) {
                return line.find(" scanning: t " + stuck->path) != std::string::npos;
            }));
            stuck->SendFollowUp();
        }
    }
    for (auto& stuck : runs) {
        SCOPED_TRACE(Describe(stuck->stuck));
        EXPECT_EQ(stuck->run->WaitForReply("t"), "t REJECTED timed-out, we'll try again later");
        if (!Quits(stuck->stuck)) stuck->SendFollowUp();
    }
    for (auto& stuck : runs) {
        SCOPED_TRACE(Describe(stuck->stuck));
        PluginRun& run = *stuck->run;
        const std::string lastLine = Quits(stuck->stuck) ? "* will quit immediately" : "* Tovarin Anti-Spam plugin finished.";
        // Bounded: a run that hangs fails here after the harness's generous wait.
        ASSERT_TRUE(run.WaitForLine([&](const std::string& line) { return line == lastLine; }));
        EXPECT_EQ(run.Wait(), Quits(stuck->stuck) ? 1 : 0);
        const std::vector<std::string> lines = run.Lines();
        EXPECT_EQ(lines.back(), lastLine);
        // One reply to the stuck request, after the time-out's log line, and its problem report.
        EXPECT_EQ(CountStartingWith(lines, "t "), 1u);
        EXPECT_LT(IndexOf(lines, "* timed-out while scanning " + stuck->path + ", we'll quit"),
                  IndexOf(lines, "t REJECTED timed-out, we'll try again later"));
        const std::vector<std::string> problems = stuck->work.Submitted("reportCP_");
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(ReadFile(stuck->work.File("Submitted/" + problems[0]))
                      .find("Timed-out (>2 sec) while scanning " + stuck->path + "\n"),
                  std::string::npos);
        // The engine that the scan is stuck in is never destroyed under it.
        EXPECT_FALSE(Has(lines, "* Closing Engine"));
        const std::string dumpPath = stuck->work.File("statistics.dat");
        const bool finalDump = std::filesystem::exists(dumpPath) &&
                               ReadFile(dumpPath).find("NormalShutdown=YES;\n") != std::string::npos;
        const std::vector<std::string> stopReports = stuck->work.Submitted("reportCE_");
        if (Quits(stuck->stuck)) {
            // Ended at once: no final dump, no stop report and no more replies.
            EXPECT_FALSE(finalDump);
            EXPECT_TRUE(stopReports.empty());
            EXPECT_EQ(CountStartingWith(lines, "q "), 0u);
            EXPECT_EQ(CountStartingWith(lines, "r "), 0u);
            continue;
        }
        EXPECT_TRUE(Has(lines, "* Engine not closed, 1 scan(s) still running"));
        EXPECT_TRUE(finalDump);
        ASSERT_EQ(stopReports.size(), 1u);
        EXPECT_EQ(std::filesystem::path(stopReports[0]).extension(), ".sub");
        switch (stuck->stuck.followUp) {
        case FollowUp::kQuitCommand:
            EXPECT_EQ(lines.at(lines.size() - 2), "q OK");
            break;
        case FollowUp::kEndOfInput:
            EXPECT_TRUE(Has(lines, "* Quit request accepted."));
            break;
        case FollowUp::kReload:
            // Deferred without a wait on the stuck scan; the request after it is still answered.
            EXPECT_LT(IndexOf(lines, "* reload deferred, 1 scan(s) still running"), IndexOf(lines, "r INTF 3 PROD=ZAFR"));
            EXPECT_TRUE(Has(lines, "r INTF 3 PROD=ZAFR"));
            break;
        }
    }
}

}  // namespace stuck_scan_test
