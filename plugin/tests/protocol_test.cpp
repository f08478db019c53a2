// MDXZAF as the mail server runs it: start-up, the helper protocol and shut-down, against the
// stand-in SDK.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plugin/source/plugin_main.h"
#include "plugin_fixture.h"

namespace {

using namespace mdxzaf_test;

// One configuration sets every switch away from silence, so that each leaves a line in the output
// and a call in the records. The values mix "no", "NO" and "No" to show that their case does not
// matter.
TEST_F(PluginTest, StartUpLinesEngineCallsAndOrderlyEndOfInput)
{
    Start start;
    start.config = mdxzaf_harness::ShippedConfig(
        "ProxyServerHost = \"proxy.example:3128\"; ProxyServerAuth = \"login:secret\";\n"
        "UseCloud = no; UseHeuristic = NO; UseDNSHeuristic = No; UseAntiPhishing = no; UseIPReputation = no;\n"
        "UseReputationFiltering = no; UseGraphicalAnalysis = no; UseObsceneFiltration = no;\n"
        "EasternLanguageFiltration = yes; CyrillicLanguageFiltration = Yes; ProvideStatistics = no;\n"
        "AutoUpdateInterval = 7;\n");
    auto run = Run(start);
    EXPECT_EQ(Finish(*run), 0);
    const std::vector<std::string> expected = {
        "* Tovarin Anti-Spam plugin version 1.1 Linux-Intel build 9-Jul-2019 started",
        "* Bases: " + work.File("bases"),
        "* Proxy: proxy.example:3128 login:****",
        "* UseCloud: disabled",
        "* UseHeuristic: disabled",
        "* UseDNSHeuristic: disabled",
        "* UseAntiPhishing: disabled",
        "* UseIPReputation: disabled",
        "* UseReputationFiltering: disabled",
        "* UseGraphicalAnalysis: disabled",
        "* UseObsceneFiltration: disabled",
        "* EasternLanguageFiltration: enabled",
        "* CyrillicLanguageFiltration: enabled",
        "* ProvideStatistics: disabled",
        "* Please wait for Tovarin Engine to initialize...",
        "* Database time: 2019/07/09 00:00:00",
        "* Quit request accepted.",
        "* Tovarin Anti-Spam Engine shutdown sequence initiated",
        "* Closing Engine",
        "* Tovarin Anti-Spam plugin finished.",
    };
    // Compares the whole output, so a new, missing or reordered line at start-up or shut-down
    // fails here. The proxy password is masked in these lines, while the SDK call checked below
    // gets it in full.
    EXPECT_EQ(run->Lines(), expected);

    auto create = run->RecordsNamed("ZAF_CreateEngine");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].args, (std::vector<std::string>{"1", work.File("Temp"), work.File("bases")}));
    auto proxy = run->RecordsNamed("ZAF_SetProxySettings");
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].args, (std::vector<std::string>{"1", "proxy.example", "3128", "login", "secret", "1"}));
    std::vector<std::string> disabled, enabled;
    for (const Record& r : run->RecordsNamed("ZAF_DisableOption")) disabled.push_back(r.args[1]);
    for (const Record& r : run->RecordsNamed("ZAF_EnableOption")) enabled.push_back(r.args[1]);
    // Nine settings are off and two are on, which matches nine and two option numbers. They are
    // compared in the order of the records, so changing the order of the calls fails the test too.
    EXPECT_EQ(disabled, (std::vector<std::string>{"6", "0", "2", "4", "5", "8", "9", "11", "13"}));
    EXPECT_EQ(enabled, (std::vector<std::string>{"12", "15"}));
    auto update = run->RecordsNamed("ZAF_Update");
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0].args, (std::vector<std::string>{"1", "(null)", "1"}));
    auto autoUpdate = run->RecordsNamed("ZAF_AutoUpdate");
    ASSERT_EQ(autoUpdate.size(), 1u);
    // The configured interval of 7 reaches the SDK multiplied by 60, as 420.
    EXPECT_EQ(autoUpdate[0].args, (std::vector<std::string>{"1", "420", "(null)", "1"}));
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_InitializeInprocMode"), 1u);
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_DestroyEngine"), 1u);

    struct stat status;
    ASSERT_EQ(::stat(work.File("Temp").c_str(), &status), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be
    // exactly full access for owner and group and none for others.
    EXPECT_EQ(status.st_mode & 07777, 0770u);
}

