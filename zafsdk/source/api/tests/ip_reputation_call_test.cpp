// The IP-reputation query of the C interface on an engine before and after its in-process
// initialisation: the verdict it returns and the result it hands out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api_engine_fixture.h"

namespace {

using zafsdk_test::ClearTrace;
using zafsdk_test::TraceLines;
using IpReputationCallTest = zafsdk_test::ApiEngineTest;

// The verdict, and the error of the handed-out result (which is destroyed).
struct Outcome {
    _zaf_status_t status;
    _zaf_error_t error;
};

Outcome Check(_zaf_engine_t engine, const char* ip)
{
    _zaf_check_result_t result = 0;
    const _zaf_status_t status = ZAF_CheckIpReputation(engine, ip, &result);
    EXPECT_NE(result, 0u);
    const _zaf_error_t error = ZAF_GetResultError(result);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    return {status, error};
}

TEST_F(IpReputationCallTest, RefusalsAreErrorVerdictsWithTheirErrorInTheResult)
{
    struct Case {
        const char* name;
        const char* ip;
        _zaf_option_t off;
        _zaf_error_t error;
    };
    const Case cases[] = {
        {"NullAddress", nullptr, HEURISTIC, ZAF_E_BAD_PARAMETER},
        {"NotInitialised", "192.0.2.1", HEURISTIC, ZAF_E_NOT_INITIALIZED},
        {"CloudOff", "192.0.2.1", CLOUD, ZAF_E_SERVICE_DISABLED},
        {"IpReputationOff", "192.0.2.1", IP_REPUTATION, ZAF_E_SERVICE_DISABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZAF_DisableOption(handle, c.off), ZAF_S_OK);
        ClearTrace();
        const Outcome outcome = Check(handle, c.ip);
        EXPECT_EQ(outcome.status, ERROR);
        EXPECT_EQ(outcome.error, c.error);
        // The entry line alone: no exit line and no trace of the refusal.
        EXPECT_EQ(TraceLines(), std::vector<std::string>{"API CALL: ZAF_CheckIpReputation"});
        ASSERT_EQ(ZAF_EnableOption(handle, c.off), ZAF_S_OK);
    }
}

TEST_F(IpReputationCallTest, UnknownEngineAndNoResultPointer)
{
    ClearTrace();
    const Outcome outcome = Check(handle + 1, "192.0.2.1");
    EXPECT_EQ(outcome.status, ERROR);
    EXPECT_EQ(outcome.error, ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(ZAF_CheckIpReputation(handle, nullptr, nullptr), ERROR);
}

TEST_F(IpReputationCallTest, InitialisedEngineAsksItsInProcessHalf)
{
    auto inproc = std::make_unique<zafsdk_test::RecordingInprocEngine>();
    zafsdk_test::RecordingInprocEngine* recorder = inproc.get();
    engine().SetInprocEngine(std::move(inproc));
    _zaf_check_result_t result = 0;
    EXPECT_EQ(ZAF_CheckIpReputation(handle, "192.0.2.1", &result), SPAM);
    EXPECT_EQ(recorder->checked_addresses, std::vector<std::string>{"192.0.2.1"});
    EXPECT_EQ(ZAF_GetResultError(result), ZAF_S_OK);
    EXPECT_EQ(ZAF_GetResultRating(result), 100);
    EXPECT_STREQ(ZAF_GetResultMethod(result), "IP reputation");
    int count = 0;
    const char** headers = ZAF_GetResultServiceHeaders(result, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(headers[0], "spam ip-address");
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);

    // With CLOUD off the in-process half is not asked.
    engine().settings().options[CLOUD] = 0;
    EXPECT_EQ(Check(handle, "192.0.2.2").error, ZAF_E_SERVICE_DISABLED);
    EXPECT_EQ(recorder->checked_addresses.size(), 1u);
}

}  // namespace
