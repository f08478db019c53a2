// The installed tree as a host-program author and a mail administrator meet it, moved away from
// where it was installed (install/install_tree.cmake made it): the SDK under its soname and link
// name, host programs built against the tree alone that scan with the databases of the installed
// stand-in update servers, and the installed MDXZAF started in its own folder on the example
// configuration, serving requests and writing its log, statistics and reports there. Nothing of
// the build's environment reaches the programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mail_server_harness.h"
#include "orx_test/program.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"
#include "zafsdk/zafsdk.h"

namespace installed_tree_test {
namespace {

namespace fs = std::filesystem;

const fs::path kPrefix = test_paths::kPrefix;
const fs::path kMdxzafFolder = kPrefix / test_paths::kMdxzafDir;
const std::string kSamples = test_paths::kSamplesDir;

// Variables of the build's environment that could lead a program into the build tree.
const std::vector<std::string> kLeftOut = {"LD_LIBRARY_PATH", "ZAF_STANDIN_"};

// What an installed program gets in its environment.
std::vector<std::pair<std::string, std::string>> InstalledEnvironment()
{
#ifdef INSTALLED_PROGRAMS_SANITIZED
    // The address sanitizer takes the SDK's loads of its modules into its own dlopen, and the
    // loader then searches the run path of the program, not the library's: a sanitized program
    // gets the installed modules' folder, and nothing else, on LD_LIBRARY_PATH (the unsanitized
    // build starts them with none), and the leak check's options for such a program.
    return {{"LD_LIBRARY_PATH", (kPrefix / test_paths::kModuleDir).string()},
            {"LSAN_OPTIONS", mdxzaf_harness::SanitizedLeakOptions()}};
#else
    return {};
#endif
}

// The lines of the program's output that begin with a message file's name (the sanitizers'
// runtime may add lines of its own).
std::vector<std::string> VerdictLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        const std::string first = line.substr(0, line.find(' '));
        if (first.size() > 4 && first.compare(first.size() - 4, 4, ".eml") == 0) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> NamesIn(const fs::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(InstalledTree, TheSdkUnderItsSonameAndLinkNameWithItsHeader)
{
    const fs::path lib = kPrefix / test_paths::kLibDir;
    EXPECT_EQ(fs::read_symlink(lib / "libzafsdk.so"), "libzafsdk.so.6");
    EXPECT_EQ(fs::read_symlink(lib / "libzafsdk.so.6"), "libzafsdk.so.6.0.0");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lib / "libzafsdk.so.6.0.0")));
    EXPECT_EQ(mdxzaf_harness::ReadFile((kPrefix / test_paths::kIncludeDir / "zafsdk/zafsdk.h").string()),
              mdxzaf_harness::ReadFile(test_paths::kSourceHeader));
    // Loaded by nothing that the other tests start, but delivered all the same.
    for (const char* module :
         {"libnamewire.so", "libnetloom.so", "librepscope.so", "libhvn_facade.so"})
        EXPECT_TRUE(fs::is_regular_file(kPrefix / test_paths::kModuleDir / module)) << module;
}

// The same program, built through the CMake package and through pkg-config.
class InstalledHostProgram : public testing::TestWithParam<const char*> {};

TEST_P(InstalledHostProgram, ScansWithTheDatabasesOfTheInstalledUpdateServers)
{
    orx_test::TempFolder folder;
    orx_test::ProgramOptions options;
    options.arguments = {folder.path(), kSamples + "/03-prize.eml", kSamples + "/01-meeting.eml"};
    options.unsetPrefixes = kLeftOut;
    options.environment = InstalledEnvironment();
    options.outputFile = folder.File("output");
    const std::string program = std::string(test_paths::kHostBuild) + "/" + GetParam();
    ASSERT_EQ(orx_test::RunProgram(program, options), 0) << mdxzaf_harness::ReadFile(options.outputFile);

    // The SDK's rating as the engine gives it (the filter limits it to 100): the sample's rules
    // add up to 140.
    const std::vector<std::string> expected = {"03-prize.eml " + std::to_string(SPAM) + " 140",
                                               "01-meeting.eml " + std::to_string(NOT_SPAM) + " 0"};
    EXPECT_EQ(VerdictLines(options.outputFile), expected);
    // Installed from the update servers, with their release date.
    EXPECT_TRUE(fs::is_regular_file(folder.File("bases/core/standin_rules.txt")));
    EXPECT_EQ(mdxzaf_harness::ReadFile(folder.File("bases/core/release.date")),
              mdxzaf_harness::ReadFile((kPrefix / "share/zafsdk/standin-update-servers/release.date").string()));
}

INSTANTIATE_TEST_SUITE_P(BuiltBy, InstalledHostProgram, testing::Values("host_scan_cmake", "host_scan_pkgconfig"));

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

