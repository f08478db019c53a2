// Queued message files through MDXZAF: the envelope reaching the SDK, the replies and the
// queue's order, parallelism and wake-ups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "plugin_fixture.h"

namespace {

using namespace mdxzaf_test;
using mdxzaf_harness::ScanGate;

// The arguments of the named records, one list per record.
std::vector<std::vector<std::string>> ArgsOf(const PluginRun& run, const std::string& name)
{
    // Lists keep the order of the records. The tests below read the value of interest by position,
    // for example args[0] as the size and args[1] as the first line of a prepared message.
    std::vector<std::vector<std::string>> args;
    for (const Record& record : run.RecordsNamed(name)) args.push_back(record.args);
    return args;
}

TEST_F(PluginTest, EnvelopeLinesReachTheMessage)
{
    struct Case {
        std::vector<std::string> envelope;
        std::vector<std::string> from, recipients;
        std::string ip4, ip6;
    } cases[] = {
        {{"P I=10.0.0.1 <alice@example.org>", "R <bob@example.net>", "R <carol@example.net>",
          "S mx.example.org [192.168.0.1]", "X other line"},
         {"alice@example.org"}, {"bob@example.net", "carol@example.net"}, "c0a80001", ""},
        {{"P <>", "R <r@x>", "S [0.0.0.0]"}, {}, {"r@x"}, "", ""},
        {{"P <a>", "R <b>", "S [::1]"}, {}, {}, "", "00000000000000000000000000000001"},
        {{"S [300.1.1.1]", "S [not-an-address]"}, {}, {}, "", ""},
        {{"P no brackets", "R <unclosed", "S [2001:db8::5]"}, {}, {}, "", "20010db8000000000000000000000005"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = work.File("m" + std::to_string(n++));
        mdxzaf_harness::WriteQueuedFile(path, c.envelope, Message(5));
        auto run = Run();
        run->Send("t FILE " + path);
        ASSERT_TRUE(run->WaitForReply("t"));
        // The run is ended before its records are read, so calls made after the reply are included
        // too.
        EXPECT_EQ(Finish(*run), 0);
        std::vector<std::string> from, recipients, ip4, ip6;
        for (auto& args : ArgsOf(*run, "ZAF_MessageSetMailFrom")) from.push_back(args[1]);
        for (auto& args : ArgsOf(*run, "ZAF_MessageAddRecipient")) recipients.push_back(args[1]);
        for (auto& args : ArgsOf(*run, "ZAF_MessageSetIp4Address")) ip4.push_back(args[1]);
        for (auto& args : ArgsOf(*run, "ZAF_MessageSetIp6Address")) ip6.push_back(args[1]);
        EXPECT_EQ(from, c.from) << c.envelope[0];
        EXPECT_EQ(recipients, c.recipients) << c.envelope[0];
        // An empty expectation means that the call is not made at all, which differs from a call
        // with an empty address.
        EXPECT_EQ(ip4, c.ip4.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ip4}) << c.envelope[0];
        EXPECT_EQ(ip6, c.ip6.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ip6}) << c.envelope[0];
        // The message handed over starts after the envelope.
        auto prepared = ArgsOf(*run, "ZAF_PrepareMessage");
        ASSERT_EQ(prepared.size(), 1u);
        EXPECT_EQ(prepared[0][1], "From: sender@example.org");
    }
}

TEST_F(PluginTest, WhatIsHandedToTheSdkWithoutAnEnvelope)
{
    const std::string header_first = work.File("h");
    // The first line is no envelope line, so the "P" line after it counts as message text and the
    // whole file is handed over: 11 + 8 + 1 + 5 = 25 bytes.
    mdxzaf_harness::WriteFile(header_first, "Subject: x\nP <a@b>\n\nbody\n");
    const std::string no_empty_line = work.File("n");
    // Both lines look like an envelope, but no empty line closes it, so the file is passed on
    // whole as 8 + 8 = 16 bytes.
    mdxzaf_harness::WriteFile(no_empty_line, "P <a@b>\nR <c@d>\n");
    auto run = Run();
    run->Send("h FILE " + header_first);
    // Waiting here before the second request fixes the order of the records, since several threads
    // may scan at once.
    ASSERT_TRUE(run->WaitForReply("h"));
    run->Send("n FILE " + no_empty_line);
    ASSERT_TRUE(run->WaitForReply("n"));
    EXPECT_EQ(Finish(*run), 0);
    auto prepared = ArgsOf(*run, "ZAF_PrepareMessage");
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared[0][0], "25");
    EXPECT_EQ(prepared[0][1], "Subject: x");
    EXPECT_EQ(prepared[1][0], "16");
    EXPECT_EQ(prepared[1][1], "P <a@b>");
    EXPECT_TRUE(ArgsOf(*run, "ZAF_MessageSetMailFrom").empty());
}