// Each row makes one SDK call return a chosen code. Status 1 marks a result that ends the program
// at once, status 0 one that it survives, with or without an error line. The same call can do
// both: ZAF_Update goes on after 3 and 0 but stops after 2 and 24.
TEST_F(PluginTest, FatalAndNonFatalSdkResultsAtStartUp)
{
    struct Case {
        const char* results;
        int status;
        const char* line;  // nullptr: no error line
    } cases[] = {
        {"ZAF_Update=3", 0, nullptr},
        {"ZAF_Update=0", 0, nullptr},
        {"ZAF_Update=2", 1, "* Database update failed, code = success (false)"},
        {"ZAF_Update=24", 1, "* Database update failed, code = unknown error"},
        {"ZAF_CreateEngine=4", 1, "* CreateEngine failed, code = operation has failed"},
        {"ZAF_InitializeInprocMode=10", 1, "* Initialize failed, code = bases are corrupted"},
        {"ZAF_GetDatabaseDate=6", 1, "* GetDatabaseDate failed, code = invalid argument is provided"},
        {"ZAF_SetEventCallback=4", 0, "* SetEventCallback failed, code = operation has failed"},
        {"ZAF_AutoUpdate=21", 0, "* AutoUpdate failed, code = service is disabled"},
        {"ZAF_DisableOption=2", 0, "* Disable UseCloud failed, code = success (false)"},
        {"ZAF_DestroyEngine=4", 0, "* Closing engine failed, code = operation has failed"},
    };
    for (const Case& c : cases) {
        Start start;
        start.config = mdxzaf_harness::ShippedConfig("UseCloud = no;\n");
        start.environment = {{"ZAF_STANDIN_RESULTS", c.results}};
        auto run = Run(start);
        EXPECT_EQ(Finish(*run), c.status) << c.results;
        auto lines = run->Lines();
        size_t found = 0;
        // The null test has to come first, since comparing a string with a null pointer is
        // undefined. For rows without a line the count therefore stays 0, and the exit status and
        // the last line carry the check.
        for (const std::string& line : lines) found += c.line && line == c.line;
        EXPECT_EQ(found, c.line ? 1u : 0u) << c.results;
        if (c.status == 1) {
            // After a fatal result nothing may follow the error line, not even the usual closing
            // line.
            EXPECT_EQ(lines.back(), c.line) << c.results;
        } else {
            EXPECT_EQ(lines.back(), "* Tovarin Anti-Spam plugin finished.") << c.results;
        }
    }
}

// The token ends at the first blank and is repeated in the reply, so an empty line gets a reply
// that begins with a blank. Commands are matched by their beginning and with case: "INTFX" is
// answered as INTF, but "file" is unknown. FILE counts as a command only with a blank behind it,
// so "t1 FILE" is unknown while "t2 FILE " lacks a name. An unknown command is still answered with
// OK, its trailing blanks included.
TEST_F(PluginTest, RequestLinesAndTheirReplies)
{
    struct Case {
        std::string line;
        std::string reply;
    } cases[] = {
        {"", " FAILURE Missing command."},
        {"alone", "alone FAILURE Missing command."},
        {"t1 FILE", "t1 OK Unknown command: FILE"},
        {"t2 FILE ", "t2 FAILURE Missing file name: FILE"},
        {"t3 FILE    ", "t3 FAILURE Missing file name: FILE"},
        {"t4   INTF 7", "t4 INTF 3 PROD=ZAFR"},
        {"t5 INTFX", "t5 INTF 3 PROD=ZAFR"},
        {"t6 file /x", "t6 OK Unknown command: file /x"},
        {"t7 HELLO there  ", "t7 OK Unknown command: HELLO there  "},
        {"t8 FILE /no/such/file", "t8 FAILURE Unable to access file: /no/such/file, errno=2"},
    };
    auto run = Run();
    for (const Case& c : cases) {
        run->Send(c.line);
        // Replies to these requests come at once and in order: the last line is the reply.
        ASSERT_TRUE(run->WaitForLine([&](const std::string& line) { return line == c.reply; })) << c.line;
    }
    EXPECT_EQ(Finish(*run), 0);
    // The one well-formed FILE request names a file that does not exist, so no request gets as far
    // as preparing a message.
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_PrepareMessage"), 0u);
}