TEST(InstalledMdxzaf, StartedInItsFolderServesRequestsAndKeepsItsFilesThere)
{
    // What an earlier run of this test left in the installed folder (the folders stay).
    for (const char* folder : {"Submitted", "logs"})
        if (fs::is_directory(kMdxzafFolder / folder))
            for (const fs::directory_entry& left : fs::directory_iterator(kMdxzafFolder / folder))
                fs::remove_all(left.path());
    fs::remove(kMdxzafFolder / "statistics.dat");
    // Tracing as the example turns it on, at the level that shows the cloud's requests.
    std::string logging = mdxzaf_harness::ReadFile((kMdxzafFolder / "zaflog.conf.example").string());
    const std::string level = "<Level>inf</Level>";
    ASSERT_NE(logging.find(level), std::string::npos);
    logging.replace(logging.find(level), level.size(), "<Level>dbg</Level>");
    mdxzaf_harness::WriteFile((kMdxzafFolder / "zaflog.conf").string(), logging);
    orx_test::TempFolder queue;
    const std::vector<std::string> envelope = {"P <sender@example.org>", "R <postmaster@example.net>"};
    // The phishing sample is marked by the heuristic anti-phishing module of the installed
    // update servers, the message with an address that their URL masks list by the deterministic
    // engine; the last message's address, which they do not list, goes to the cloud, which does
    // not know it.
    const std::vector<std::string> samples = {"03-prize.eml", "04-pills.eml", "01-meeting.eml", "06-mailbox.eml"};
    for (const std::string& sample : samples)
        mdxzaf_harness::WriteQueuedFile(queue.File(sample), envelope, mdxzaf_harness::ReadFile(kSamples + "/" + sample));
    const std::string withListedAddress = queue.File("account.msg");
    mdxzaf_harness::WriteQueuedFile(withListedAddress, envelope,
                                    "Subject: your account\r\n\r\nSee here: http://phish.example/account\r\n");
    const std::string withAddress = queue.File("photos.msg");
    mdxzaf_harness::WriteQueuedFile(withAddress, envelope,
                                    "Subject: the photos\r\n\r\nHere they are: http://photos.example/album\r\n");

    mdxzaf_harness::PluginOptions options;
    options.program = (kMdxzafFolder / "MDXZAF").string();
    options.currentDir = kMdxzafFolder.string();
    options.unsetPrefixes = kLeftOut;
    options.environment = InstalledEnvironment();
    options.records = false;
    std::vector<std::string> lines;
    {
        mdxzaf_harness::PluginRun run(options);
        for (size_t i = 0; i < samples.size(); ++i) run.Send("m" + std::to_string(i) + " FILE " + queue.File(samples[i]));
        run.Send("m" + std::to_string(samples.size()) + " FILE " + withListedAddress);
        run.Send("m" + std::to_string(samples.size() + 1) + " FILE " + withAddress);
        const char* const spam =
            R"(ADDHEADER "X-Junk-Score: 100 [XXXXXX]\eX-ZAF-Score: 100 [XXXXXX]\eX-Alert: possible spam!\eX-Color: red")";
        const char* const clean = R"(ADDHEADER "X-Junk-Score:   0 []\eX-ZAF-Score:   0 []")";
        const char* const replies[] = {spam, R"(ADDHEADER "X-Junk-Score:  87 [XXXX]\eX-ZAF-Score:  87 [XXXX]")", clean,
                                       spam, spam, clean};
        for (size_t i = 0; i < std::size(replies); ++i) {
            const std::string token = "m" + std::to_string(i);
            EXPECT_EQ(run.WaitForReply(token).value_or("(none)"), token + " " + replies[i]);
        }
        run.Send("q QUIT");
        EXPECT_EQ(run.Wait(), 0);
        lines = run.Lines();
    }
    EXPECT_TRUE(HasLineStartingWith(lines, "* Database time: "));
    EXPECT_TRUE(HasLineStartingWith(lines, "q OK"));
    EXPECT_FALSE(HasLineStartingWith(lines, "* Error in ")) << "the example configuration holds an error";
    EXPECT_FALSE(HasLineStartingWith(lines, "* Use")) << "the example configuration switches a check off";

    EXPECT_TRUE(fs::is_regular_file(kMdxzafFolder / "bases/core/standin_rules.txt"));
    for (const char* file : {"libheurap.so", "apu14.dat", "modules.md5", "apu.set", "phishing_masks.ufdb"})
        EXPECT_TRUE(fs::is_regular_file(kMdxzafFolder / "bases/core" / file)) << file;
    EXPECT_TRUE(fs::is_regular_file(kMdxzafFolder / "statistics.dat"));
    // Started, stopped and the day so far, for the mail server to send.
    const fs::path submitted = kMdxzafFolder / "Submitted";
    EXPECT_EQ(NamesIn(submitted, "reportCB_").size(), 1u);
    EXPECT_EQ(NamesIn(submitted, "reportCE_").size(), 1u);
    const std::vector<std::string> daily = NamesIn(submitted, "reportCD_");
    ASSERT_EQ(daily.size(), 1u);
    const std::string report = mdxzaf_harness::ReadFile((submitted / daily[0]).string());
    EXPECT_NE(report.find( " 6 messages rated\n"), std::string::npos) << report;
    const std::vector<std::string> logs = NamesIn(kMdxzafFolder / "logs", "zaf_");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = mdxzaf_harness::ReadFile((kMdxzafFolder / "logs" / logs[0]).string());
    // The SDK started with its defaults, and each message check ran.
    for (const char* option : {"CLOUD", "ANTI_PHISHING", "IP_REPUTATION", "REPUTATION_FILTERING"})
        EXPECT_NE(log.find(std::string("ZAF SDK settings:  option is  ON: ") + option + "\n"), std::string::npos)
            << option;
    for (const char* line : {"API CALL: ZAF_ScanMessage", "detection_technology: anti-phishing",
                             "DeterministicAP: URL http://phish.example/account is checked, result: 1",
                             "DeterministicAP: URL http://photos.example/album is checked, result: 0",
                             "Url-reputation (hvn): requesting info for 1 urls"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace installed_tree_test