TEST_F(PluginTest, RepliesByRatingWithTheShippedSettings)
{
    // Scores are held between 0 and 100, so 120 answers like 100 and -1 like 0, and are padded to
    // three places. The reply is one line, with "\e" between the headers; at 100 the alert and
    // colour headers are added.
    struct Case {
        int rating;
        std::string header;
    } cases[] = {
        {50, "X-Junk-Score:  50 [XX]\\eX-ZAF-Score:  50 [XX]"},
        {0, "X-Junk-Score:   0 []\\eX-ZAF-Score:   0 []"},
        {100, "X-Junk-Score: 100 [XXXXXX]\\eX-ZAF-Score: 100 [XXXXXX]\\eX-Alert: possible spam!\\eX-Color: red"},
        {120, "X-Junk-Score: 100 [XXXXXX]\\eX-ZAF-Score: 100 [XXXXXX]\\eX-Alert: possible spam!\\eX-Color: red"},
        {-1, "X-Junk-Score:   0 []\\eX-ZAF-Score:   0 []"},
    };
    auto run = Run();
    for (const Case& c : cases) {
        const std::string token = "r" + std::to_string(c.rating);
        run->Send(token + " FILE " + Queue(token, Message(c.rating)));
        auto reply = run->WaitForReply(token);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, token + " ADDHEADER \"" + c.header + "\"");
    }
    EXPECT_EQ(Finish(*run), 0);
    // Every scan's result and message are given back.
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_DestroyCheckResult"), 5u);
    EXPECT_EQ(CountNamed(run->Records(), "ZAF_DestroyMessage"), 5u);
}

TEST_F(PluginTest, AConfiguredTemplateAndAFailedPreparation)
{
    Start start;
    start.config = mdxzaf_harness::ShippedConfig("Header = \"X-S: ^1^2\"; BarScoreRanges = (10, 5);\n");
    start.environment = {{"ZAF_STANDIN_RESULTS", "ZAF_PrepareMessage=8"}};
    auto run = Run(start);
    run->Send("t FILE " + Queue("m", Message(70)));
    ASSERT_TRUE(run->WaitForReply("t"));
    EXPECT_EQ(Finish(*run), 0);
    auto lines = run->Lines();
    // No message could be made: the failures are logged and the reply carries score 0.
    EXPECT_EQ(LinesStartingWith(lines, "t ")[0], "t ADDHEADER \"X-S:   0\"");
    EXPECT_EQ(LinesStartingWith(lines, "* PrepareMessage failed, code = not enough memory").size(), 1u);
    // The plugin goes on after the failed preparation: the sender is still set and the message
    // still destroyed, and each of these calls fails and is logged once.
    EXPECT_EQ(LinesStartingWith(lines, "* MessageSetMailFrom failed, code = invalid argument is provided").size(), 1u);
    EXPECT_EQ(LinesStartingWith(lines, "* DestroyMessage failed, code = invalid argument is provided").size(), 1u);
    EXPECT_EQ(LinesStartingWith(lines, "* Error in ")[0], "* Error in " + work.File("MDXZAF.cfg") + " line 8 ");
}

TEST_F(PluginTest, AFileOf40MiBIsScannedAsItsFirst32MiB)
{
    const std::string path = work.File("big");
    std::string message = Message(1);
    // The text is padded to exactly 40 MiB, so the file with its envelope is a little longer than
    // that.
    message.resize(40u * 1024 * 1024, 'x');
    mdxzaf_harness::WriteQueuedFile(path, {"P <a@b.example>"}, message);
    auto run = Run();
    run->Send("b FILE " + path);
    ASSERT_TRUE(run->WaitForReply("b"));
    EXPECT_EQ(Finish(*run), 0);
    auto prepared = ArgsOf(*run, "ZAF_PrepareMessage");
    ASSERT_EQ(prepared.size(), 1u);
    const size_t envelope = std::string("P <a@b.example>\n\n").size();
    // The limit applies to the file as read, envelope included. The envelope with its empty line
    // takes 17 bytes, so 33554432 - 17 = 33554415 bytes reach the SDK.
    EXPECT_EQ(prepared[0][0], std::to_string(32u * 1024 * 1024 - envelope));
}

TEST_F(PluginTest, TenThreadsScanInParallelAndTheEleventhWaits)
{
    ScanGate gate(work.File("gate"));
    auto run = Run();
    for (int i = 0; i < 11; ++i) {
        const std::string token = "g" + std::to_string(i);
        // The gate's path travels inside the message, which is how a scan learns that it has to
        // wait. The token goes in as well and comes back as args[1] of the scan's record.
        run->Send(token + " FILE " + Queue(token, Message(10, token, gate.path())));
    }
    // Ten scans run at once (all held by the gate); the eleventh has not started.
    ASSERT_TRUE(WaitForScansStarted(*run, 10));
    for (const Record& record : run->RecordsNamed("ZAF_ScanMessage.begin")) EXPECT_NE(record.args[1], "g10");
    gate.Open();
    // The replies can only come once the gate is open; waiting for them earlier would block the
    // test, as all ten threads are held.
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(run->WaitForReply("g" + std::to_string(i)));
    EXPECT_EQ(Finish(*run), 0);
}

