// The plugin's settings as MDXZAF.cfg sets them.
#include "plugin/source/settings.h"

#include <gtest/gtest.h>

#include "mail_server_harness.h"
#include "plugin_fixture.h"

namespace {

using namespace mdxzaf;
using mdxzaf_test::CapturedOutput;

// Checks how the configuration reader turns file text into a PluginSettings, and which messages it
// prints on the way. Most tests hand a few entries to the fixture's Read, which writes them after
// the shipped text, runs ReadConfigFile on the work folder and returns the settings by value. The
// captured text stays in `messages` until the next Read replaces it, so a test has to check it
// before reading again. Error builds the expected text of a message. The example file is read
// without Read, through ExpectSettings, and ParseNumber is tested directly.
class SettingsTest : public testing::Test {
protected:
    // Reads the shipped configuration with `extra` entries after it.
    PluginSettings Read(const std::string& extra, unsigned mode = 0600)
    {
        folder.WriteConfig(mdxzaf_harness::ShippedConfig(submitted + extra), mode);
        PluginSettings read;
        std::unique_ptr<cfgfItem> tree;
        // Must exist before ReadConfigFile runs, or the messages of that call are not captured.
        CapturedOutput output;
        ReadConfigFile(folder.path() + "/", read, tree);
        messages = output.Text();
        return read;
    }
    // A `line` of 0 stands for a message that names the file but no line, as the range checks and
    // the missing-item message print it.
    std::string Error(int line, const std::string& message) const
    {
        return "* Error in " + folder.File("MDXZAF.cfg") + " " + (line > 0 ? "line " + std::to_string(line) + " " : "") +
               "\n* " + message + "\n";
    }

