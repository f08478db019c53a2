#include <arpa/inet.h>

#include <cstring>
#include <thread>

#include "binding_fixture.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "zafsdk/source/tables/result_mapping.h"

namespace antispam_test {
namespace {

// Adds a database with known ratings and a message that matches none of its rules, so a test
// changes only the part it is about.
class CheckMessageTest : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // Set after the base set-up, which resets the probe. Without it the probe keeps no
        // captured checks and LastCheck() has nothing to return.
        probe.record_checks = true;
        // The ratings of matching rules add up, so these give 40, 60 or 130 (60 + 70), which the
        // verdict test finds as NOT_SPAM, PROBABLE and SPAM.
        WriteDatabase({"version 1 2 3 rules", "word 60 - cheap", "word 70 - pills",
                       "pattern 40 - fr*e offer"});
        // Comes after the database is written, so that the engine starts on the compiled rules in
        // the working directory.
        Create();
        message.md5 = "0123456789abcdef0123456789abcdef";
        message.message = "Subject: hello\r\n\r\nnothing here";
    }

    // Runs one check with the fixture's settings and message. The result and the details start
    // empty on every call, but hold_mark keeps its last value until CheckMessage writes it. When
    // the check throws, the partly filled result is lost, so tests that look at it call
    // CheckMessage themselves.
    zafsdk::AntispamCheckResult Check()
    {
        zafsdk::AntispamCheckResult result;
        details = zaf_engine::CheckDetails();
        engine->CheckMessage(settings, message, details, result, hold_mark);
        return result;
    }

    // What the plugin saw in the latest check. It needs record_checks on and a finished check;
    // fetch it again after each Check(), since the reference points into the probe's growing list.
    const zaf_standin::CapturedCheck& LastCheck()
    {
        EXPECT_FALSE(probe.checks.empty());
        return probe.checks.back();
    }

    zafsdk::ScanSettings settings;
    zafsdk::MessageEnvelope message;
    zaf_engine::CheckDetails details;
    // Starts at a value that is neither 0 nor 1, so an expected 0 on the first check proves that
    // the mark was really written.
    std::uint8_t hold_mark = 0xEE;
};

zafsdk::IpAddress Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    // Kept least significant byte first.
    zafsdk::IpAddress address;
    address.family = 4;
    address.address[0] = d;
    address.address[1] = c;
    address.address[2] = b;
    address.address[3] = a;
    return address;
}

TEST_F(CheckMessageTest, AnIpv4ClientGivesLengthFourAndItsBytesInNetworkOrder)
{
    message.smtp.client_address = Ipv4(192, 0, 2, 1);
    Check();
    const std::vector<std::uint8_t>& bytes = LastCheck().envelope_bytes;
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[1], 0);
    // The address begins at offset 2, so an IPv4 client fills offsets 2 to 5.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 6),
              (std::vector<std::uint8_t>{0xC0, 0x00, 0x02, 0x01}));
    // Covers the twelve address bytes that IPv4 leaves unused (6 to 17) and the two bytes after
    // them.
    for (std::size_t i = 6; i < 20; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(CheckMessageTest, AnIpv6ClientGivesItsSixteenBytesInNetworkOrder)
{
    std::uint8_t network[16];
    // inet_pton writes network order, which gives the expected bytes independently of the
    // binding's own conversion.
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::ff00:42:8329", network), 1);
    message.smtp.client_address.family = 6;
    // Reversed to match the SDK's order: network[0], 0x20, goes to address[15], and the last byte,
    // 0x29, to address[0].
    for (int i = 0; i < 16; ++i)
        message.smtp.client_address.address[i] = network[15 - i];
    Check();
    const std::vector<std::uint8_t>& bytes = LastCheck().envelope_bytes;
    EXPECT_EQ(bytes[0], 16);
    EXPECT_EQ(std::memcmp(bytes.data() + 2, network, 16), 0);
}

TEST_F(CheckMessageTest, NoClientAddressGivesLengthZeroAndSixteenZeroBytes)
{
    Check();
    const std::vector<std::uint8_t>& bytes = LastCheck().envelope_bytes;
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 18),
              std::vector<std::uint8_t>(16, 0));
}

