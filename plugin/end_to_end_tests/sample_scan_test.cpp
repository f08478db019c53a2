// MDXZAF as a mail server meets it: the real libzafsdk.so.6 and the modules it loads, the
// stand-in scanning engine's databases installed from the stand-in update servers at start-up,
// and the sample messages asked for through the helper protocol, answered by their content.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail_server_harness.h"
#include "standin_files.h"
#include "test_paths.h"

namespace {

using namespace mdxzaf_harness;

const std::string kSamples = test_paths::kSamplesDir;

struct SampleCase {
    const char* file;
    const char* reply;  // after the token
};

const SampleCase kSampleCases[] = {
    {"01-meeting.eml", R"(ADDHEADER "X-Junk-Score:   0 []\eX-ZAF-Score:   0 []")"},
    {"02-invoice.eml", R"(ADDHEADER "X-Junk-Score:   0 []\eX-ZAF-Score:   0 []")"},
    {"03-prize.eml",
     R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")"},
    {"04-pills.eml", R"(ADDHEADER "X-Junk-Score:  87 [XXXX]\eX-ZAF-Score:  87 [XXXX]")"},
    {"05-newsletter.eml", R"(ADDHEADER "X-Junk-Score:  30 [X]\eX-ZAF-Score:  30 [X]")"},
};

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

TEST(SampleScan, SpamAndCleanSamplesGetTheirScoresFromTheRealSdk)
{
    WorkFolder work;
    work.WriteConfig(ExampleConfig("MaxScanningThreads = 2;\n"));
    PluginOptions options = work.Options(test_paths::kProgram);
    // The leak check at the program's exit misreads the thread-local blocks of the modules that
    // the SDK has unloaded by then (this compiler's sanitizer runtime and the C library disagree
    // on their layout) and crashes; leaks are still checked, without thread-local roots.
    options.environment.emplace_back("LSAN_OPTIONS", "use_tls=0");
    ASSERT_TRUE(UseStandinEngine(options, work.File("servers"), ReadRules(kSamples + "/engine-rules.txt")));
    // As the benchmark does: the engine writes the time of its checks when it is unloaded.
    const std::string checkTimes = work.File("check-times");
    options.environment.emplace_back(zaf_standin::kCheckTimeFileVariable, checkTimes);
    std::vector<std::string> queued;
    for (const SampleCase& c : kSampleCases) {
        queued.push_back(work.File(c.file));
        WriteQueuedFile(queued.back(), {"P I=127.0.0.1 <sender@example.org>", "R <postmaster@example.net>", "S [192.0.2.10]"},
                        ReadFile(kSamples + "/" + c.file));
    }

    PluginRun run(options);
    for (size_t i = 0; i < queued.size(); ++i) run.Send("m" + std::to_string(i) + " FILE " + queued[i]);
    for (size_t i = 0; i < queued.size(); ++i) {
        SCOPED_TRACE(kSampleCases[i].file);
        const std::string token = "m" + std::to_string(i);
        auto reply = run.WaitForReply(token);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, token + " " + kSampleCases[i].reply);
    }
    run.Send("q QUIT");
    EXPECT_EQ(run.Wait(), 0);

    const std::vector<std::string> lines = run.Lines();
    // Started on the databases it installed, with the options whose sub-engines are missing off.
    EXPECT_TRUE(HasLineStartingWith(lines, "* UseCloud: disabled"));
    EXPECT_TRUE(HasLineStartingWith(lines, "* Database time: "));
    EXPECT_FALSE(HasLineStartingWith(lines, "* Database update failed"));
    EXPECT_TRUE(HasLineStartingWith(lines, "q OK"));

    std::ifstream times(checkTimes);
    unsigned long long checks = 0, nanoseconds = 0, allChecks = 0, allNanoseconds = 0;
    while (times >> checks >> nanoseconds) {
        allChecks += checks;
        allNanoseconds += nanoseconds;
    }
    EXPECT_EQ(allChecks, std::size(kSampleCases));
    EXPECT_GT(allNanoseconds, 0u);
}

}  // namespace
