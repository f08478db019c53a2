// MDXZAF ended by the mail server's SIGTERM (no orderly shut-down) and started again in the
// same work folder, on the real libzafsdk.so.6: the second start serves, and its daily report
// says that the plugin was restarted within the period.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mail_server_harness.h"
#include "test_paths.h"

namespace restart_test {
namespace {

using namespace mdxzaf_harness;

const std::string kSpamReply =
    R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")";

bool Logged(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// The value of "<key>=<number>;" in the statistics dump.
long DumpValue(const std::string& dump, const std::string& key)
{
    const std::size_t at = dump.find(key + "=");
    return at == std::string::npos ? -1 : std::atol(dump.c_str() + at + key.size() + 1);
}

TEST(Restart, AfterSigtermTheFilterStartsAgainAndItsDailyReportTellsOfTheRestart)
{
    WorkFolder work;
    work.WriteConfig(ExampleConfig("MaxScanningThreads = 2;\n"));
    PluginOptions options = work.Options(test_paths::kProgram);
    options.environment.emplace_back("LSAN_OPTIONS", SanitizedLeakOptions());
    ASSERT_TRUE(UseStandinEngine(options, work.File("servers"), ReadRules(std::string(test_paths::kSamplesDir) + "/engine-rules.txt")));
    const std::string queued = work.File("prize.eml");
    WriteQueuedFile(queued, {"P I=127.0.0.1 <sender@example.org>", "R <postmaster@example.net>", "S [192.0.2.10]"},
                    ReadFile(std::string(test_paths::kSamplesDir) + "/03-prize.eml"));

    pid_t first_pid = 0;
    {
        PluginRun first(options);
        first.Send("m1 FILE " + queued);
        const auto reply = first.WaitForReply("m1");
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, "m1 " + kSpamReply);
        first_pid = first.pid();
        first.Signal(SIGTERM);
        EXPECT_EQ(first.Wait(), 128 + SIGTERM);
    }
    // It stopped without stopping the SDK: its pid file says it was running.
    EXPECT_EQ(ReadFile(work.File("bases/updater/zafsdk6/backup/" + std::to_string(first_pid) + ".pid")), "1");
    const std::string dump = ReadFile(work.File("statistics.dat"));
    EXPECT_EQ(dump.find("NormalShutdown"), std::string::npos);
    // The restart must come in a later second than the first start for the report to see it.
    const long first_start = DumpValue(dump, "StatStart");
    ASSERT_GT(first_start, 0) << dump;
    while (std::time(nullptr) <= first_start) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    PluginRun second(options);
    second.Send("m2 FILE " + queued);
    const auto reply = second.WaitForReply("m2");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "m2 " + kSpamReply);
    second.Send("q QUIT");
    EXPECT_EQ(second.Wait(), 0);
    const std::vector<std::string> lines = second.Lines();
    EXPECT_TRUE(Logged(lines, "* Database time: "));
    EXPECT_FALSE(Logged(lines, "* GetDatabaseDate failed"));
    EXPECT_TRUE(Logged(lines, "q OK"));
    EXPECT_FALSE(std::filesystem::exists(work.File("bases/updater/zafsdk6/backup/" + std::to_string(first_pid) + ".pid")));

    // The report that the orderly shut-down writes covers the period since the first start.
    const std::vector<std::string> reports = work.Submitted("reportCD_");
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = ReadFile(work.File("Submitted/" + reports[0]));
    EXPECT_NE(report.find("Warning: the daily statistics may be inaccurate because the plugin\n"
                          "was restarted somewhere around "),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace restart_test