TEST_F(CheckMessageTest, TheEnvelopeTextsAndRecipientsReachTheEngine)
{
    message.smtp.client_name = "mail.example.org";
    message.smtp.helo_name = "helo.example.org";
    message.smtp.mail_from = "sender@example.org";
    message.smtp.recipients = {"a@example.com", "b@example.com"};
    Check();
    const zaf_standin::CapturedCheck& check = LastCheck();
    EXPECT_EQ(check.client_name, "mail.example.org");
    EXPECT_EQ(check.helo_name, "helo.example.org");
    EXPECT_EQ(check.mail_from, "sender@example.org");
    EXPECT_FALSE(check.recipients_null);
    EXPECT_EQ(check.recipient_count, 2u);
    EXPECT_EQ(check.recipients, (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(check.message_length, message.message.size());
    EXPECT_EQ(check.message_kind, 1u);
    EXPECT_FALSE(check.message_null);
}

// An empty container may still hand out a non-null pointer, so the test pins that the engine gets
// null together with the zero count or length. An unset client name arrives as empty text.
TEST_F(CheckMessageTest, NoRecipientsGiveANullArrayAndAnEmptyMessageANullBuffer)
{
    message.message.clear();
    Check();
    const zaf_standin::CapturedCheck& check = LastCheck();
    EXPECT_TRUE(check.recipients_null);
    EXPECT_EQ(check.recipient_count, 0u);
    EXPECT_TRUE(check.message_null);
    EXPECT_EQ(check.message_length, 0u);
    EXPECT_EQ(check.client_name, "");
}

// Reads four bytes in the host's byte order. It copies them because a byte buffer promises no
// alignment for a 32-bit read. The caller must keep offset + 4 within the buffer.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

TEST_F(CheckMessageTest, WithEveryOptionOffTheFixedOptionValuesStay)
{
    settings.options.fill(0);
    settings.timeout_ms = 4321;
    Check();
    const std::vector<std::uint8_t>& bytes = LastCheck().option_bytes;
    // Stops the test here if the block is shorter, since the reads below go up to the word at
    // offset 60.
    ASSERT_EQ(bytes.size(), 64u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], (i == 0 || i == 2) ? 1 : 0) << i;
    // The one timeout setting is expected in three places, at offsets 16, 52 and 56.
    EXPECT_EQ(WordAt(bytes, 16), 4321u);
    EXPECT_EQ(WordAt(bytes, 20), 10u);
    EXPECT_EQ(WordAt(bytes, 24), 0u);
    EXPECT_EQ(WordAt(bytes, 28), 54945u);
    EXPECT_EQ(WordAt(bytes, 32), 6u);
    EXPECT_EQ(WordAt(bytes, 36), 0u);
    EXPECT_EQ(WordAt(bytes, 40), 313u);
    EXPECT_EQ(WordAt(bytes, 44), 1u);
    EXPECT_EQ(bytes[48], 0);
    EXPECT_EQ(bytes[49], 1);
    EXPECT_EQ(WordAt(bytes, 52), 4321u);
    EXPECT_EQ(WordAt(bytes, 56), 4321u);
    EXPECT_EQ(WordAt(bytes, 60), 0u);
    // Switched-off extra options are still sent, with the value 0, rather than left out.
    for (const zaf_engine::CheckOption& option : LastCheck().extra_options)
        EXPECT_EQ(option.value, 0u) << option.id;
}

// Each option alone, and the option bytes and extra options it turns on.
TEST_F(CheckMessageTest, EachOptionLandsInItsBytesAndExtraOptions)
{
    struct Case {
        int option;
        std::vector<std::size_t> bytes;
        std::vector<std::uint32_t> extra_ids;
    };
    // A row names one option, the option bytes that must become 1 and the ids whose value must
    // become 1. DMARC, for example, sets byte 3 and id 1000, while ANTI_PHISHING sets none of the
    // bytes and ids looked at here.
    const std::vector<Case> cases = {
        {HEURISTIC, {10, 11}, {}},
        {DMARC, {3}, {1000}},
        {DNS_HEURISTIC, {4}, {}},
        {LISTS, {5, 6, 7, 8}, {}},
        {CLOUD, {48}, {}},
        {VELTA, {9}, {}},
        {GRAPHICAL_ANALYSIS, {1}, {}},
        {ATTACHMENT_ANALYSIS, {12, 13, 14}, {}},
        {OBSCENE_FILTRATION, {}, {20}},
        {EASTERN_LANGUAGES_FILTRATION, {}, {16, 17, 18, 19}},
        {CYRILLIC_FILTRATION, {}, {29}},
        {ANTI_PHISHING, {}, {}},
    };
    for (const Case& c : cases) {
        // Cleared for every row, or options from earlier rows would stay on and set bytes this row
        // expects to be 0.
        settings.options.fill(0);
        settings.options[c.option] = 1;
        Check();
        const zaf_standin::CapturedCheck& check = LastCheck();
        // Bytes 0 and 2 are left out because they are 1 even with every option off.
        for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 48}) {
            const bool expected = std::find(c.bytes.begin(), c.bytes.end(), i) != c.bytes.end();
            EXPECT_EQ(check.option_bytes[i], expected ? 1 : 0) << c.option << " byte " << i;
        }
        ASSERT_EQ(check.extra_options.size(), 7u);
        // The order in which the seven ids must arrive, whichever option is on.
        const std::uint32_t ids[] = {1000, 20, 16, 17, 18, 19, 29};
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(check.extra_options[i].id, ids[i]);
            const bool expected =
                std::find(c.extra_ids.begin(), c.extra_ids.end(), ids[i]) != c.extra_ids.end();
            EXPECT_EQ(check.extra_options[i].value, expected ? 1u : 0u)
                << c.option << " id " << ids[i];
        }
    }
}

