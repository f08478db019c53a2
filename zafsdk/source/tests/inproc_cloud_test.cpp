// The in-process engine with and without option CLOUD: the cloud's on/off state in the service
// registry, the cloud reputation engine over the built network module and the stand-in facade
// (scripted through its control service in the engine's locator), the URL reputation of scans,
// and the tear-down of all of it with the engine.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "inproc_facade_fixture.h"
#include "orx/service_lookup.h"
#include "orx_test/gate.h"
#include "zafsdk/source/tests/async_callbacks.h"
#include "zafsdk/source/inproc_engine_impl.h"

namespace zafsdk_test {
namespace {

class InprocCloudTest : public InprocFacadeTest {
protected:
    void SetUp() override
    {
        InprocFacadeTest::SetUp();
        // The IP reputation client has tests of its own.
        ASSERT_EQ(ZAF_DisableOption(handle, IP_REPUTATION), ZAF_S_OK);
    }
    orx::objptr_t<hvn_facade::IHvnState> State()
    {
        orx::objptr_t<hvn_facade::IHvnState> state;
        orx::LookUpService(engine().locator(), state);
        return state;
    }
    zafsdk::InprocEngineImpl& inproc()
    {
        return static_cast<zafsdk::InprocEngineImpl&>(engine().CheckInprocInitialized());
    }
    // A scan of a message in which the anti-spam check finds `urls`; its verdict in `status`.
    _zaf_check_result_t Scan(const std::vector<std::string>& urls)
    {
        made_check->urls = urls;
        const _zaf_message_t message = Message();
        _zaf_check_result_t result = 0;
        status = ZAF_ScanMessage(handle, message, &result);
        EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
        return result;
    }
    // The engine with the cloud and no scan time-out, the facade answering from `table`.
    void StartWithoutTimeOut(const std::string& table)
    {
        ASSERT_EQ(ZAF_SetTimeout(handle, 0), ZAF_S_OK);
        ASSERT_EQ(ZAF_EnableOption(handle, CLOUD), ZAF_S_OK);
        control.SetTable(table);
        ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    }
    static bool HasHeader(_zaf_check_result_t result, const std::string& header)
    {
        int count = 0;
        const char** headers = ZAF_GetResultServiceHeaders(result, &count);
        for (int i = 0; headers && i < count; ++i)
            if (header == headers[i])
                return true;
        return false;
    }

    _zaf_status_t status = ERROR;
};

TEST_F(InprocCloudTest, WithoutTheCloudOnlyTheStateIsPublished)
{
    ClearTrace();
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(Traced("Hvn is DISABLED"));
    ASSERT_TRUE(State());
    EXPECT_EQ(State()->IsDisabled(), 1);
    EXPECT_EQ(inproc().hvn_engine(), nullptr);
    EXPECT_TRUE(control.Events().empty());
    // Scans with URLs do not ask the cloud.
    const _zaf_check_result_t result = Scan({"http://bad.example/"});
    EXPECT_EQ(ZAF_GetResultRating(result), 0);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    EXPECT_TRUE(control.Events().empty());
}

TEST_F(InprocCloudTest, WithTheCloudScansAskForTheUrlsAndMalwareCounts)
{
    ASSERT_EQ(ZAF_EnableOption(handle, CLOUD), ZAF_S_OK);
    ASSERT_LE(ZAF_DisableOption(handle, ZAF_PROVIDE_STATISTICS), ZAF_S_FALSE);
    ASSERT_EQ(ZAF_SetCloudCacheSize(handle, 1), ZAF_S_OK);
    control.SetTable(
        "url http://bad.example/ 2 0 1 60\n"
        "url http://phish.example/ 2 1 0 60\n");
    ClearTrace();
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(Traced("Hvn is ENABLED"));
    ASSERT_NE(inproc().hvn_engine(), nullptr);
    ASSERT_NE(inproc().hvn_engine()->cache(), nullptr);
    EXPECT_EQ(inproc().hvn_engine()->cache()->limit_bytes(), 1024u);
    EXPECT_TRUE(control.Saw("Configure"));
    EXPECT_EQ(control.client_settings.request_timeout_s, 6u);
    // The permission service is the facade's now.
    EXPECT_TRUE(control.Saw("SetPermissions 2"));
    EXPECT_TRUE(Traced("HVN permissions are set, statistics is disabled"));
    ASSERT_TRUE(State());
    EXPECT_EQ(State()->IsDisabled(), 0);

    ClearTrace();
    _zaf_check_result_t result = Scan({"http://good.example/", "http://bad.example/"});
    EXPECT_EQ(status, SPAM);
    EXPECT_EQ(ZAF_GetResultRating(result), 100);
    EXPECT_STREQ(ZAF_GetResultMethod(result), "url-reputation");
    EXPECT_TRUE(Traced("Url-reputation (hvn): requesting info for 2 urls"));
    EXPECT_TRUE(
        Traced("Hvn returned *Bad* verdict for url 'http://bad.example/', is_phishing=0 "
               "is_malware=1, ttl=60"));
    EXPECT_TRUE(HasHeader(result, "Reason: malware"));
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);

    // Without anti-phishing a phishing answer alone leaves the message clean.
    result = Scan({"http://phish.example/"});
    EXPECT_EQ(status, NOT_SPAM);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);