TEST_F(PluginTest, QuitEndsWithItsOkReplyAfterTheShutDown)
{
    auto run = Run();
    run->Send("q QUITNOW");
    run->Send("late INTF");  // never read
    // The input is not closed first, so the end has to come from the request itself.
    EXPECT_EQ(run->Wait(), 0);
    auto lines = run->Lines();
    ASSERT_GE(lines.size(), 4u);
    // Counted from the end: acceptance, two shut-down lines, the reply, the closing line. A new
    // line in the shut-down sequence shifts these positions.
    EXPECT_EQ(lines[lines.size() - 5], "* quit accepted");
    EXPECT_EQ(lines[lines.size() - 2], "q OK");
    EXPECT_EQ(lines.back(), "* Tovarin Anti-Spam plugin finished.");
    EXPECT_TRUE(LinesStartingWith(lines, "late").empty());
    // That line belongs to the end of input; a QUIT request has its own, "* quit accepted".
    EXPECT_TRUE(LinesStartingWith(lines, "* Quit request accepted.").empty());
}

TEST_F(PluginTest, TheUpdateMarkerGoesBeforeTheNextRequestAndOneThatStaysIsReportedAtEach)
{
    auto run = Run();
    run->Send("a INTF");
    // Once this reply is out, request a is done with, so the marker written next can only be met
    // by a later request.
    ASSERT_TRUE(run->WaitForReply("a"));
    mdxzaf_harness::WriteFile(work.File("update.sig"), "");
    run->Send("b INTF");
    ASSERT_TRUE(run->WaitForReply("b"));
    EXPECT_FALSE(std::filesystem::exists(work.File("update.sig")));

    // This makes update.sig itself a directory with something in it, so the marker is still there
    // when the second request comes.
    std::filesystem::create_directories(work.File("update.sig/inside"));  // unlink refuses it
    run->Send("c INTF");
    run->Send("d INTF");
    ASSERT_TRUE(run->WaitForReply("d"));
    EXPECT_EQ(Finish(*run), 0);
    const auto lines = run->Lines();
    const std::string refused = "* Unable to delete " + work.File("update.sig");
    // One report each for c and d: a refused deletion neither stops the request nor silences the
    // next report.
    EXPECT_EQ(LinesStartingWith(lines, refused).size(), 2u);
    EXPECT_LT(IndexOf(lines, refused), IndexOf(lines, "c INTF 3 PROD=ZAFR"));
    EXPECT_LT(IndexOf(lines, "b INTF 3 PROD=ZAFR"), IndexOf(lines, refused));
}

// The unfinished request gets no reply and is not carried out. End of input then shuts the program
// down like a quit, but with no token to answer there is no OK line.
TEST_F(PluginTest, EndOfInputLosesALastLineWithoutLineFeed)
{
    auto run = Run();
    run->SendRaw("a INTF");
    EXPECT_EQ(Finish(*run), 0);
    auto lines = run->Lines();
    EXPECT_TRUE(LinesStartingWith(lines, "a ").empty());
    EXPECT_EQ(LinesStartingWith(lines, "* Quit request accepted.").size(), 1u);
    EXPECT_TRUE(LinesStartingWith(lines, "q OK").empty());
}

// The line sent has 2000 characters. Of the 1043 kept, "t " takes two, which leaves 1041 letters
// in the reply. The request after it shows that reading resumes at the next line and not inside
// the cut one.
TEST_F(PluginTest, ALongLineIsHandledAsItsFirst1043Characters)
{
    auto run = Run();
    run->Send("t " + std::string(1998, 'A'));
    run->Send("n INTF");
    ASSERT_TRUE(run->WaitForReply("n"));
    EXPECT_EQ(Finish(*run), 0);
    auto replies = LinesStartingWith(run->Lines(), "t ");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], "t OK Unknown command: " + std::string(1041, 'A'));
}