TEST_F(CheckMessageTest, TheEightListsComeInTheirOrderKindsAndWeights)
{
    // Indexed by list type, so it needs one text per type. The expectations look texts up by the
    // same index, which shows a list that reached the engine in another one's place.
    const char* items[] = {"white phrase",  "black phrase",  "10.0.0.2",    "10.0.0.3",
                           "w@example.com", "b@example.com", "sur.example", "dns.example"};
    for (int type = 0; type < zafsdk::kListCount; ++type)
        settings.lists[type] = {items[type]};
    Check();
    const zaf_standin::CapturedCheck& check = LastCheck();
    struct Expected {
        const char* kind;
        int list_type;
        std::int64_t weight;
    };
    // The order the engine must receive, which differs from the order of the list types' texts
    // above: DNS and SUR first, then addresses, senders and phrases, black before white in each
    // pair.
    const Expected expected[] = {{"dns", BLACK_DNS, 100},       {"dns", BLACK_SUR, 100},
                                 {"ip", BLACK_IP, -1},          {"ip", WHITE_IP, -1},
                                 {"email", BLACK_EMAIL, -1},    {"email", WHITE_EMAIL, -1},
                                 {"phrase", BLACK_PHRASE, 100}, {"phrase", WHITE_PHRASE, 100}};
    ASSERT_EQ(check.lists.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(check.lists[i].kind, expected[i].kind) << i;
        ASSERT_EQ(check.lists[i].items.size(), 1u) << i;
        EXPECT_EQ(check.lists[i].items[0].text, items[expected[i].list_type]) << i;
        EXPECT_EQ(check.lists[i].items[0].weight, expected[i].weight) << i;
    }
}

TEST_F(CheckMessageTest, EmptySettingsListsStillGiveEightEmptyLists)
{
    Check();
    const zaf_standin::CapturedCheck& check = LastCheck();
    ASSERT_EQ(check.lists.size(), 8u);
    // The kind is still set on an empty list, so the engine can tell the eight apart without any
    // items.
    for (const zaf_standin::CapturedList& list : check.lists) {
        EXPECT_FALSE(list.kind.empty());
        EXPECT_TRUE(list.items.empty());
    }
}

// Benchmarks take the engine's checks out of their figures: a check counts what its thread ran,
// not what it waited for, and only while they ask.
TEST_F(CheckMessageTest, ChecksAreTimedOnTheirThreadsProcessorTimeOnlyWhileAsked)
{
    Check();
    EXPECT_EQ(probe.timed_checks, 0u);
    EXPECT_EQ(probe.check_nanoseconds, 0u);

    probe.time_checks = true;
    // Sleeping uses no processor time, so two such checks must stay under 200 ms in total;
    // measured by the clock on the wall they would take at least 400 ms.
    message.message = "X-Standin-Delay: 200\r\nSubject: hello\r\n\r\nnothing here";
    Check();
    Check();
    EXPECT_EQ(probe.timed_checks, 2u);
    EXPECT_GT(probe.check_nanoseconds, 0u);
    // Each check slept 200 ms inside the engine.
    EXPECT_LT(probe.check_nanoseconds, 200'000'000u);
}

