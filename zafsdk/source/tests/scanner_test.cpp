// The scanner over scripted checks: which checks run for which verdicts, the deadline, the
// engines it takes after a reload, the saved message copies, and its tear-down.
#include "zafsdk/source/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine_fixture.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/source/ip_address.h"
#include "zafsdk/test_support/scan_check_doubles.h"

namespace {

using namespace zafsdk_test;
using zafsdk::CheckResult;
using zafsdk::MessageEnvelope;
using zafsdk::Scanner;

const std::string kUrl1 = "http://first.example/";
const std::string kUrl2 = "http://second.example/";

class ScannerTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        settings.options[ANTI_PHISHING] = 1;
        envelope.message = "Subject: hi\r\n\r\nbody http://first.example/\r\n";
        envelope.md5 = "0123456789abcdef0123456789abcdef";
    }
    std::unique_ptr<Scanner> MakeScanner(bool with_antispam = true)
    {
        zafsdk::AntiPhishingEngines engines;
        engines.deterministic = &deterministic;
        engines.heuristic = &heuristic;
        return std::make_unique<Scanner>(engine().locator(), std::move(engines),
                                         with_antispam ? &antispam : nullptr, &cloud, &cloud_state,
                                         settings);
    }
    // A scan of a message in which the anti-spam check finds `urls`, found spam, after a short
    // pause in which the URL task of the scan before is handed back (most of the time).
    void ScanSpamAfterAPause(Scanner& scanner, const std::vector<std::string>& urls)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        antispam.urls = urls;
        CheckResult result(CheckResult::Kind::kSync);
        scanner.Scan(envelope, result);
        EXPECT_EQ(result.status, SPAM);
    }

    zafsdk::EngineSettings settings;
    FakeAntispamCheck antispam;
    FakeDeterministicAP deterministic;
    FakeHeuristicAP heuristic;
    FakeUrlReputation cloud;
    FakeCloudState cloud_state;
    MessageEnvelope envelope;
};