// "/MDXZAF" is treated like a bare name: its only slash is the first character, and the paths
// still begin with "./" and not with the root.
TEST_F(PluginTest, StartedWithoutADirectoryItWorksInTheCurrentOne)
{
    for (const char* name : {"MDXZAF", "/MDXZAF"}) {
        work.WriteConfig(mdxzaf_harness::ShippedConfig());
        // Start has no field for argv0, so the run is built here by hand, without the time zone
        // and the shortened second that Run adds.
        mdxzaf_harness::PluginOptions options = Options();
        options.argv0 = name;
        PluginRun run(options);
        EXPECT_EQ(Finish(run), 0) << name;
        auto bases = LinesStartingWith(run.Lines(), "* Bases: ");
        ASSERT_EQ(bases.size(), 1u) << name;
        EXPECT_EQ(bases[0], "* Bases: ./bases") << name;
        auto create = run.RecordsNamed("ZAF_CreateEngine");
        ASSERT_EQ(create.size(), 1u);
        EXPECT_EQ(create[0].args[1], "./Temp") << name;
    }
}

// Checks both sides of two limits: 19 and 20 characters for a token, 1023 and 1024 for a path.
// Past a limit the request is refused instead of being carried out with a cut token or path, which
// could name something else.
TEST_F(PluginTest, TooLongTokensAndPathsAreRefusedWhole)
{
    const std::string existing = Queue("m", Message(10));
    const std::string token19(19, 'k');
    const std::string token20(20, 'k');
    // Long names through folders of 200 characters, so that no component is too long.
    std::string path1023 = "/";
    while (path1023.size() + 201 <= 1023) path1023 += std::string(200, 'd') + "/";
    // From "/" the loop adds five folders of 201 characters and stops at 1006, so 17 letters fill
    // the path up to 1023. With "p2 FILE " in front, even the longer path makes a line of 1032
    // characters, which the reader does not cut.
    path1023 += std::string(1023 - path1023.size(), 'f');
    const std::string path1024 = path1023 + "f";
    ASSERT_EQ(path1023.size(), 1023u);

    auto run = Run();
    run->Send(token20 + " FILE " + existing);
    run->Send(token19 + " FILE " + existing);
    run->Send("p1 FILE " + path1023);
    run->Send("p2 FILE " + path1024);
    ASSERT_TRUE(run->WaitForReply(token19));
    ASSERT_TRUE(run->WaitForReply("p2"));
    EXPECT_EQ(Finish(*run), 0);
    auto lines = run->Lines();
    // The blank in the prefix keeps the tokens apart: the longer one also begins with the 19
    // letters, but has a letter where the shorter one has its blank.
    EXPECT_EQ(LinesStartingWith(lines, token20 + " ")[0], token20 + " FAILURE Sequence token longer than 19 characters");
    EXPECT_EQ(LinesStartingWith(lines, token19 + " ")[0],
              token19 + " ADDHEADER \"X-Junk-Score:  10 [X]\\eX-ZAF-Score:  10 [X]\"");
    // This path passes the length check, so the failure comes from the file system: errno 2 says
    // that there is no such file.
    EXPECT_EQ(LinesStartingWith(lines, "p1 ")[0], "p1 FAILURE Unable to access file: " + path1023 + ", errno=2");
    EXPECT_EQ(LinesStartingWith(lines, "p2 ")[0], "p2 FAILURE File name longer than 1023 characters");
    // Only the request with the 19-character token reaches the SDK.
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_PrepareMessage"), 1u);
}

TEST_F(PluginTest, ConfigurationProblemsAreReportedAndStartUpGoesOn)
{
    Start start;
    // One bad line serves two purposes: it is a syntax error, and it leaves out all the items the
    // program looks for. Each problem takes a heading and a message, so the expected lines come in
    // pairs.
    start.config = "A = ;\n";
    auto run = Run(start);
    EXPECT_EQ(Finish(*run), 0);
    const std::string path = work.File("MDXZAF.cfg");
    auto lines = run->Lines();
    const std::vector<std::string> expected = {
        "* Error in " + path + " ", "* Line 1: unexpected character ';'",
        "* Error in " + path + " ", "* Missing Header item",
        "* Error in " + path + " ", "* Missing AlertLevel item",
        "* Error in " + path + " ", "* Missing AlertHeader item",
        "* Error in " + path + " ", "* Missing BarScoreRanges item",
        "* Error in " + path + " ", "* Missing SubmittedDirectory",
        "* Error in " + path + " ", "* Missing DailyReport={...};",
        "* Error in " + path + " ", "* Missing EventsReports={...};",
    };
    // Guards the iterators below: the range skips the program's first line and needs
    // expected.size() lines after it.
    ASSERT_GT(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + expected.size()), expected);
    EXPECT_EQ(lines.back(), "* Tovarin Anti-Spam plugin finished.");
}

