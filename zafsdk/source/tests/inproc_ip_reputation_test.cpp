// The IP reputation client of the in-process engine: with options CLOUD and IP_REPUTATION the
// engine loads the built reputation engine module, which sends its requests through the stand-in
// cloud client facade (scripted through its control service in the engine's locator), and
// ZAF_CheckIpReputation reports the cloud's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "inproc_facade_fixture.h"
#include "zafsdk/host_tests/host_verdict.h"

namespace zafsdk_test {
namespace {

// Reputation answers with the overall code alone, as hexadecimal bytes for the facade's table.
constexpr const char* kNoVerdict = "080400010100";
constexpr const char* kTrusted = "080401010100";
constexpr const char* kSpam = "080403010100";
constexpr const char* kProbableSpam = "080404010100";
constexpr const char* kNotDetected = "080406010100";
constexpr const char* kServerError = "080414010100";
constexpr const char* kServerTimeout = "080415010100";
// A packet of another kind: an empty response.
constexpr const char* kOtherPacket = "02020000";

class InprocIpReputationTest : public InprocFacadeTest {
protected:
    void SetUp() override
    {
        InprocFacadeTest::SetUp();
        ASSERT_EQ(ZAF_EnableOption(handle, CLOUD), ZAF_S_OK);
        ASSERT_LE(ZAF_EnableOption(handle, IP_REPUTATION), ZAF_S_FALSE);
    }

    struct Outcome : host_verdict::Verdict {
        _zaf_error_t error = ZAF_E_FAILED;
    };

    Outcome Check(const char* address)
    {
        _zaf_check_result_t result = 0;
        Outcome outcome;
        const _zaf_status_t status = ZAF_CheckIpReputation(handle, address, &result);
        static_cast<host_verdict::Verdict&>(outcome) = host_verdict::ReadVerdict(status, result);
        outcome.error = ZAF_GetResultError(result);
        EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
        return outcome;
    }

    std::vector<std::string> SyncRequests()
    {
        std::vector<std::string> requests;
        for (const std::string& event : control.Events())
            if (event.rfind("MakeSyncRequest", 0) == 0)
                requests.push_back(event);
        return requests;
    }
};

TEST_F(InprocIpReputationTest, ASpamAnswerMakesTheAddressSpam)
{
    control.SetTable(std::string("sync ") + kSpam + "\n");
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    const Outcome outcome = Check("192.0.2.10");
    EXPECT_EQ(outcome.status, SPAM);
    EXPECT_EQ(outcome.error, ZAF_S_OK);
    EXPECT_EQ(outcome.rating, 100);
    EXPECT_EQ(outcome.method, "IP reputation");
    EXPECT_EQ(outcome.headers, std::vector<std::string>{"spam ip-address"});
    // 01 00 00 FF, then the reputation request with the reversed address; the scan time-out.
    EXPECT_EQ(SyncRequests(), std::vector<std::string>{
                                  "MakeSyncRequest zaf 010000ff070e010c010a31302e322e302e313932 6000"});
}

TEST_F(InprocIpReputationTest, MapsEveryAnswer)
{
    struct Case {
        const char* table;
        _zaf_status_t status;
        _zaf_error_t error;
        int rating;
    };
    const Case cases[] = {
        {kTrusted, NOT_SPAM, ZAF_S_OK, 0},
        {kNotDetected, NOT_SPAM, ZAF_S_OK, 0},
        // A probable-spam answer is reported as not spam.
        {kProbableSpam, NOT_SPAM, ZAF_S_OK, 0},
        {kServerTimeout, ERROR, ZAF_E_TIMEOUT, -1},
        {kNoVerdict, ERROR, ZAF_E_BAD_PARAMETER, -1},
        {kServerError, ERROR, ZAF_E_BAD_PARAMETER, -1},
        {kOtherPacket, ERROR, ZAF_E_BAD_PARAMETER, -1},
    };
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        control.SetTable(std::string("sync ") + c.table + "\n");
        const Outcome outcome = Check("10.0.0.1");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.rating, c.rating);
        if (c.error == ZAF_S_OK) {
            EXPECT_EQ(outcome.method, "IP reputation");
            EXPECT_TRUE(outcome.headers.empty());
        }
    }
    // No answer at all: the cloud gave no verdict.
    control.SetTable("");
    EXPECT_EQ(Check("10.0.0.1").error, ZAF_E_FAILED);
    // The facade's own failure passes unchanged.
    control.SetTable("sync-result 80000221\n");
    EXPECT_EQ(Check("10.0.0.1").error, ZAF_E_TIMEOUT);
}

TEST_F(InprocIpReputationTest, TextsThatAreNoWholeAddressAreRefusedWithoutARequest)
{
    control.SetTable(std::string("sync ") + kSpam + "\n");
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    for (const char* text : {"1.2.3.456", "1234.2.3.4", "999.1.1.1.1", "host.example", ""}) {
        SCOPED_TRACE(text);
        const Outcome outcome = Check(text);
        EXPECT_EQ(outcome.status, ERROR);
        EXPECT_EQ(outcome.error, ZAF_E_BAD_PARAMETER);
    }
    EXPECT_TRUE(SyncRequests().empty());
    EXPECT_EQ(Check("[192.0.2.10]").status, SPAM);
}

TEST_F(InprocIpReputationTest, ACheckWaitingForTheCloudHoldsNoOtherEngineBack)
{
    control.SetTable(std::string("delay 3000\nsync ") + kSpam + "\n");
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    std::atomic<bool> checked{false};
    _zaf_status_t status = ERROR;
    std::thread check([&] {
        status = Check("192.0.2.10").status;
        checked = true;
    });
    while (SyncRequests().empty())
        std::this_thread::yield();
    // A second engine is refused under the engine table's write lock: the waiting check holds
    // no lock that would keep it.
    _zaf_engine_t other = 0;
    EXPECT_EQ(ZAF_CreateEngine(&other, 1, working_dir.c_str(), bases_dir.c_str()),
              ZAF_E_ALREADY_INITIALIZED);
    EXPECT_FALSE(checked);
    check.join();
    EXPECT_EQ(status, SPAM);
}

TEST_F(InprocIpReputationTest, WithoutTheOptionTheEngineHasNoClient)
{
    ASSERT_EQ(ZAF_DisableOption(handle, IP_REPUTATION), ZAF_S_OK);
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_EQ(Check("10.0.0.1").error, ZAF_E_SERVICE_DISABLED);
    EXPECT_TRUE(SyncRequests().empty());
}

}  // namespace
}  // namespace zafsdk_test