TEST_F(CheckMessageTest, TheVerdictFollowsTheRulesAndTheLists)
{
    struct Case {
        const char* name;
        std::string text;
        int list_type;
        const char* item;
        _zaf_status_t status;
        std::uint16_t rating;
        const char* method;
        std::uint8_t hold;
    };
    const std::vector<Case> cases = {
        {"Clean", "Subject: hi\r\n\r\nlunch?", -1, nullptr, NOT_SPAM, 0, "rules: none", 0},
        {"CleanToRecheck", "X-Standin-Recheck: yes\r\nSubject: hi\r\n\r\nlunch?", -1, nullptr,
         NOT_SPAM, 0, "rules: none", 1},
        {"SpamIsNotRechecked", "X-Standin-Recheck: yes\r\nSubject: cheap pills\r\n\r\nx", -1,
         nullptr, SPAM, 130, "rules: cheap, pills", 0},
        {"OneRule", "Subject: cheap\r\n\r\nx", -1, nullptr, PROBABLE, 60, "rules: cheap", 1},
        {"TwoRules", "Subject: cheap pills\r\n\r\nx", -1, nullptr, SPAM, 130, "rules: cheap, pills",
         0},
        {"Pattern", "Subject: a FREE offer\r\n\r\nx", -1, nullptr, NOT_SPAM, 40,
         "rules: fr*e offer", 0},
        {"BlackPhrase", "Subject: buy now\r\n\r\nx", BLACK_PHRASE, "buy now", BLACKLISTED, 100,
         "black list: buy now", 0},
        {"WhitePhraseWinsOverRules", "Subject: cheap pills, team\r\n\r\nx", WHITE_PHRASE, "team",
         TRUSTED_SOURCE, 0, "white list: team", 0},
        {"BlackSurUrl", "Subject: x\r\n\r\nsee http://www.bad.example/page", BLACK_SUR,
         "bad.example", BLACKLISTED, 100, "black list: bad.example", 0},
    };
    for (const Case& c : cases) {
        // The settings outlive a case, so a phrase listed for one would otherwise decide the next.
        for (auto& list : settings.lists)
            list.clear();
        // Cases without an item carry list type -1, which must not be used as an index.
        if (c.item)
            settings.lists[c.list_type] = {c.item};
        message.message = c.text;
        const zafsdk::AntispamCheckResult result = Check();
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.rating, c.rating) << c.name;
        EXPECT_EQ(result.method, c.method) << c.name;
        EXPECT_EQ(hold_mark, c.hold) << c.name;
        EXPECT_EQ(result.md5, message.md5) << c.name;
        EXPECT_EQ(result.service_headers,
                  (std::vector<std::string>{"X-Standin-Rating: " + std::to_string(c.rating),
                                            std::string("X-Standin-Method: ") + c.method}))
            << c.name;
    }
}

TEST_F(CheckMessageTest, TheSenderAndTheClientAreLookedUpInTheirLists)
{
    message.smtp.mail_from = "spammer@example.net";
    settings.lists[BLACK_EMAIL] = {"spammer@example.net"};
    EXPECT_EQ(Check().status, BLACKLISTED);
    // The sender is still on the black list here, so the second verdict also shows that a
    // white-listed client address wins over a black-listed sender.
    message.smtp.client_address = Ipv4(10, 1, 2, 3);
    settings.lists[WHITE_IP] = {"10.1.2.3"};
    EXPECT_EQ(Check().status, TRUSTED_SOURCE);
}

TEST_F(CheckMessageTest, TheUrlsOfTheMessageDetailsReplaceTheResultsUrls)
{
    message.message = "Subject: x\r\n\r\nhttp://a.example/1 and <https://b.example/2>";
    zafsdk::AntispamCheckResult result;
    // Set beforehand to show that the check replaces the URLs rather than adding to them. Check()
    // starts with a fresh result, so CheckMessage is called directly.
    result.urls = {"stale"};
    engine->CheckMessage(settings, message, details, result, hold_mark);
    EXPECT_EQ(result.urls, (std::vector<std::string>{"http://a.example/1", "https://b.example/2"}));
    ASSERT_EQ(details.urls.size(), 2u);
}

