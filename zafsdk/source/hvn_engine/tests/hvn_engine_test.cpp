// The cloud reputation engine with the built network module and the stand-in facade: what it
// creates and publishes and in which order, the records the facade is configured with, the
// tear-down after success and after each failure, and the URL-reputation check's folding of
// answers and its trace lines.
#include "zafsdk/source/hvn_engine/hvn_engine.h"

#include <dlfcn.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hvn_engine_fixture.h"
#include "orx/exception.h"
#include "orx_test/gate.h"
#include "orx_test/scoped_environment.h"
#include "orx_test/temp_folder.h"
#include "standins/own_time.h"
#include "test_paths.h"
#include "zafsdk/source/hvn_engine/hvn_state.h"
#include "zafsdk/source/scanner.h"
#include "zafsdk/test_support/scan_check_doubles.h"

namespace {

using hvn_test::HvnEngineTest;
using zafsdk::HvnEngine;
using zafsdk::HvnEngineSettings;

// Writes an id as 0x and eight lower-case hexadecimal digits, leading zeros kept, so 0x0CB6A5C5
// reads 0x0cb6a5c5. The expected events below are compared as text, so the spelling has to match
// the control's to the character.
std::string Hex(std::uint32_t id)
{
    // Ten characters, 0x and eight digits, and the terminating null.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(id));
    return text;
}

// Every interface id a built engine publishes, with the network module's URL normaliser.
const orx::iid_t kPublishedIds[] = {
    0xB90338B2, 0x747F0FDE, 0xD96CEA39, 0x3E9EDEF6, 0x89AAB616, 0xAAC11FE1, 0xC439CE7A,
    0xD5505930, 0xA4F12C26, 0x32DE8FE2, 0x3B2D210D, 0xBB0E6A76, 0x33CCE1BF, 0xA791CE78,
    0x87E475AB, 0x4C28270D, 0xCCB43873, 0x6B8F57FD, 0x2702A491, 0x2BE8AB19, 0x7A28F295,
    0x4093CB38, 0x850E5478, 0xEAFD34BF, 0x7916923B,
};

// Asks whether the network module is in the process without bringing it in: with RTLD_NOLOAD,
// dlopen gives a handle for a module that is already loaded and null otherwise.
bool NetloomLoaded()
{
    void* handle = ::dlopen(test_paths::kNetloomModule, RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Unless it is given back, this
    // probe itself would keep the module loaded, and the checks that it is gone after the engine
    // would fail.
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// The engine lives in an inner block, so that its destructor has run before the second half looks
// at the events, the services and the loaded modules. The control and the sink belong to the
// fixture and outlive it.
TEST_F(HvnEngineTest, BuildsTheFacadeServicesInOrderAndRemovesThemAll)
{
    {
        HvnEngine engine(locator, HvnEngineSettings());
        EXPECT_TRUE(NetloomLoaded());
        // The permission provider and the three classes after it have their factories registered
        // before their objects are made.
        std::vector<std::string> expected;
        // The order of the ids is part of the check: each of these eight is expected as one
        // factory event followed at once by its object event.
        const orx::clsid_t direct[] = {0x9EE11D29, 0x1290B372, 0x15902EEC, 0x0CB6A5C5,
                                       0xEDE8B8B2, 0x59B7B6F6, 0x0F278645, 0x2AF01C8C};
        for (const orx::clsid_t id : direct) {
            expected.push_back("factory " + Hex(id));
            expected.push_back("object " + Hex(id));
        }
        // Hence two factory events before the object event for each of these.
        for (const orx::clsid_t id : {0xC9801B67u, 0xB231FC19u, 0xB280667Au, 0x54C65C74u}) {
            expected.push_back("factory " + Hex(id));
            expected.push_back("factory " + Hex(id));
            expected.push_back("object " + Hex(id));
        }
        expected.push_back("factory " + Hex(0x70B61075));
        expected.push_back("object " + Hex(0x70B61075));
        // Configure and Apply are expected after the last object, so the services are in place
        // before the settings arrive.
        expected.push_back("Configure");
        expected.push_back("Apply");
        // Whole lists are compared, so a missing, repeated or misplaced event fails: eight pairs,
        // four triples, one more pair and the two calls make 32 entries.
        EXPECT_EQ(control.Events(), expected);

        for (const orx::iid_t id : kPublishedIds)
            EXPECT_TRUE(Answers(id)) << Hex(id);
        // No cache size, no cache.
        EXPECT_FALSE(Answers(hvn_facade::CacheIface::interface_id));
        EXPECT_EQ(engine.cache(), nullptr);
        EXPECT_EQ(engine.clean_task().period_ms(), 10000);
        ASSERT_NE(engine.clean_task().task(), nullptr);
        // The clean task is there even without a cache. Its run then succeeds and leaves no
        // record, which the count taken before it shows.
        const std::size_t before = sink.count();
        EXPECT_EQ(engine.clean_task().task()->Run(0), orx::sOk);
        EXPECT_EQ(sink.count(), before);
        EXPECT_EQ(control.url_settings, (std::vector<std::uint8_t>{0, 1, 0, 0, 1, 1}));
    }
    const std::vector<std::string> events = control.Events();
    // With a shorter list size() - 2 would wrap round and index far outside the vector, so the
    // test stops here instead.
    ASSERT_GE(events.size(), 2u);
    // The client is shut down before its module is unloaded, and nothing else reaches the control
    // after that.
    EXPECT_EQ(events[events.size() - 2], "Shutdown");
    EXPECT_EQ(events.back(), "unloaded hvn_facade");
    EXPECT_FALSE(NetloomLoaded());
    for (const orx::iid_t id : kPublishedIds)
        EXPECT_FALSE(Answers(id)) << Hex(id);
    // Building and tearing down without a failure leaves no record with this word, unlike the
    // failing cases further down.
    EXPECT_FALSE(TraceMentions("Error"));
}

TEST_F(HvnEngineTest, TheClientIsConfiguredWithItsRecord)
{
    HvnEngineSettings settings;
    // Four different bytes, so that the attribute's value below shows their order: 0x01020304 is
    // stored low byte first, as 4, 3, 2, 1.
    settings.client_attribute = 0x01020304;
    settings.timeout_ms = 6000;
    HvnEngine engine(locator, settings);
    const hvn_facade::HvnClientSettings& got = control.client_settings;
    EXPECT_EQ(got.word_00, 2u);
    EXPECT_EQ(got.request_timeout_s, 6u);
    EXPECT_EQ(got.word_08, 10240u);
    EXPECT_EQ(got.word_0c, 1024u);
    EXPECT_TRUE(got.text_10.empty());
    // Even an empty text has capacity 7; on i386 the raw word at 0x18 is checked for the same
    // number.
    EXPECT_EQ(got.text_10.capacity(), 7u);
    EXPECT_EQ(got.flag_30, 1);
    EXPECT_EQ(got.word_34, 0u);
    EXPECT_EQ(got.word_38, 300u);
    EXPECT_EQ(got.word_3c, 4000u);
    EXPECT_EQ(got.word_40, 1000u);
    EXPECT_EQ(got.word_44, 1u);
    EXPECT_EQ(got.word_48, 300u);
    EXPECT_EQ(got.word_4c, 1800u);
    EXPECT_EQ(got.word_50, 86400u);
    EXPECT_TRUE(got.servers_54.empty());
    EXPECT_EQ(got.flag_64, 0);
    EXPECT_TRUE(got.extras_68.empty());
    EXPECT_EQ(got.word_78, 1000u);
    EXPECT_EQ(got.word_7c, 10u);
    EXPECT_EQ(got.word_80, 20u);
    EXPECT_EQ(got.word_84, 160u);
    ASSERT_EQ(got.attributes.size(), 1u);
    EXPECT_EQ(got.attributes[0].id, 0xD9D8228Du);
    EXPECT_EQ(
        std::vector<std::uint8_t>(got.attributes[0].value.begin(), got.attributes[0].value.end()),
        (std::vector<std::uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(got.half_98, 1);
    EXPECT_EQ(got.half_9a, 4);
    EXPECT_EQ(got.half_9c, 0);
    EXPECT_EQ(got.half_9e, 10);
#if defined(__i386__)
    // The record as it lies in memory, little-endian words at the fixed offsets.
    const auto word = [&](int offset) {
        // Puts the word together from single bytes, low byte first, so the check depends neither
        // on the alignment of the copy nor on the names of the record's fields.
        const unsigned char* at = control.client_bytes + offset;
        return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
    };
    EXPECT_EQ(word(0x00), 2u);
    EXPECT_EQ(word(0x04), 6u);
    EXPECT_EQ(word(0x14), 0u);  // the text's length
    EXPECT_EQ(word(0x18), 7u);  // its capacity
    EXPECT_EQ(word(0x1C), 0u);  // its allocator
    EXPECT_EQ(control.client_bytes[0x30], 1);
    EXPECT_EQ(word(0x3C), 4000u);
    EXPECT_EQ(word(0x50), 86400u);
    EXPECT_EQ(word(0x84), 160u);
    // Two 16-bit fields share a word, the first in the low half: half_98 = 1 and half_9a = 4 read
    // 0x00040001, and half_9c = 0 with half_9e = 10 read 0x000A0000 in the next one.
    EXPECT_EQ(word(0x98), 0x00040001u);
    EXPECT_EQ(word(0x9C), 0x000A0000u);
#endif
}

// Needs no fixture: RequestTimeoutSeconds and MakeClientSettings are called without an engine or a
// locator.
TEST(HvnClientSettingsTest, TheRequestTimeOutIsInWholeSecondsAtLeastOne)
{
    struct Case {
        std::uint32_t timeout_ms;
        std::uint32_t seconds;
    };
    // The division drops the remainder, so 2500 gives 2, and 0xFFFFFFFF, which is 4294967295 ms,
    // gives 4294967. For 1 ms the result 0 is raised to 1. The input 0 means no limit and becomes
    // 0xFFFFFFFF, which keeps it apart from even the longest time-out.
    for (const Case& c : {Case{6000, 6}, Case{2500, 2}, Case{1001, 1}, Case{1000, 1}, Case{1, 1},
                          Case{0, 0xFFFFFFFF}, Case{0xFFFFFFFF, 4294967}}) {
        EXPECT_EQ(HvnEngine::RequestTimeoutSeconds(c.timeout_ms), c.seconds) << c.timeout_ms;
        HvnEngineSettings settings;
        settings.timeout_ms = c.timeout_ms;
        EXPECT_EQ(HvnEngine::MakeClientSettings(settings).request_timeout_s, c.seconds);
    }
    // Before the engine configures it, the record holds the facade's defaults.
    const hvn_facade::HvnClientSettings defaults;
    // The engine sends other values, with word_3c at 4000 and word_44 at 1, so the test of the
    // client's record can tell a configured record from an untouched one.
    EXPECT_EQ(defaults.request_timeout_s, 20u);
    EXPECT_EQ(defaults.word_3c, 1000u);
    EXPECT_EQ(defaults.word_44, 10u);
    EXPECT_TRUE(defaults.attributes.empty());
}

TEST_F(HvnEngineTest, ACacheSizeMakesTheCacheAService)
{
    HvnEngineSettings settings;
    // With the default settings the engine has no cache, so the test has to set a size.
    settings.cache_size_bytes = 1024;
    {
        HvnEngine engine(locator, settings);
        ASSERT_NE(engine.cache(), nullptr);
        EXPECT_EQ(engine.cache()->limit_bytes(), 1024u);
        EXPECT_TRUE(Answers(hvn_facade::CacheIface::interface_id));
        // Drops the records of the construction, so that the line looked for comes from the run of
        // the task.
        ClearTrace();
        EXPECT_EQ(engine.clean_task().task()->Run(0), orx::sOk);
        EXPECT_TRUE(Traced(orx::kTraceDebug, "No expired hvn objects were evicted from cache"));

        // The stand-in keeps its answers there: the second request is answered from it.
        control.SetTable("url http://a.example/ 2 0 1 60\n");
        // The table line reads verdict 2 (bad), phishing 0, malware 1 and ttl 60. This first
        // request gets its answer from the table and stores it, hence the one entry in the cache.
        EXPECT_TRUE(engine.CheckUrls({"http://a.example/"}).malware);
        EXPECT_TRUE(TraceMentions("Object is stored to cache with ttl=60: "));
        EXPECT_EQ(engine.cache()->entry_count(), 1u);
        // A URL missing from the table gets an unknown verdict, so once the table is empty,
        // malware can be reported only from the cached answer.
        control.SetTable("");
        EXPECT_TRUE(engine.CheckUrls({"http://a.example/"}).malware);
        EXPECT_TRUE(TraceMentions("Object is retrieved from cache: "));
    }
    EXPECT_FALSE(Answers(hvn_facade::CacheIface::interface_id));
}

// Makes one of the two configuring calls fail. The engine's constructor then throws, so its
// destructor does not run, and the constructor itself has to undo what it has built.
TEST_F(HvnEngineTest, AFailingConfigurationIsTracedAndUndoesEverything)
{
    struct Case {
        const char* name;
        const char* table;
    };
    // Both cases share one fixture, so services that the first failed engine left behind would
    // meet the second.
    for (const Case& c :
         {Case{"Configure", "configure 80000046\n"}, Case{"Apply", "apply 80000046\n"}}) {
        SCOPED_TRACE(c.name);
        control.SetTable(c.table);
        ClearTrace();
        HvnEngineSettings settings;
        settings.cache_size_bytes = 4096;
        try {
            HvnEngine engine(locator, settings);
            ADD_FAILURE() << "built";
        } catch (const orx::CheckResultFailedException& failure) {
            // The control's 80000046 comes back as the result that the exception carries.
            EXPECT_EQ(failure.GetResult(), orx::eInvalidArg);
        }
        // Checked as a prefix, because the details of the failure follow it.
        EXPECT_TRUE(Traced(orx::kTraceError, "Error initializing HVN engine: ", true));
        EXPECT_TRUE(control.Saw("Shutdown"));
        EXPECT_EQ(control.Events().back(), "unloaded hvn_facade");
        for (const orx::iid_t id : kPublishedIds)
            EXPECT_FALSE(Answers(id)) << Hex(id);
        EXPECT_FALSE(Answers(hvn_facade::CacheIface::interface_id));
    }
}

// The destructor has to keep the failure to itself, for an exception leaving it would end the
// process, and it still has to unload the module afterwards.
TEST_F(HvnEngineTest, AFailingClientShutdownIsOnlyTraced)
{
    control.SetTable("shutdown 80000046\n");
    {
        HvnEngine engine(locator, HvnEngineSettings());
    }
    EXPECT_TRUE(Traced(orx::kTraceWarning, "Error shutting down HVN engine: 0x80000046 (", true));
    EXPECT_EQ(control.Events().back(), "unloaded hvn_facade");
}

TEST_F(HvnEngineTest, AMissingFacadeModuleFailsBeforeAnythingIsTraced)
{
    try {
        // The third argument names the facade module to load, here one that does not exist.
        HvnEngine engine(locator, HvnEngineSettings(), "no_such_hvn_facade");
        ADD_FAILURE() << "built";
    } catch (const orx::CheckResultFailedException&) {
    }
    EXPECT_FALSE(TraceMentions("Error initializing HVN engine"));
    // No events: the failure comes before the facade is asked for anything. The network module is
    // not left loaded either, and one of the published ids, taken as a sample, has no service.
    EXPECT_TRUE(control.Events().empty());
    EXPECT_FALSE(NetloomLoaded());
    EXPECT_FALSE(Answers(0x7916923B));
}

// ---- the URL-reputation check ----

struct CheckCase {
    const char* name;
    // The control's script, one entry a line. A url line gives the URL, the verdict (1 good, 2
    // bad, 7 an unexpected one), phishing, malware and ttl, and may end in skip; extra is an
    // answer without a URL, and result sets the code that the request returns.
    const char* table;
    std::vector<std::string> urls;
    zafsdk::UrlReputationAnswer verdict;
    // Records that must be among the captured ones. Others may be there too, and the order is not
    // checked, so an empty list leaves the verdict as the case's whole check.
    std::vector<std::pair<std::uint32_t, std::string>> lines;
};

TEST_F(HvnEngineTest, TheAnswersFoldIntoOneVerdict)
{
    const std::string ttl_line =
        "Hvn returned *Good* verdict for url 'http://good.example/', "
        "is_phishing=0 is_malware=0, ttl=30";
    // An answer counts when it is bad and not skipped: verdict 7 with both flags set changes
    // nothing, and neither does a bad answer beyond the number of URLs. The flags are joined over
    // the answers, so phishing from a.example and malware from b.example give both. In TimedOut
    // the bad answer was delivered along with the time-out result and still counts.
    const CheckCase cases[] = {
        {"GoodAndBad",
         "url http://good.example/ 1 0 0 30\nurl http://bad.example/x 2 1 0 77\n",
         {"http://good.example/", "http://bad.example/x"},
         {true, true, false},
         {{orx::kTraceDebug, "Url-reputation (hvn): requesting info for 2 urls"},
          {orx::kTraceInfo, ttl_line},
          {orx::kTraceInfo,
           "Hvn returned *Bad* verdict for url 'http://bad.example/x', "
           "is_phishing=1 is_malware=0, ttl=77"}}},
        {"Skipped",
         "url http://bad.example/ 2 1 1 5 skip\n",
         {"http://bad.example/"},
         {false, false, false},
         {{orx::kTraceInfo,
           "Hvn returned *Bad* verdict for url 'http://bad.example/', "
           "is_phishing=1 is_malware=1, ttl=5"}}},
        {"Unexpected",
         "url http://odd.example/ 7 1 1 0\n",
         {"http://odd.example/"},
         {false, false, false},
         {{orx::kTraceInfo,
           "Hvn returned *Unexpected* verdict for url 'http://odd.example/', "
           "is_phishing=1 is_malware=1, ttl=0"}}},
        {"UnknownUrl",
         "",
         {"http://new.example/"},
         {false, false, false},
         {{orx::kTraceInfo,
           "Hvn returned *Unknown* verdict for url 'http://new.example/', "
           "is_phishing=0 is_malware=0, ttl=0"}}},
        {"MoreAnswersThanUrls",
         "url http://good.example/ 1 0 0 30\nextra 2 1 1 9\n",
         {"http://good.example/"},
         {false, false, false},
         {{orx::kTraceInfo, ttl_line},
          {orx::kTraceError,
           "Url-reputation (hvn) returned more results than urls were requested"}}},
        {"MalwareAndPhishingFromTwoAnswers",
         "url http://a.example/ 2 1 0 1\nurl http://b.example/ 2 0 1 1\nurl http://c.example/ 2 0 "
         "0 1\n",
         {"http://a.example/", "http://b.example/", "http://c.example/"},
         {true, true, true},
         {}},
        {"TimedOut",
         "url http://bad.example/ 2 1 1 5\nresult 80000221\n",
         {"http://bad.example/"},
         {true, true, true},
         {{orx::kTraceWarning,
           "Timed out while sending request to url reputation service "
           "(hvn); will report 'clean' result"}}},
        {"NoUrls",
         "extra 2 1 1 1\n",
         {},
         {false, false, false},
         {{orx::kTraceDebug, "Url-reputation (hvn): requesting info for 0 urls"},
          {orx::kTraceError,
           "Url-reputation (hvn) returned more results than urls were requested"}}},
    };
    // One engine serves the cases in turn, so a verdict must not carry over into the next request.
    // It has no cache, so a URL used by several cases gets its answer from the current table.
    HvnEngine engine(locator, HvnEngineSettings());
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        control.SetTable(c.table);
        // Without this, a line traced for an earlier case, such as the one for good.example, could
        // satisfy a later one.
        ClearTrace();
        const zafsdk::UrlReputationAnswer verdict = engine.CheckUrls(c.urls);
        EXPECT_EQ(verdict.found, c.verdict.found);
        EXPECT_EQ(verdict.phishing, c.verdict.phishing);
        EXPECT_EQ(verdict.malware, c.verdict.malware);
        for (const auto& line : c.lines)
            EXPECT_TRUE(Traced(line.first, line.second)) << line.second;
    }
    // The event holds the number of URLs and the time-out in milliseconds: here the two URLs of
    // GoodAndBad and the default of 6000.
    EXPECT_TRUE(control.Saw("Request 2 6000"));
}

TEST_F(HvnEngineTest, AFacadeTimeOutIsACleanVerdictAndAFailureThrows)
{
    HvnEngineSettings settings;
    // Well below the delay of 5000 ms, so the request's limit is reached first.
    settings.timeout_ms = 300;
    HvnEngine engine(locator, settings);
    // The stand-in gives up at the request's time-out, with no answers.
    control.SetTable("url http://bad.example/ 2 1 1 5\ndelay 5000\n");
    const zafsdk::UrlReputationAnswer verdict = engine.CheckUrls({"http://bad.example/"});
    // No answer was delivered, so there is nothing to fold, unlike in the TimedOut case above.
    EXPECT_FALSE(verdict.found);
    EXPECT_TRUE(Traced(orx::kTraceWarning,
                       "Timed out while sending request to url reputation "
                       "service (hvn); will report 'clean' result"));
    EXPECT_FALSE(TraceMentions("Hvn returned"));

    // A failing result other than the time-out is not turned into a verdict: it leaves CheckUrls
    // as an exception with the facade's code.
    control.SetTable("result 80000046\n");
    try {
        engine.CheckUrls({"http://bad.example/"});
        ADD_FAILURE() << "no exception";
    } catch (const orx::CheckResultFailedException& failure) {
        EXPECT_EQ(failure.GetResult(), orx::eInvalidArg);
    }
}

// The scan time-out 0 sets no limit: the request waits for the facade's answer, however late.
TEST_F(HvnEngineTest, WithoutATimeLimitARequestWaitsForItsAnswer)
{
    HvnEngineSettings settings;
    settings.timeout_ms = hvn_facade::kNoTimeLimit;
    HvnEngine engine(locator, settings);
    // No limit is written in two ways: the client's record takes 0xFFFFFFFF seconds, while the
    // request itself is sent with 0, as the event below shows.
    EXPECT_EQ(control.client_settings.request_timeout_s, 0xFFFFFFFFu);
    control.SetTable("url http://bad.example/ 2 1 1 5\ndelay 300\n");
    const zafsdk::UrlReputationAnswer verdict = engine.CheckUrls({"http://bad.example/"});
    EXPECT_TRUE(verdict.found);
    EXPECT_TRUE(control.Saw("Request 1 0"));
    EXPECT_FALSE(TraceMentions("Timed out"));
}

// A facade that never answers ends a request without a limit only when its client is shut
// down: StopRequests does it, once, and later requests end at once.
TEST_F(HvnEngineTest, StopRequestsEndsARequestThatIsNeverAnswered)
{
    HvnEngineSettings settings;
    settings.timeout_ms = hvn_facade::kNoTimeLimit;
    auto engine = std::make_unique<HvnEngine>(locator, settings);
    control.SetTable("url http://bad.example/ 2 1 1 5\ndelay forever\n");
    zafsdk::UrlReputationAnswer verdict;
    // Set beforehand, so that the false checked after the join must come from the request and not
    // from the initial value.
    verdict.found = true;
    // The thread writes verdict through the reference, and the main thread reads it after the
    // join, so no lock is needed.
    std::thread request([&] { verdict = engine->CheckUrls({"http://bad.example/"}); });
    // Waits until the facade has the request. Stopping earlier would test the path of a later
    // request, which does not reach the facade.
    ASSERT_TRUE(orx_test::PollUntil([&] { return control.Saw("Request 1 0"); }));
    // The join is part of the bounded step, since it is the join that would hang if StopRequests
    // left the request waiting.
    orx_test::RunBounded("the request after StopRequests", [&] {
        engine->StopRequests();
        request.join();
    });
    EXPECT_FALSE(verdict.found);
    EXPECT_TRUE(Traced(orx::kTraceWarning,
                       "Timed out while sending request to url reputation "
                       "service (hvn); will report 'clean' result"));
    // The table still says to delay for ever, so this call can return only because a stopped
    // engine does not wait for an answer.
    EXPECT_FALSE(engine->CheckUrls({"http://bad.example/"}).found);
    engine.reset();
    // Destroying the engine must not shut the client down a second time after StopRequests has
    // done it.
    EXPECT_EQ(control.Count("Shutdown"), 1u);
}

// After StopRequests the shut-down client is not asked again, even by a request that it would
// answer at once: the request ends with no verdict, as one cut short by the shut-down.
TEST_F(HvnEngineTest, ARequestAfterStopRequestsDoesNotReachTheFacade)
{
    HvnEngine engine(locator, HvnEngineSettings());
    control.SetTable("url http://bad.example/ 2 1 1 5\n");
    // Shows first that the table does answer this URL, so that the later empty verdict is due to
    // StopRequests.
    ASSERT_TRUE(engine.CheckUrls({"http://bad.example/"}).found);
    engine.StopRequests();
    // The first request left a line with its answer, which would fail the last check of this test.
    ClearTrace();
    EXPECT_FALSE(engine.CheckUrls({"http://bad.example/"}).found);
    // Still one, the first: the second call did not become a request.
    EXPECT_EQ(control.Count("Request 1 6000"), 1u);
    EXPECT_TRUE(Traced(orx::kTraceWarning,
                       "Timed out while sending request to url reputation "
                       "service (hvn); will report 'clean' result"));
    EXPECT_FALSE(TraceMentions("Hvn returned"));
}

// With a time-out, a request to a facade that never answers ends at its time-out.
TEST_F(HvnEngineTest, ARequestThatIsNeverAnsweredEndsAtItsTimeOut)
{
    HvnEngineSettings settings;
    settings.timeout_ms = 300;
    HvnEngine engine(locator, settings);
    control.SetTable("url http://bad.example/ 2 1 1 5\ndelay forever\n");
    EXPECT_FALSE(engine.CheckUrls({"http://bad.example/"}).found);
    EXPECT_TRUE(control.Saw("Request 1 300"));
    EXPECT_TRUE(TraceMentions("Timed out while sending request"));
}

// The facade stand-in's own time, which benchmarks take out of what they measure, leaves out its
// calls into the SDK and the wait for its answer: a request answered after 300 ms counts far
// less than that.
TEST_F(HvnEngineTest, TheFacadeStandInsOwnTimeLeavesOutItsWait)
{
    const orx_test::TempFolder folder;
    const std::string file = folder.File("own_time");
    {
        // Declared before the engine and so destroyed after it: the variable is set while the
        // module is loaded and still set when it is unloaded.
        const orx_test::ScopedEnvironment counting(standins::kHvnFacadeTimeFileVariable,
                                                   file.c_str());
        HvnEngineSettings settings;
        settings.cache_size_bytes = 1024;
        HvnEngine engine(locator, settings);
        control.SetTable("url http://bad.example/ 2 1 1 5\ndelay 300\n");
        EXPECT_TRUE(engine.CheckUrls({"http://bad.example/"}).found);
    }
    // One line, written as the module was unloaded.
    std::ifstream in(file);
    std::uint64_t stretches = 0, nanoseconds = 0;
    // The line holds two numbers, the count of the measured stretches and their total in
    // nanoseconds.
    ASSERT_TRUE(in >> stretches >> nanoseconds);
    EXPECT_GE(stretches, 1u);
    // This is 100 ms, a third of the scripted delay: had the wait been counted, the total would be
    // about three times the bound.
    EXPECT_LT(nanoseconds, 100u * 1000 * 1000);
}

// ---- the facade's general requests, which the reputation module sends ----

TEST_F(HvnEngineTest, TheFacadeAnswersGeneralRequestsFromItsTable)
{
    HvnEngine engine(locator, HvnEngineSettings());
    orx::objptr_t<hvn_facade::IHvnClientFacade> facade;
    ASSERT_EQ(orx::LookUpService(locator, facade), orx::sOk);
    // Zeros and 0xFF inside the request show that it is passed as bytes with a length and not as
    // text; the event below has it as 010000ff07.
    const std::uint8_t request[] = {0x01, 0x00, 0x00, 0xFF, 0x07};
    const orx::ConstByteRange range{request, request + sizeof request};
    const auto ask = [&](const char* service, orx::vector_t<std::uint8_t>& response) {
        return facade->MakeSyncRequest(orx::string8_t(service), range, 1000, &response);
    };

    // The response is written as pairs of hexadecimal digits: 0a0bff is the three bytes 0x0A, 0x0B
    // and 0xFF.
    control.SetTable("sync 0a0bff\n");
    orx::vector_t<std::uint8_t> response;
    ASSERT_EQ(ask("zaf", response), orx::sOk);
    EXPECT_EQ(std::vector<std::uint8_t>(response.begin(), response.end()),
              (std::vector<std::uint8_t>{0x0A, 0x0B, 0xFF}));
    EXPECT_TRUE(control.Saw("MakeSyncRequest zaf 010000ff07 1000"));

    // Shared by the two calls that fail; neither may leave anything in it.
    orx::vector_t<std::uint8_t> refused;
    EXPECT_EQ(ask("other", refused), orx::eInvalidArg);
    // The table gives both a response and a failing code: the code is returned and the response is
    // not handed over.
    control.SetTable("sync 0a\nsync-result 80000221\n");
    EXPECT_EQ(ask("zaf", refused), orx::eOperationTimeout);
    EXPECT_TRUE(refused.empty());
    // A null response is refused with a result and is not written through.
    EXPECT_EQ(facade->MakeSyncRequest(orx::string8_t("zaf"), range, 1000, nullptr),
              orx::eInvalidArg);
}

// ---- a scan that stops waiting before the facade answers ----

TEST_F(HvnEngineTest, AScanStopsWaitingAtItsDeadlineAndTheLateAnswerReachesNobody)
{
    HvnEngineSettings cloud;
    // Three times matter here: the scan gives up after 100 ms, the answer comes after 400 and the
    // cloud request's own limit is 5000. So the scan ends first, and the answer that follows is a
    // real one and not a time-out.
    cloud.timeout_ms = 5000;
    auto engine = std::make_unique<HvnEngine>(locator, cloud);
    // The facade answers well after the scan's deadline, within its own time-out.
    control.SetTable("url http://late.example/ 2 1 1 5\ndelay 400\n");
    zafsdk_test::FakeAntispamCheck antispam;
    antispam.urls = {"http://late.example/"};
    zafsdk::EngineSettings settings;
    settings.timeout_ms = 100;
    const orx::objptr_t<zafsdk::HvnState> state = zafsdk::HvnState::Create(locator, true);
    // The scanner gets plain pointers to the fake check, the engine and the state. The engine and
    // the scanner are held by unique_ptr, so that the test can destroy them in the order it needs.
    auto scanner = std::make_unique<zafsdk::Scanner>(
        locator, zafsdk::AntiPhishingEngines(), &antispam, engine.get(), state.get(), settings);
    ClearTrace();
    {
        auto message = std::make_unique<zafsdk::MessageEnvelope>();
        message->message = "Subject: late\r\n\r\nhttp://late.example/\r\n";
        auto result = std::make_unique<zafsdk::CheckResult>(zafsdk::CheckResult::Kind::kSync);
        scanner->Scan(*message, *result);
        EXPECT_EQ(result->status, NOT_SPAM);
        EXPECT_TRUE(Traced(orx::kTraceInfo,
                           "Timed out waiting for heuristic anti-phishing or "
                           "url-reputation results; will report CLEAN status"));
        // No answer is traced yet, so the scan returned before it came.
        EXPECT_FALSE(TraceMentions("Hvn returned"));
        // The scan's message, result and URL list go while the request still runs.
        antispam.urls.clear();
    }
    // Tear-down of the scanner waits for the task, which then gets its answer for nobody, and
    // only after it the engine goes with the facade module.
    scanner.reset();
    // This record was not there when the scan returned, so it was written by the time the reset
    // ended: the task ran to its end and was not dropped.
    EXPECT_TRUE(Traced(orx::kTraceInfo,
                       "Hvn returned *Bad* verdict for url "
                       "'http://late.example/', is_phishing=1 is_malware=1, ttl=5"));
    engine.reset();
    EXPECT_EQ(control.Events().back(), "unloaded hvn_facade");
}

// ---- the cloud's on/off state ----

TEST_F(HvnEngineTest, TheStateSaysWhetherTheCloudIsOn)
{
    for (const bool enabled : {false, true}) {
        ClearTrace();
        const orx::objptr_t<zafsdk::HvnState> state = zafsdk::HvnState::Create(locator, enabled);
        EXPECT_TRUE(Traced(orx::kTraceInfo, enabled ? "Hvn is ENABLED" : "Hvn is DISABLED"));
        EXPECT_EQ(state->IsEnabled(), enabled);
        void* face = nullptr;
        // QueryInterface hands out a reference with the pointer, which the Release below gives
        // back.
        ASSERT_EQ(state->QueryInterface(hvn_facade::IHvnState::interface_id, &face), orx::sOk);
        // The interface asks the opposite question: IsDisabled gives 0 for an enabled state and 1
        // for a disabled one.
        EXPECT_EQ(static_cast<hvn_facade::IHvnState*>(face)->IsDisabled(), enabled ? 0 : 1);
        static_cast<hvn_facade::IHvnState*>(face)->Release();
        // The variable still holds the pointer of the first query, so the null checked next shows
        // that a refused query clears it.
        EXPECT_EQ(state->QueryInterface(0x1234, &face), orx::eNoInterface);
        EXPECT_EQ(face, nullptr);
    }
}

}  // namespace