    // Has to stay above `submitted`, whose initializer calls folder.File: members are initialized
    // in the order of their declaration.
    mdxzaf_harness::WorkFolder folder;
    // The report folder by its full path, so that the test's current directory does not matter.
    const std::string submitted = "SubmittedDirectory = \"" + folder.File("Submitted") + "\";\n";
    std::string messages;
};

TEST_F(SettingsTest, TheShippedFileKeepsTheInitialValuesWithoutMessages)
{
    PluginSettings read = Read("");
    PluginSettings initial;
    EXPECT_EQ(messages, "");
    EXPECT_EQ(read.pMainHeader, initial.pMainHeader);
    EXPECT_EQ(read.pAlertHeader, initial.pAlertHeader);
    // The literals pin the initial values themselves. Comparing with `initial` alone would still
    // pass if a default were changed.
    EXPECT_EQ(read.alertLevel, 100);
    EXPECT_EQ(read.nScoreRanges, 7);
    EXPECT_EQ(read.scoreRange[6], 100);
    EXPECT_TRUE(read.proxyHost.empty());
    EXPECT_EQ(read.MaxScanningThreads, 10);
    EXPECT_EQ(read.statDumpFileName, "statistics.dat");
}

TEST_F(SettingsTest, NoAndYesMatchTheWholeValueIgnoringCase)
{
    // Each value goes to both options, and a value that is not the word an option looks for leaves
    // it as it was. So "N" and "false" keep the cloud on, "y" keeps the eastern filter off, and
    // the quoted "no " fails on its trailing space.
    struct Case {
        const char* value;
        bool cloud;    // an option that "No" switches off
        bool eastern;  // an option that "Yes" switches on
    } cases[] = {
        {"no", false, false}, {"NO", false, false}, {"No", false, false}, {"N", true, false},
        {"false", true, false}, {"yes", true, true}, {"YES", true, true}, {"y", true, false},
        {"\"no \"", true, false},
    };
    for (const Case& c : cases) {
        std::string value = c.value;
        PluginSettings read = Read("UseCloud = " + value + ";\nEasternLanguageFiltration = " + value + ";\n");
        EXPECT_EQ(read.optUseCloud, c.cloud) << c.value;
        EXPECT_EQ(read.optEasternFiltration, c.eastern) << c.value;
    }
}

TEST_F(SettingsTest, OnProblemTakesItsFirstLetterCaseSensitively)
{
    // Only the first letter decides, so "Qwhatever" means Quit. A small "q" matches nothing: the
    // mode is then Exit and a message is printed.
    struct Case {
        const char* value;
        int mode;
        bool message;
    } cases[] = {
        {"Quit", kOnProblemQuit, false}, {"Qwhatever", kOnProblemQuit, false}, {"Ignore", kOnProblemIgnore, false},
        {"Exit", kOnProblemExit, false}, {"quit", kOnProblemExit, true},     {"\"\"", kOnProblemExit, true},
    };
    for (const Case& c : cases) {
        PluginSettings read = Read(std::string("\n\nOnProblem = ") + c.value + ";\n");
        EXPECT_EQ(read.onProblemMode, c.mode) << c.value;
        EXPECT_EQ(messages, c.message ? Error(11, "OnProblem can be either Ignore,Exit or Quit") : "") << c.value;
    }
}

TEST_F(SettingsTest, BarScoreRangesKeepsUnorderedBoundsAndReadsAtMostTwenty)
{
    // Bounds in falling order bring a message but are still stored as given: neither sorted nor
    // replaced by the initial ones.
    PluginSettings unordered = Read("BarScoreRanges = (10, 5);\n");
    EXPECT_EQ(messages, Error(9, "Error in BarScoreRanges"));
    ASSERT_EQ(unordered.nScoreRanges, 2);
    EXPECT_EQ(unordered.scoreRange[0], 10);
    EXPECT_EQ(unordered.scoreRange[1], 5);

    std::string many = "BarScoreRanges = (";
    // Writes 3, 6, 9 up to 75, parted by spaces instead of commas. The twentieth value is 20 * 3 =
    // 60, and the five after it are dropped without a message.
    for (int i = 1; i <= 25; ++i) many += std::to_string(i * 3) + " ";
    PluginSettings twenty = Read(many + ");\n");
    EXPECT_EQ(messages, "");
    ASSERT_EQ(twenty.nScoreRanges, 20);
    EXPECT_EQ(twenty.scoreRange[19], 60);

    // An empty list does not mean zero ranges: the seven initial ones stay in force.
    PluginSettings empty = Read("BarScoreRanges = ();\n");
    EXPECT_EQ(empty.nScoreRanges, 7);

    // A plain value gives two messages: one for the wrong type, with its line, and one for the
    // missing item, without a line.
    Read("BarScoreRanges = 5;\n");
    EXPECT_EQ(messages, Error(9, "incorrect value type; expected Array got String") + Error(0, "Missing BarScoreRanges item"));
}

TEST_F(SettingsTest, ProxyHostAndAuthentication)
{
    // The port follows the colon of the host and is 80 when none is given, but stays 0 when there
    // is no proxy at all. The login ends at the first colon, so "user:pa:ss" gives the password
    // "pa:ss". "user:" gives a password that is present but empty, which differs from "user",
    // where there is none.
    struct Case {
        const char* entries;
        const char* host;
        int port;
        const char* login;
        const char* password;  // nullptr: none
    } cases[] = {
        {"ProxyServerHost = \"proxy.example:3128\";", "proxy.example", 3128, nullptr, nullptr},
        {"ProxyServerHost = proxy.example;", "proxy.example", 80, nullptr, nullptr},
        {"ProxyServerHost = p; ProxyServerAuth = user;", "p", 80, "user", nullptr},
        {"ProxyServerHost = p; ProxyServerAuth = \"user:pa:ss\";", "p", 80, "user", "pa:ss"},
        {"ProxyServerHost = p; ProxyServerAuth = \"user:\";", "p", 80, "user", ""},
        {"", "", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        PluginSettings read = Read(std::string(c.entries) + "\n");
        EXPECT_EQ(read.proxyHost, c.host) << c.entries;
        EXPECT_EQ(read.proxyPort, c.port) << c.entries;
        // "(none)" stands in for an absent value on both sides, so that an absent login or
        // password and an empty one compare as different.
        EXPECT_EQ(read.proxyLogin.value_or("(none)"), c.login ? c.login : "(none)") << c.entries;
        EXPECT_EQ(read.proxyPassword.value_or("(none)"), c.password ? c.password : "(none)") << c.entries;
    }
}

TEST_F(SettingsTest, AProxyPasswordInAFileOthersCanReadIsWarnedAbout)
{
    const std::string warning = "* Warning: " + folder.File("MDXZAF.cfg") +
                                " holds the proxy password and can be read by group or others\n";
    // Read permission for the group alone (0640) or for others alone (0604) is enough for the
    // warning. A login without a password brings none, even at 0644.
    struct Case {
        const char* auth;
        unsigned mode;
        bool warned;
    } cases[] = {
        {"\"user:secret\"", 0644, true},  {"\"user:secret\"", 0640, true}, {"\"user:secret\"", 0604, true},
        {"\"user:secret\"", 0600, false}, {"user", 0644, false},
    };
    for (const Case& c : cases) {
        Read(std::string("ProxyServerHost = p; ProxyServerAuth = ") + c.auth + ";\n", c.mode);
        EXPECT_EQ(messages, c.warned ? warning : "") << c.auth << " " << std::oct << c.mode;
        EXPECT_EQ(messages.find("secret"), std::string::npos);
    }
}

TEST_F(SettingsTest, NumbersOutOfRange)
{
    // The thread count is pulled to the nearest bound, 0 to 1 and 500 to 100, while an interval of
    // 1441 brings its message and is kept. 99999999999 does not fit an int; it counts as a very
    // large number and so ends at 100. In each row the setting that is not named shows its initial
    // value, 10 or 5.
    struct Case {
        const char* entry;
        int threads;
        int interval;
        const char* message;
    } cases[] = {
        {"MaxScanningThreads = 7;", 7, 5, nullptr},
        {"MaxScanningThreads = 0;", 1, 5, "MaxScanningThreads is out of range, must be >=1 and <= 100"},
        {"MaxScanningThreads = 500;", 100, 5, "MaxScanningThreads is out of range, must be >=1 and <= 100"},
        {"MaxScanningThreads = 99999999999;", 100, 5, "MaxScanningThreads is out of range, must be >=1 and <= 100"},
        {"AutoUpdateInterval = 1441;", 10, 1441, "AutoUpdateInterval is out of range, must be >=1 and <= 1440"},
        {"AutoUpdateInterval = \" 30x\";", 10, 30, nullptr},
    };
    for (const Case& c : cases) {
        PluginSettings read = Read(std::string(c.entry) + "\n");
        EXPECT_EQ(read.MaxScanningThreads, c.threads) << c.entry;
        EXPECT_EQ(read.autoUpdateInterval, c.interval) << c.entry;
        EXPECT_EQ(messages, c.message ? Error(0, c.message) : "") << c.entry;
    }
}

TEST_F(SettingsTest, TheDumpFileIsTakenOnlyWithADumpInterval)
{
    // Without an interval, or with an interval of 0, the file name is ignored and the initial one
    // stays.
    EXPECT_EQ(Read("StatDumpFile = other.dat;\n").statDumpFileName, "statistics.dat");
    EXPECT_EQ(Read("StatDumpInterval = 0; StatDumpFile = other.dat;\n").statDumpFileName, "statistics.dat");
    PluginSettings read = Read("StatDumpInterval = 30; StatDumpFile = other.dat;\n");
    EXPECT_EQ(read.statDumpInterval, 30);
    EXPECT_EQ(read.statDumpFileName, "other.dat");
}

// Every setting of `read` as in `expected`, named where one differs.
void ExpectSettings(const PluginSettings& read, const PluginSettings& expected)
{
    EXPECT_EQ(read.pMainHeader, expected.pMainHeader);
    EXPECT_EQ(read.alertLevel, expected.alertLevel);
    EXPECT_EQ(read.pAlertHeader, expected.pAlertHeader);
    EXPECT_EQ(read.optUseCloud, expected.optUseCloud);
    EXPECT_EQ(read.optUseHeuristic, expected.optUseHeuristic);
    EXPECT_EQ(read.optUseDNSHeuristic, expected.optUseDNSHeuristic);
    EXPECT_EQ(read.optUseAntiPhishing, expected.optUseAntiPhishing);
    EXPECT_EQ(read.optUseIPReputation, expected.optUseIPReputation);
    EXPECT_EQ(read.optUseReputationFiltering, expected.optUseReputationFiltering);
    EXPECT_EQ(read.optUseGraphicalAnalysis, expected.optUseGraphicalAnalysis);
    EXPECT_EQ(read.optUseObsceneFiltration, expected.optUseObsceneFiltration);
    EXPECT_EQ(read.optEasternFiltration, expected.optEasternFiltration);
    EXPECT_EQ(read.optCyrillicFiltration, expected.optCyrillicFiltration);
    EXPECT_EQ(read.optProvideStatistics, expected.optProvideStatistics);
    EXPECT_EQ(read.proxyHost, expected.proxyHost);
    EXPECT_EQ(read.proxyPort, expected.proxyPort);
    EXPECT_EQ(read.proxyLogin, expected.proxyLogin);
    EXPECT_EQ(read.proxyPassword, expected.proxyPassword);
    EXPECT_EQ(read.autoUpdateInterval, expected.autoUpdateInterval);
    EXPECT_EQ(read.MaxScanningThreads, expected.MaxScanningThreads);
    EXPECT_EQ(read.onProblemMode, expected.onProblemMode);
    // An ASSERT leaves this function only, not the calling test. It stands before the loop so that
    // the ranges are compared only when both sides have the same number of them.
    ASSERT_EQ(read.nScoreRanges, expected.nScoreRanges);
    for (int i = 0; i < read.nScoreRanges; ++i) EXPECT_EQ(read.scoreRange[i], expected.scoreRange[i]) << i;
    EXPECT_EQ(read.submittedDirName, expected.submittedDirName);
    EXPECT_EQ(read.statDumpInterval, expected.statDumpInterval);
    EXPECT_EQ(read.statDumpFileName, expected.statDumpFileName);
}

// The example configuration that ships with the program holds each key at its initial value.
TEST_F(SettingsTest, TheExampleFileHoldsTheInitialValues)
{
    folder.WriteConfig(mdxzaf_harness::ExampleConfig(submitted));
    PluginSettings expected;
    // The one setting that differs from a fresh PluginSettings, because `submitted` gives the
    // folder by its full path.
    expected.submittedDirName = folder.File("Submitted");
    {
        PluginSettings read;
        std::unique_ptr<cfgfItem> tree;
        CapturedOutput output;
        ReadConfigFile(folder.path() + "/", read, tree);
        EXPECT_EQ(output.Text(), "");
        ExpectSettings(read, expected);
    }
    // A key that the file left out would keep a value in force before it (flags aside, which a
    // file only moves away from their initial values): the example names all but the proxy's,
    // whose absence is their initial value.
    PluginSettings before;
    before.pMainHeader = before.pAlertHeader = before.submittedDirName = before.statDumpFileName = "other";
    before.alertLevel = 50;
    before.autoUpdateInterval = 60;
    before.MaxScanningThreads = 3;
    before.onProblemMode = kOnProblemQuit;
    // One range with an unusual bound: the read has to restore both the count and the bounds.
    before.scoreRange[0] = 5;
    before.nScoreRanges = 1;
    before.statDumpInterval = 0;
    before.proxyHost = "proxy.example";
    before.proxyPort = 3128;
    expected.proxyHost = before.proxyHost;
    expected.proxyPort = before.proxyPort;
    std::unique_ptr<cfgfItem> tree;
    CapturedOutput output;
    ReadConfigFile(folder.path() + "/", before, tree);
    ExpectSettings(before, expected);
}

TEST(ParseNumberTest, ReadsAsAtoiWithoutOverflow)
{
    EXPECT_EQ(ParseNumber("  42abc"), 42);
    EXPECT_EQ(ParseNumber("-7"), -7);
    EXPECT_EQ(ParseNumber("+3"), 3);
    EXPECT_EQ(ParseNumber("abc"), 0);
    EXPECT_EQ(ParseNumber(""), 0);
    EXPECT_EQ(ParseNumber("99999999999999999999"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so -2147483648 would not be
    // an int constant.
    EXPECT_EQ(ParseNumber("-99999999999999999999"), -2147483647 - 1);
}

}  // namespace
