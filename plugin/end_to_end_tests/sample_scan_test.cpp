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
    // No engine rule holds; the anti-phishing module's rule does.
    {"06-mailbox.eml",
     R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")"},
    // Nor any rule of the module: the URL masks list its address.
    {"07-account.eml",
     R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")"},
};

const std::vector<std::string> kEnvelope = {"P I=127.0.0.1 <sender@example.org>", "R <postmaster@example.net>",
                                            "S [192.0.2.10]"};

// The checks that the example configuration leaves at their defaults, all on.
const char* const kDefaultChecks[] = {"UseCloud", "UseAntiPhishing", "UseIPReputation", "UseReputationFiltering"};

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// MDXZAF in `work` with the example configuration, on the real SDK and the samples' rules.
PluginOptions ExampleRunOptions(const WorkFolder& work)
{
    work.WriteConfig(ExampleConfig("MaxScanningThreads = 2;\n"));
    PluginOptions options = work.Options(test_paths::kProgram);
    options.environment.emplace_back("LSAN_OPTIONS", SanitizedLeakOptions());
    EXPECT_TRUE(UseStandinEngine(options, work.File("servers"), ReadRules(kSamples + "/engine-rules.txt")));
    return options;
}

TEST(SampleScan, SpamAndCleanSamplesGetTheirScoresFromTheRealSdk)
{
    WorkFolder work;
    PluginOptions options = ExampleRunOptions(work);
    ASSERT_FALSE(testing::Test::HasFailure());
    // As the benchmark does: the engine writes the time of its checks when it is unloaded.
    const std::string checkTimes = work.File("check-times");
    options.environment.emplace_back(zaf_standin::kCheckTimeFileVariable, checkTimes);
    std::vector<std::string> queued;
    for (const SampleCase& c : kSampleCases) {
        queued.push_back(work.File(c.file));
        WriteQueuedFile(queued.back(), kEnvelope, ReadFile(kSamples + "/" + c.file));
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
    // Started on the databases it installed, with every check of the example at its default.
    for (const char* check : kDefaultChecks)
        EXPECT_FALSE(HasLineStartingWith(lines, std::string("* ") + check + ": disabled")) << check;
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

const char* const kSpamReply =
    R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")";
const char* const kCleanReply = R"(ADDHEADER "X-Junk-Score:   0 []\eX-ZAF-Score:   0 []")";

// The replies, with their tokens, to a message of `text` followed by `listedAddress` and one of
// `text` followed by `otherAddress`, scanned in one run.
std::vector<std::string> AddressReplies(const WorkFolder& work, const PluginOptions& options,
                                        const std::string& text, const std::string& listedAddress,
                                        const std::string& otherAddress)
{
    const std::string listed = work.File("listed.msg");
    WriteQueuedFile(listed, kEnvelope, text + listedAddress + "\r\n");
    const std::string other = work.File("other.msg");
    WriteQueuedFile(other, kEnvelope, text + otherAddress + "\r\n");
    PluginRun run(options);
    run.Send("l FILE " + listed);
    run.Send("o FILE " + other);
    const auto listedReply = run.WaitForReply("l");
    const auto otherReply = run.WaitForReply("o");
    run.Send("q QUIT");
    EXPECT_EQ(run.Wait(), 0);
    return {listedReply.value_or("(none)"), otherReply.value_or("(none)")};
}

// The cloud check runs with the example's defaults: an address that the cloud client facade
// knows as malware makes a message spam that no rule marks, and an unknown one leaves it clean.
TEST(SampleScan, TheCloudsVerdictOnAnAddressMarksTheMessage)
{
    WorkFolder work;
    PluginOptions options = ExampleRunOptions(work);
    ASSERT_FALSE(testing::Test::HasFailure());
    const std::string table = work.File("hvn_table.txt");
    WriteFile(table, "url http://malware.example/get 2 0 1 300\n");
    options.environment.emplace_back("ZAF_HVN_FACADE_TABLE", table);
    EXPECT_EQ(AddressReplies(work, options, "Subject: the photos\r\n\r\nHere they are: ",
                             "http://malware.example/get", "http://photos.example/get"),
              (std::vector<std::string>{std::string("l ") + kSpamReply, std::string("o ") + kCleanReply}));
}

// The deterministic anti-phishing engine judges by the stand-in update servers' URL masks: an
// address that they list makes a message spam that nothing else marks, and one they do not list
// leaves the same message clean.
TEST(SampleScan, AnAddressThatTheUrlMasksListMarksTheMessage)
{
    WorkFolder work;
    const PluginOptions options = ExampleRunOptions(work);
    ASSERT_FALSE(testing::Test::HasFailure());
    EXPECT_EQ(AddressReplies(work, options, "Subject: your account\r\n\r\nSee here: ",
                             "http://secure-login.example/account", "http://secure.example/account"),
              (std::vector<std::string>{std::string("l ") + kSpamReply, std::string("o ") + kCleanReply}));
}

}  // namespace