TEST_F(CheckMessageTest, EngineStatusesMapToSdkStatuses)
{
    const _zaf_status_t expected[] = {NOT_SPAM,       SPAM,        PROBABLE,
                                      AUTO_RESPONDER, BLACKLISTED, TRUSTED_SOURCE,
                                      MASS_MAIL,      ERROR,       ERROR};
    // 0 to 6 have SDK statuses of their own; 7 and 200 must both come out as ERROR.
    const std::uint32_t statuses[] = {0, 1, 2, 3, 4, 5, 6, 7, 200};
    for (std::size_t i = 0; i < 9; ++i) {
        // The engine is closed before its database is replaced, so that the next one starts on the
        // new rule.
        engine.reset();
        // A number in the rule's third field, where other rules have "-", makes the plugin report
        // that engine status for a match.
        WriteDatabase({"word 5 " + std::to_string(statuses[i]) + " marker"});
        Create();
        message.message = "Subject: marker\r\n\r\n";
        EXPECT_EQ(Check().status, expected[i]) << statuses[i];
        EXPECT_EQ(zafsdk::ToSdkStatus(statuses[i]), expected[i]) << statuses[i];
    }
    EXPECT_EQ(zafsdk::ToSdkStatus(0xFFFFFFFFu), ERROR);
}

TEST_F(CheckMessageTest, Rating65535IsAcceptedAnd65536FailsTheCheck)
{
    engine.reset();
    // "big" alone reaches 65535, the largest value 16 bits can hold; "big one" adds 1 and gives
    // 65536, which must fail rather than wrap to 0.
    WriteDatabase({"word 65535 - big", "word 1 - one"});
    Create();
    message.message = "Subject: big\r\n\r\n";
    EXPECT_EQ(Check().rating, 65535);

    message.message = "Subject: big one\r\n\r\n";
    // Kept outside the call so that it can be examined after the throw: the digest and the status
    // are filled in before the rating is refused.
    zafsdk::AntispamCheckResult result;
    EXPECT_THROW(engine->CheckMessage(settings, message, details, result, hold_mark),
                 orx::CheckFailedException);
    // What was written before the failure stays.
    EXPECT_EQ(result.md5, message.md5);
    EXPECT_EQ(result.status, SPAM);
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(probe.live_lists, 0);
}

TEST_F(CheckMessageTest, AnEngineTimeOutFailsWithTheTimeOutCode)
{
    message.message = "X-Standin-Timeout: 1\r\nSubject: x\r\n\r\n";
    try {
        Check();
        FAIL() << "no failure";
    } catch (const orx::CheckResultFailedException& failure) {
        // A time-out is translated to a code of its own, which then maps to ZAF_E_TIMEOUT; the
        // message text still shows the engine's code.
        EXPECT_EQ(static_cast<std::uint32_t>(failure.GetResult()), 0x80000221u);
        EXPECT_EQ(qd_sdk::ToUtf8String(failure.GetMessage()),
                  "Error checking message (zaf-engine result code = 0xa0000024)");
        EXPECT_EQ(zafsdk::result_to_zaf_error(failure.GetResult()), ZAF_E_TIMEOUT);
    }
}

// The engine's test markers are header lines: the same line in a body is text.
TEST_F(CheckMessageTest, TheEngineTimesOutOnlyForAMarkerAmongTheHeaders)
{
    // The headers end at the first empty line, so a leading newline leaves none. Lines may end in
    // LF or CRLF, the value may be empty, and the name must match up to its colon, so "Timeouts"
    // does not count.
    const struct {
        const char* text;
        bool times_out;
    } cases[] = {
        {"Subject: x\nX-Standin-Timeout: 1\n\nbody", true},
        {"Subject: x\r\nX-Standin-Timeout:\r\n", true},
        {"Subject: x\r\n\r\nX-Standin-Timeout: 1\r\n", false},
        {"\nX-Standin-Timeout: 1\n", false},
        {"Subject: x\nX-Standin-Timeouts: 1\n\n", false},
    };
    for (const auto& c : cases) {
        message.message = c.text;
        if (c.times_out)
            EXPECT_THROW(Check(), orx::CheckResultFailedException) << c.text;
        else
            EXPECT_NO_THROW(Check()) << c.text;
    }
}