TEST_F(ScannerTest, VerdictsOfTheChecksInTurn)
{
    struct Case {
        const char* name;
        _zaf_status_t engine_status;
        std::vector<std::string> urls;
        bool anti_phishing;
        std::string phishing_url;
        bool heuristic_phishing;
        bool cloud_on;
        zafsdk::UrlReputationAnswer answer;
        bool cloud_fails;
        // Expected.
        _zaf_status_t status;
        const char* method;
        int rating;
        const char* reason;  // the last header line when a Reason line is added
        std::vector<std::string> deterministic_checked;
        int heuristic_calls;
        std::size_t cloud_requests;
    };
    const zafsdk::UrlReputationAnswer both{true, true, true};
    const zafsdk::UrlReputationAnswer bad{true, false, false};
    const zafsdk::UrlReputationAnswer phishing{true, true, false};
    const zafsdk::UrlReputationAnswer malware{true, false, true};
    const Case cases[] = {
        {"SpamFromTheEngine", SPAM, {kUrl1}, true, kUrl1, true, true, both, false,
         SPAM, "engine", 0, nullptr, {}, 0, 0},
        {"DeterministicHitOnTheFirstUrl", NOT_SPAM, {kUrl1, kUrl2}, true, kUrl1, true, true, both,
         false, SPAM, "anti-phishing", 100, nullptr, {kUrl1}, 0, 0},
        {"HeuristicHit", NOT_SPAM, {kUrl1, kUrl2}, true, "", true, true, both, false,
         SPAM, "anti-phishing", 100, nullptr, {kUrl1, kUrl2}, 1, 0},
        {"BothFlags", NOT_SPAM, {kUrl1}, true, "", false, true, both, false,
         SPAM, "url-reputation", 100, "Reason: phishing, malware", {kUrl1}, 1, 1},
        {"BadWithoutFlags", NOT_SPAM, {kUrl1}, true, "", false, true, bad, false,
         SPAM, "url-reputation", 100, nullptr, {kUrl1}, 1, 1},
        {"PhishingOnly", NOT_SPAM, {kUrl1}, true, "", false, true, phishing, false,
         SPAM, "url-reputation", 100, "Reason: phishing", {kUrl1}, 1, 1},
        {"AntiPhishingOffPhishingOnly", NOT_SPAM, {kUrl1}, false, kUrl1, true, true, phishing,
         false, NOT_SPAM, "engine", 0, nullptr, {}, 0, 1},
        {"AntiPhishingOffMalware", NOT_SPAM, {kUrl1}, false, kUrl1, true, true, malware, false,
         SPAM, "url-reputation", 100, "Reason: malware", {}, 0, 1},
        {"NoUrls", NOT_SPAM, {}, true, "", false, true, both, false,
         NOT_SPAM, "engine", 0, nullptr, {}, 1, 0},
        {"CloudOff", NOT_SPAM, {kUrl1}, true, "", false, false, both, false,
         NOT_SPAM, "engine", 0, nullptr, {kUrl1}, 1, 0},
        {"CloudFails", NOT_SPAM, {kUrl1}, true, "", false, true, both, true,
         NOT_SPAM, "engine", 0, nullptr, {kUrl1}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.options[ANTI_PHISHING] = c.anti_phishing;
        antispam.status = c.engine_status;
        antispam.urls = c.urls;
        deterministic.checked.clear();
        deterministic.phishing_url = c.phishing_url;
        heuristic.calls = 0;
        heuristic.phishing = c.heuristic_phishing;
        cloud_state.enabled = c.cloud_on;
        cloud.answer = c.answer;
        cloud.fails = c.cloud_fails;
        cloud.requests.clear();
        ClearTrace();
        {
            auto scanner = MakeScanner();
            CheckResult result(CheckResult::Kind::kSync);
            scanner->Scan(envelope, result);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.detection_technology, c.method);
            EXPECT_EQ(result.rating, c.rating);
            EXPECT_EQ(result.error, 0);
            EXPECT_EQ(result.message_digest, envelope.md5);
            EXPECT_EQ(result.urls(), c.urls);
            std::vector<std::string> headers = {"Status: clean", "Method: engine", "Rate: 0"};
            if (c.status == SPAM && c.engine_status != SPAM)
                headers = {"Status: spam", std::string("Method: ") + c.method, "Rate: 100"};
            if (c.reason)
                headers.push_back(c.reason);
            EXPECT_EQ(result.service_headers(), headers);
        }
        EXPECT_EQ(deterministic.checked, c.deterministic_checked);
        EXPECT_EQ(heuristic.calls, c.heuristic_calls);
        EXPECT_EQ(cloud.requests.size(), c.cloud_requests);
        if (c.cloud_requests) {
            EXPECT_EQ(cloud.requests[0], c.urls);
        }
        EXPECT_EQ(TraceMentions("Error running url-reputation (hvn/cloud) check: "), c.cloud_fails);
    }
    // Every scan's reference to the engines went with its scanner.
    EXPECT_EQ(deterministic.refs, 0u);
    EXPECT_EQ(heuristic.refs, 0u);
}

TEST_F(ScannerTest, HoldMarkStopsAfterTheAntispamCheckOnlyWhenHoldingIsPossible)
{
    antispam.urls = {kUrl1};
    antispam.hold = 1;
    auto scanner = MakeScanner();
    CheckResult held(CheckResult::Kind::kAsync);
    std::uint8_t mark = 0;
    scanner->DoScan(envelope, held, mark, true);
    EXPECT_EQ(mark, 1);
    EXPECT_EQ(held.status, NOT_SPAM);
    EXPECT_TRUE(deterministic.checked.empty());
    EXPECT_EQ(cloud.request_count(), 0u);

    CheckResult checked(CheckResult::Kind::kSync);
    scanner->Scan(envelope, checked);
    EXPECT_EQ(deterministic.checked, std::vector<std::string>{kUrl1});
    EXPECT_EQ(cloud.request_count(), 1u);
}