    // A failing facade leaves the scan's verdict as it was.
    control.SetTable("result 80000046\n");
    ClearTrace();
    result = Scan({"http://bad.example/"});
    EXPECT_EQ(status, NOT_SPAM);
    EXPECT_TRUE(TraceMentions("Error running url-reputation (hvn/cloud) check: "));
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);

    ASSERT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    handle = 0;
    // With a scan time-out the client is shut down once, after the scans, just before the
    // module is unloaded.
    const std::vector<std::string> events = control.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(control.Count("Shutdown"), 1u);
    EXPECT_EQ(events[events.size() - 2], "Shutdown");
    EXPECT_EQ(events.back(), "unloaded hvn_facade");
}

TEST_F(InprocCloudTest, AFacadeThatRefusesItsConfigurationFailsTheStart)
{
    ASSERT_EQ(ZAF_EnableOption(handle, CLOUD), ZAF_S_OK);
    control.SetTable("configure 80000046\n");
    ClearTrace();
    EXPECT_NE(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(TraceMentions("Error initializing HVN engine: "));
    EXPECT_TRUE(TraceMentions("Can't construct InprocEngine"));
    EXPECT_FALSE(engine().IsInprocInitialized());
    ASSERT_FALSE(control.Events().empty());
    EXPECT_EQ(control.Events().back(), "unloaded hvn_facade");
    EXPECT_FALSE(State());
    // The facade mended, the next start succeeds.
    control.SetTable("");
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
}

// ZAF_SetTimeout(0) sets no time limit: the cloud check waits for the facade's answer, however
// late it comes.
TEST_F(InprocCloudTest, WithoutAScanTimeOutTheCloudCheckWaitsForItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(
        StartWithoutTimeOut("url http://bad.example/ 2 0 1 60\ndelay 300\n"));
    const _zaf_check_result_t result = Scan({"http://bad.example/"});
    EXPECT_EQ(status, SPAM);
    EXPECT_TRUE(control.Saw("Request 1 0"));
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
}

// Without a time limit a facade that never answers would hold its scans for ever: the engine's
// destruction ends their cloud requests first, an asynchronous scan's and a synchronous one's,
// which then come back clean, and returns.
TEST_F(InprocCloudTest, DestroyingTheEngineEndsCloudChecksThatAreNeverAnswered)
{
    ASSERT_NO_FATAL_FAILURE(
        StartWithoutTimeOut("url http://bad.example/ 2 0 1 60\ndelay forever\n"));
    made_check->urls = {"http://bad.example/"};
    Callbacks calls;
    const _zaf_message_t queued = Message();
    _zaf_scan_id_t id = 0;
    ASSERT_EQ(ZAF_ScanMessageAsync(handle, queued, &Callbacks::Record, &id, &calls), ZAF_S_OK);
    std::thread sync([&] {
        const _zaf_message_t message = Message();
        _zaf_check_result_t result = 0;
        status = ZAF_ScanMessage(handle, message, &result);
        ZAF_DestroyCheckResult(result);
        ZAF_DestroyMessage(message);
    });
    const bool asked = orx_test::PollUntil([&] { return control.Count("Request 1 0") == 2; });
    orx_test::RunBounded("ZAF_DestroyEngine", [&] {
        EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
        sync.join();
    });
    handle = 0;
    EXPECT_TRUE(asked);
    EXPECT_EQ(status, NOT_SPAM);
    ASSERT_TRUE(calls.WaitFor(1));
    EXPECT_EQ(calls.ids[0], id);
    EXPECT_EQ(calls.statuses[0], NOT_SPAM);
    EXPECT_EQ(control.Count("Shutdown"), 1u);
    EXPECT_EQ(control.Events().back(), "unloaded hvn_facade");
    EXPECT_EQ(ZAF_DestroyMessage(queued), ZAF_S_OK);
}

// With a time-out the cloud checks in flight end by themselves: the engine's destruction leaves
// them their answers, so that an asynchronous scan whose answer comes late still gets the
// cloud's verdict, and shuts the client down after the scans.
TEST_F(InprocCloudTest, DestroyingTheEngineLeavesCloudChecksWithATimeOutTheirAnswers)
{
    ASSERT_EQ(ZAF_EnableOption(handle, CLOUD), ZAF_S_OK);
    control.SetTable("url http://bad.example/ 2 0 1 60\ndelay 300\n");
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    made_check->urls = {"http://bad.example/"};
    Callbacks calls;
    const _zaf_message_t queued = Message();
    _zaf_scan_id_t id = 0;
    ASSERT_EQ(ZAF_ScanMessageAsync(handle, queued, &Callbacks::Record, &id, &calls), ZAF_S_OK);
    const bool asked = orx_test::PollUntil([&] { return control.Saw("Request 1 6000"); });
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    handle = 0;
    EXPECT_TRUE(asked);
    ASSERT_TRUE(calls.WaitFor(1));
    EXPECT_EQ(calls.ids[0], id);
    EXPECT_EQ(calls.statuses[0], SPAM);
    const std::vector<std::string> events = control.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(control.Count("Shutdown"), 1u);
    EXPECT_EQ(events[events.size() - 2], "Shutdown");
    EXPECT_EQ(ZAF_DestroyMessage(queued), ZAF_S_OK);
}

}  // namespace
}  // namespace zafsdk_test