TEST_F(CheckMessageTest, AnyOtherEngineFailureKeepsItsCode)
{
    // Overwritten in place under the open database.
    WriteText(work + "/db.fs", "not a database any more\n");
    try {
        Check();
        FAIL() << "no failure";
    } catch (const orx::CheckResultFailedException& failure) {
        // Unlike a time-out, this code reaches the caller unchanged.
        EXPECT_EQ(failure.GetResult(), zaf_standin::kCorruptDatabase);
        EXPECT_EQ(qd_sdk::ToUtf8String(failure.GetMessage()),
                  "Error checking message (zaf-engine result code = 0xa0000002)");
    }
}

// Failing checks, each at another step: nothing leased or built stays alive.
TEST_F(CheckMessageTest, AFailingCheckLeavesNoLeaseAndNoListAlive)
{
    // The first item is accepted and the second refused for its line break, so the failure comes
    // when a list is already partly built.
    settings.lists[WHITE_PHRASE] = {"fine", "two\nlines"};
    try {
        Check();
        FAIL() << "no failure";
    } catch (const orx::CheckResultFailedException& failure) {
        EXPECT_EQ(failure.GetResult(), orx::eInvalidArg);
        EXPECT_EQ(qd_sdk::ToUtf8String(failure.GetMessage()),
                  "Error adding item 'two\nlines' to list");
    }
    // With the bad item gone the lists can be built, and the next failure comes from the engine's
    // check itself.
    settings.lists[WHITE_PHRASE].clear();
    message.message = "X-Standin-Timeout: 1\r\n\r\n";
    EXPECT_THROW(Check(), orx::CheckResultFailedException);

    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(probe.live_lists, 0);
    EXPECT_EQ(probe.live_contexts, 1);
    // The one context alive is the one in the pool: the timed-out check gave it back instead of
    // losing or destroying it.
    EXPECT_EQ(engine->current_instance()->pooled_contexts(), 1u);
}

// A long run keeps no record of its checks.
TEST_F(CheckMessageTest, ChecksAreRecordedOnlyWhileATestAsks)
{
    probe.record_checks = false;
    message.message = "Subject: cheap\r\n\r\n";
    // The verdict is the same with recording off; the single record at the end belongs to the
    // second check.
    EXPECT_EQ(Check().rating, 60);
    EXPECT_TRUE(probe.checks.empty());
    probe.record_checks = true;
    EXPECT_EQ(Check().rating, 60);
    EXPECT_EQ(probe.checks.size(), 1u);
}

TEST_F(CheckMessageTest, SuccessiveChecksReuseOneContext)
{
    Check();
    Check();
    ASSERT_EQ(probe.checks.size(), 2u);
    EXPECT_EQ(probe.checks[0].context, probe.checks[1].context);
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(probe.live_contexts, 1);
    EXPECT_EQ(probe.live_lists, 0);
}

TEST_F(CheckMessageTest, TwoChecksAtOnceRunOnTwoContexts)
{
    // The header holds a check inside the engine until the probe releases it, so the two are sure
    // to overlap.
    message.message = "X-Standin-Hold: 1\r\nSubject: cheap\r\n\r\n";
    // Sized before the threads start, so each writes its own element and the vector does not move
    // under them.
    std::vector<zafsdk::AntispamCheckResult> results(2);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads are
    // starting.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // The fixture's details and hold_mark would be written by both threads at once, so
            // each has its own.
            zaf_engine::CheckDetails own_details;
            std::uint8_t hold = 0;
            engine->CheckMessage(settings, message, own_details, results[i], hold);
        });
    // Releasing before both are held could let the first finish and return its context in time for
    // the second to reuse it.
    probe.WaitForHeldChecks(2);
    probe.ReleaseHeldChecks(2);
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(probe.checks.size(), 2u);
    EXPECT_NE(probe.checks[0].context, probe.checks[1].context);
    EXPECT_EQ(results[0].rating, 60);
    EXPECT_EQ(results[1].rating, 60);
    // Both contexts go back to the pool after the checks and stay there for later ones.
    EXPECT_EQ(engine->current_instance()->pooled_contexts(), 2u);
}

}  // namespace
}  // namespace antispam_test