TEST_F(PluginTest, OneThreadTakesItemsInArrivalOrder)
{
    ScanGate gate(work.File("gate"));
    Start start;
    start.config = mdxzaf_harness::ShippedConfig("MaxScanningThreads = 1;\n");
    auto run = Run(start);
    run->Send("first FILE " + Queue("first", Message(10, "first", gate.path())));
    // The only thread has to be inside the first scan before more is sent, so that the later
    // requests pile up in the queue and their order is really tested.
    ASSERT_TRUE(WaitForScansStarted(*run, 1));
    std::vector<std::string> expected{"first"};
    for (int i = 0; i < 8; ++i) {
        const std::string token = "o" + std::to_string(i);
        run->Send(token + " FILE " + Queue(token, Message(10, token)));
        expected.push_back(token);
    }
    // Queued meanwhile and deleted before its turn: answered by the scanning thread.
    const std::string vanishing = Queue("vanishing", Message(10));
    // The file still exists when the request is queued and is deleted only after the "sync" reply.
    // The error therefore arises when the thread takes the item; errno 2 is "no such file". As it
    // never reaches the SDK, it is absent from the expected order.
    run->Send("v FILE " + vanishing);
    run->Send("sync INTF");  // answered once the request before it has been queued
    ASSERT_TRUE(run->WaitForReply("sync"));
    ::unlink(vanishing.c_str());
    gate.Open();
    ASSERT_TRUE(run->WaitForReply("v"));
    EXPECT_EQ(Finish(*run), 0);
    std::vector<std::string> order;
    for (const Record& record : run->RecordsNamed("ZAF_ScanMessage.begin")) order.push_back(record.args[1]);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(LinesStartingWith(run->Lines(), "v ")[0], "v FAILURE Unable to access file: " + vanishing + ", errno=2");
}

TEST_F(PluginTest, RequestsOneAfterAnotherAreNeverLeftWaiting)
{
    // Each request reaches the plugin while its one thread is on its way back to its wait: a
    // lost wake-up would leave a request without its reply.
    Start start;
    start.config = mdxzaf_harness::ShippedConfig("MaxScanningThreads = 1;\n");
    auto run = Run(start);
    // One file serves all 300 requests, so each scan has to leave it in place.
    const std::string path = Queue("m", Message(20));
    for (int i = 0; i < 300; ++i) {
        const std::string token = "w" + std::to_string(i);
        run->Send(token + " FILE " + path);
        ASSERT_TRUE(run->WaitForReply(token)) << token;
    }
    EXPECT_EQ(Finish(*run), 0);
}

TEST_F(PluginTest, ShutDownWaitsForTheBusyThreadAndLeavesUntakenItemsUnanswered)
{
    ScanGate gate(work.File("gate"));
    Start start;
    start.config = mdxzaf_harness::ShippedConfig("MaxScanningThreads = 1;\n");
    // Seconds as they ship, so that the gate opens well within the sixty passes.
    start.environment = {{"MDXZAF_TEST_SECOND_MS", "1000"}};
    auto run = Run(start);
    run->Send("busy FILE " + Queue("busy", Message(10, "busy", gate.path())));
    ASSERT_TRUE(WaitForScansStarted(*run, 1));
    // Stays in the queue, because the only thread is held by "busy".
    run->Send("later FILE " + Queue("later", Message(10)));
    run->CloseInput();
    // The gate opens only after shutdown has been seen waiting. Opened earlier, it could let the
    // thread finish "busy" and take "later" before shutdown began, and "later" would be answered.
    ASSERT_TRUE(run->WaitForLine([](const std::string& line) { return line == "* Waiting for 1 thread(s) to finish"; }));
    gate.Open();
    EXPECT_EQ(run->Wait(), 0);
    auto lines = run->Lines();
    EXPECT_EQ(LinesStartingWith(lines, "busy ADDHEADER").size(), 1u);
    EXPECT_TRUE(LinesStartingWith(lines, "later").empty());
    EXPECT_EQ(lines.back(), "* Tovarin Anti-Spam plugin finished.");
}

TEST_F(PluginTest, WaitForThreadsGivesUpAfterSixtyPasses)
{
    ScanGate gate(work.File("gate"));  // never opened: the scan does not end
    auto run = Run();
    run->Send("stuck FILE " + Queue("stuck", Message(10, "stuck", gate.path())));
    ASSERT_TRUE(WaitForScansStarted(*run, 1));
    // The program ends by itself with exit code 0 although one scan is still held.
    EXPECT_EQ(Finish(*run), 0);
    auto lines = run->Lines();
    // One line is written per pass, so the count of 60 is the number of passes made before giving
    // up.
    EXPECT_EQ(LinesStartingWith(lines, "* Waiting for 1 thread(s) to finish").size(), 60u);
    EXPECT_TRUE(LinesStartingWith(lines, "stuck").empty());
    EXPECT_EQ(lines.back(), "* Tovarin Anti-Spam plugin finished.");
}

}  // namespace