TEST_F(PluginTest, AnInaccessibleSubmittedDirectoryEndsTheStart)
{
    Start start;
    start.config = mdxzaf_harness::ShippedConfig("SubmittedDirectory = Elsewhere;\n");
    auto run = Run(start);
    // The input stays open, so the program must give up by itself.
    EXPECT_EQ(run->Wait(), 1);
    EXPECT_EQ(run->Lines().back(), "* FAILURE unable to access directory Elsewhere");
    // The directory is checked before the engine is created, so a failed start leaves no engine to
    // close.
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_CreateEngine"), 0u);
}

TEST_F(PluginTest, DebugModeAndTheEventCallback)
{
    for (bool debug : {false, true}) {
        Start start;
        start.environment = {{"ZAF_STANDIN_AUTOUPDATE_EVENTS", "1,2,3,9"}, {"ZAF_STANDIN_EVENT_MESSAGE", "no route"}};
        if (debug) start.arguments = {"-DEBUG"};
        auto run = Run(start);
        // Wait for all four events before closing the input, or the shut-down could overtake them
        // and their lines would be missing.
        ASSERT_TRUE(run->WaitForRecords([](const std::vector<Record>& records) {
            return CountNamed(records, "event") == 4;
        }));
        EXPECT_EQ(Finish(*run), 0);
        auto lines = run->Lines();
        EXPECT_EQ(lines.front() == "* debugging is on", debug);
        EXPECT_EQ(LinesStartingWith(lines, "* Databases successfully updated.").size(), 1u);
        EXPECT_EQ(LinesStartingWith(lines, "* Failed to update databases. Error message: no route").size(), 1u);
        // The one event line that depends on debug mode; the two above appear in both modes.
        EXPECT_EQ(LinesStartingWith(lines, "* Databases are up to date.").size(), debug ? 1u : 0u);
    }
}


// The request reader over a pipe, in process: lines that cross the reader's blocks, lines
// longer than the buffer, and the end of the input.
std::vector<std::string> LinesReadFrom(const std::string& input, size_t bufferSize)
{
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // Writing needs its own thread: a pipe holds a limited amount, so a long input would block the
    // writer while nothing is being read yet.
    std::thread writer([&] {
        for (size_t done = 0; done < input.size();) {
            ssize_t n = ::write(ends[1], input.data() + done, std::min<size_t>(input.size() - done, 7000));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(ends[1]);
    });
    std::FILE* stream = ::fdopen(ends[0], "r");
    std::vector<std::string> lines;
    // The size includes the terminator, so a buffer of 1044 yields lines of at most 1043
    // characters.
    std::vector<char> buffer(bufferSize);
    while (mdxzaf::xfgets(buffer.data(), buffer.size(), stream)) lines.emplace_back(buffer.data());
    // Join before closing the read end, as a write to a pipe without a reader raises SIGPIPE. The
    // thread also uses this function's locals by reference and must be done before they go.
    writer.join();
    std::fclose(stream);
    return lines;
}

TEST(RequestReaderTest, LinesAcrossBlocksAreWholeLongOnesCutAndAnUnendedLastOneLost)
{
    std::string input;
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        // The lengths vary with i % 97, so line ends fall at changing places in the reader's
        // blocks.
        std::string line = std::to_string(i) + " FILE /var/spool/queue/" + std::string(i % 97, 'q');
        input += line + "\n";
        expected.push_back(line);
    }
    input += std::string(200000, 'L') + "\n";
    // The other 198957 characters are dropped up to the line feed and do not come back as further
    // lines.
    expected.push_back(std::string(1043, 'L'));
    input += "\n";
    // An empty line is a line and must not be taken for the end of the input.
    expected.push_back("");
    input += "last INTF";  // no line feed: lost
    EXPECT_EQ(LinesReadFrom(input, 1044), expected);
}

}  // namespace