TEST_F(ScannerTest, FailuresLeaveTheScanWithTheirCodes)
{
    antispam.urls = {kUrl1};
    {
        auto scanner = MakeScanner(false);
        CheckResult result(CheckResult::Kind::kSync);
        try {
            scanner->Scan(envelope, result);
            FAIL() << "a scan without the anti-spam engine must fail";
        } catch (const orx::ResultCodeException& failure) {
            EXPECT_EQ(failure.GetResult(), orx::eInvalidState);
            EXPECT_NE(qd_sdk::ToUtf8String(failure.GetDescription())
                          .find("ZAF SDK: Scan: antispam engine is disabled"),
                      std::string::npos);
        }
    }
    struct Case {
        const char* name;
        orx::result_t engine_failure;
        orx::result_t deterministic_failure;
        orx::result_t heuristic_failure;
    };
    const Case cases[] = {
        {"Engine", static_cast<orx::result_t>(0x80000221u), 0, 0},
        {"Deterministic", 0, orx::eUnexpected, 0},
        {"Heuristic", 0, 0, orx::eNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        antispam.failure = c.engine_failure;
        deterministic.failure = c.deterministic_failure;
        heuristic.failure = c.heuristic_failure;
        auto scanner = MakeScanner();
        CheckResult result(CheckResult::Kind::kSync);
        try {
            scanner->Scan(envelope, result);
            FAIL() << "the failure must leave the scan";
        } catch (const orx::ResultCodeException& failure) {
            EXPECT_EQ(failure.GetResult(),
                      c.engine_failure | c.deterministic_failure | c.heuristic_failure);
        }
        // What the engine wrote before the failure stays in the result.
        EXPECT_EQ(result.message_digest, envelope.md5);
        EXPECT_EQ(cloud.request_count(), 0u);
    }
}

TEST_F(ScannerTest, ALateUrlAnswerIsDroppedAtTheDeadline)
{
    settings.timeout_ms = 100;
    antispam.urls = {kUrl1};
    cloud.answer = {true, true, true};
    orx_test::Gate entered, release;
    cloud.entered = &entered;
    cloud.release = &release;
    auto scanner = MakeScanner();
    ClearTrace();
    CheckResult result(CheckResult::Kind::kSync);
    // The task is held until the scan has returned: the scan cannot have waited for it.
    scanner->Scan(envelope, result);
    EXPECT_EQ(cloud.finished, 0);
    EXPECT_EQ(result.status, NOT_SPAM);
    EXPECT_TRUE(Traced("Timed out waiting for heuristic anti-phishing or url-reputation results; "
                       "will report CLEAN status"));
    ASSERT_TRUE(entered.Wait());
    // Tear-down waits for the running task, whose answer reaches nobody.
    std::thread destroy([&] { scanner.reset(); });
    release.Open();
    destroy.join();
    EXPECT_EQ(cloud.finished, 1);
}

TEST_F(ScannerTest, AnEngineCheckPastTheDeadlineTimesTheScanOut)
{
    settings.timeout_ms = 1;
    antispam.busy_ms = 5;
    antispam.urls = {kUrl1};
    auto scanner = MakeScanner();
    ClearTrace();
    CheckResult result(CheckResult::Kind::kSync);
    try {
        scanner->Scan(envelope, result);
        FAIL() << "the scan must time out";
    } catch (const orx::ResultCodeException& failure) {
        EXPECT_EQ(failure.GetResult(), static_cast<orx::result_t>(0x80000221u));
    }
    EXPECT_TRUE(Traced("Scan operation is timed out; following checks will be skipped"));
    EXPECT_TRUE(deterministic.checked.empty());
    EXPECT_EQ(result.status, NOT_SPAM);
}

TEST_F(ScannerTest, TimeOutZeroWaitsForTheUrlAnswer)
{
    settings.timeout_ms = 0;
    antispam.busy_ms = 5;
    antispam.urls = {kUrl1};
    cloud.answer = {true, false, true};
    orx_test::Gate entered, release;
    cloud.entered = &entered;
    cloud.release = &release;
    auto scanner = MakeScanner();
    CheckResult result(CheckResult::Kind::kSync);
    std::thread scan([&] { scanner->Scan(envelope, result); });
    ASSERT_TRUE(entered.Wait());
    release.Open();
    scan.join();
    EXPECT_EQ(result.status, SPAM);
    EXPECT_EQ(result.detection_technology, "url-reputation");
}

// A URL check makes nothing new once an earlier one is over: the next scan's task takes up the
// earlier task's list, with its room. Its run lets go of the task just after the answer, so a
// scan that comes at once may still find it taken; a short pause before each pair makes that
// rare, and one pair of twenty is enough.
TEST_F(ScannerTest, AUrlCheckTakesUpTheListOfAnEarlierOne)
{
    const std::string kUrl3 = "http://third.example/";
    cloud.answer = {true, false, true};
    auto scanner = MakeScanner();
    int kept = 0;
    for (int pair = 0; pair < 20 && kept == 0; ++pair) {
        ScanSpamAfterAPause(*scanner, {kUrl1, kUrl2, kUrl3});
        ScanSpamAfterAPause(*scanner, {kUrl2});
        std::lock_guard<std::mutex> guard(cloud.mutex);
        ASSERT_EQ(cloud.requests.back(), std::vector<std::string>{kUrl2});
        if (cloud.capacities.back() >= 3)
            ++kept;
    }
    EXPECT_EQ(kept, 1) << "no scan took up the list of the scan before";
}

// A list far larger than scans bring, thousands of URLs or one of many kilobytes, is not kept for
// the scans after it: the next scan's list is made for its own URL. As above, a scan that comes
// at once may find the earlier task still taken, so each kind is tried over a few pairs.
TEST_F(ScannerTest, AUrlCheckDoesNotKeepTheRoomOfAHugeList)
{
    cloud.answer = {true, false, true};
    auto scanner = MakeScanner();
    const std::vector<std::string> many = [] {
        std::vector<std::string> urls;
        for (int i = 0; i < 5000; ++i)
            urls.push_back(kUrl1 + std::to_string(i));
        return urls;
    }();
    const std::vector<std::string> long_one{kUrl1 + std::string(100 * 1024, 'a')};
    for (const std::vector<std::string>* huge : {&many, &long_one}) {
        for (int pair = 0; pair < 5; ++pair) {
            ScanSpamAfterAPause(*scanner, *huge);
            ScanSpamAfterAPause(*scanner, {kUrl2});
            std::lock_guard<std::mutex> guard(cloud.mutex);
            ASSERT_EQ(cloud.requests.back(), std::vector<std::string>{kUrl2});
            EXPECT_EQ(cloud.capacities.back(), 1u);
            EXPECT_LT(cloud.first_url_capacities.back(), 1024u);
        }
    }
}

// A task that still runs after its scan's deadline is nobody else's: the next scan gets a task
// of its own, and the late run keeps its URLs.
TEST_F(ScannerTest, ATaskRunningPastItsDeadlineIsNotTakenUpByTheNextScan)
{
    settings.timeout_ms = 100;
    cloud.answer = {true, false, true};
    orx_test::Gate entered, release;
    cloud.entered = &entered;
    cloud.release = &release;
    cloud.held_calls = 1;
    auto scanner = MakeScanner();
    antispam.urls = {kUrl1, kUrl2};
    CheckResult late(CheckResult::Kind::kSync);
    scanner->Scan(envelope, late);
    EXPECT_EQ(late.status, NOT_SPAM);
    ASSERT_TRUE(entered.Wait());

    antispam.urls = {kUrl2};
    CheckResult next(CheckResult::Kind::kSync);
    scanner->Scan(envelope, next);
    EXPECT_EQ(next.status, SPAM);
    {
        std::lock_guard<std::mutex> guard(cloud.mutex);
        ASSERT_EQ(cloud.requests.size(), 2u);
        EXPECT_EQ(cloud.requests[1], std::vector<std::string>{kUrl2});
        // A list of its own, made for one URL, not the late task's of two.
        EXPECT_EQ(cloud.capacities[1], 1u);
    }
    release.Open();
    scanner.reset();
    EXPECT_EQ(cloud.finished, 2);
    EXPECT_EQ(cloud.requests[0], (std::vector<std::string>{kUrl1, kUrl2}));
}

TEST_F(ScannerTest, ScansAfterAReloadUseTheNewAntiPhishingEngines)
{
    antispam.urls = {kUrl1};
    auto scanner = MakeScanner();
    FakeDeterministicAP reloaded;
    FakeHeuristicAP reloaded_heuristic;
    reloaded.phishing_url = kUrl1;
    zafsdk::AntiPhishingEngines next;
    next.deterministic = &reloaded;
    next.heuristic = &reloaded_heuristic;
    scanner->ReplaceAntiPhishingEngines(std::move(next));
    EXPECT_EQ(deterministic.refs, 0u);
    EXPECT_EQ(heuristic.refs, 0u);
    CheckResult result(CheckResult::Kind::kSync);
    scanner->Scan(envelope, result);
    EXPECT_EQ(result.detection_technology, "anti-phishing");
    EXPECT_TRUE(deterministic.checked.empty());
    EXPECT_EQ(reloaded.checked, std::vector<std::string>{kUrl1});
    scanner.reset();
    EXPECT_EQ(reloaded.refs, 0u);
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(ScannerTest, SavedMessagesHoldTheEnvelopeAndTheRawBytes)
{
    const std::uint8_t address[4] = {192, 0, 2, 1};
    zafsdk::SetIp4Address(envelope.smtp.client_address, address);
    envelope.smtp.client_name = "c";
    envelope.smtp.helo_name = "h";
    envelope.smtp.mail_from = "m";
    envelope.smtp.recipients = {"a", "b"};
    const std::string saves = folder_path("saves");
    std::filesystem::create_directory(saves);
    const std::string file = saves + "/" + envelope.md5 + ".msg";
    auto scanner = MakeScanner();
    scanner->EnableMessageSaving(qd_sdk::FromUtf8StdString(saves));
    CheckResult first(CheckResult::Kind::kSync);
    scanner->Scan(envelope, first);
    EXPECT_EQ(FileText(file), "IP address: 192.0.2.1\nClient name: c\nHELO name: h\nMail from: m\n"
                              "Recipients: a,b,\n\n" + envelope.message);

    // A second scan rewrites the file from the start; no recipients leave the line empty.
    envelope.smtp.recipients.clear();
    envelope.message = "x";
    CheckResult second(CheckResult::Kind::kSync);
    scanner->Scan(envelope, second);
    EXPECT_EQ(FileText(file), "IP address: 192.0.2.1\nClient name: c\nHELO name: h\nMail from: m\n"
                              "Recipients: \n\nx");

    // A link planted under the copy's name is replaced, never written through.
    const std::string victim = folder_path("victim");
    { std::ofstream(victim) << "keep"; }
    std::filesystem::remove(file);
    std::filesystem::create_symlink(victim, file);
    CheckResult third(CheckResult::Kind::kSync);
    scanner->Scan(envelope, third);
    EXPECT_EQ(FileText(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(FileText(file).substr(FileText(file).size() - 1), "x");
    // Nothing but the copy is left in the folder.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(saves)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    // Saving into a folder that does not exist is traced; the scan goes on.
    scanner->EnableMessageSaving(qd_sdk::FromUtf8StdString(folder_path("missing")));
    ClearTrace();
    CheckResult fourth(CheckResult::Kind::kSync);
    scanner->Scan(envelope, fourth);
    EXPECT_EQ(fourth.status, NOT_SPAM);
    EXPECT_TRUE(TraceMentions("failed to save mime"));
    EXPECT_TRUE(TraceMentions("failed to open file: '"));

    scanner->DisableMessageSaving();
    std::filesystem::remove(file);
    CheckResult fifth(CheckResult::Kind::kSync);
    scanner->Scan(envelope, fifth);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
