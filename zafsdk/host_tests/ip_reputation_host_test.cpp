// The IP reputation check as a host program meets it, through the public header and
// libzafsdk.so.6 only: options CLOUD and IP_REPUTATION on, the library loads the reputation
// engine module, whose requests go through the stand-in cloud client facade, which answers from
// the table file its environment variable names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host_log.h"
#include "host_verdict.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/zafsdk.h"

namespace ip_reputation_host_test {
namespace {

constexpr const char* kTableVariable = "ZAF_HVN_FACADE_TABLE";

class IpReputationHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        Answer("");
        ASSERT_EQ(::setenv(kTableVariable, table.c_str(), 1), 0);
        ASSERT_EQ(ZAF_CreateEngine(&engine, 1, working_dir.c_str(), bases_dir.c_str()), ZAF_S_OK);
        // The cloud checks alone: no databases are needed.
        for (_zaf_option_t option : {ANTI_PHISHING, REPUTATION_FILTERING, ANTI_SPAM})
            ASSERT_EQ(ZAF_DisableOption(engine, option), ZAF_S_OK);
        ASSERT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    }
    void TearDown() override
    {
        if (engine) {
            EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
        }
        ::unsetenv(kTableVariable);
    }

    // The facade answers every request with these bytes (hexadecimal).
    void Answer(const std::string& hex)
    {
        std::ofstream(table) << (hex.empty() ? "" : "sync " + hex + "\n");
    }

    host_verdict::Verdict Check(const char* address, _zaf_error_t* error)
    {
        _zaf_check_result_t result = 0;
        const _zaf_status_t status = ZAF_CheckIpReputation(engine, address, &result);
        const host_verdict::Verdict verdict = host_verdict::ReadVerdict(status, result);
        *error = ZAF_GetResultError(result);
        EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
        return verdict;
    }

    orx_test::TempFolder folder;
    const std::string working_dir = folder.File("Temp");
    const std::string bases_dir = folder.File("bases");
    const std::string table = folder.File("hvn_table.txt");
    _zaf_engine_t engine = 0;
};

TEST_F(IpReputationHostTest, TheCloudsVerdictOnAnAddress)
{
    _zaf_error_t error = ZAF_E_FAILED;
    // Spam.
    Answer("080403010100");
    host_verdict::Verdict verdict = Check("192.0.2.10", &error);
    EXPECT_EQ(verdict.status, SPAM);
    EXPECT_EQ(error, ZAF_S_OK);
    EXPECT_EQ(verdict.rating, 100);
    EXPECT_EQ(verdict.method, "IP reputation");
    EXPECT_EQ(verdict.headers, std::vector<std::string>{"spam ip-address"});
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(), "API CALL: ZAF_CheckIpReputation"));

    // Trusted.
    Answer("080401010100");
    verdict = Check("192.0.2.10", &error);
    EXPECT_EQ(verdict.status, NOT_SPAM);
    EXPECT_EQ(verdict.rating, 0);
    EXPECT_EQ(verdict.method, "IP reputation");
    EXPECT_TRUE(verdict.headers.empty());

    // The cloud timed out.
    Answer("080415010100");
    EXPECT_EQ(Check("192.0.2.10", &error).status, ERROR);
    EXPECT_EQ(error, ZAF_E_TIMEOUT);
}

TEST_F(IpReputationHostTest, OnlyAWholeAddressIsAskedAbout)
{
    Answer("080403010100");
    _zaf_error_t error = ZAF_S_OK;
    // The text holds 1.2.3.45 but is no address.
    EXPECT_EQ(Check("1.2.3.456", &error).status, ERROR);
    EXPECT_EQ(error, ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(Check(nullptr, &error).status, ERROR);
    EXPECT_EQ(error, ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(Check("[192.0.2.10]", &error).status, SPAM);
}

}  // namespace
}  // namespace ip_reputation_host_test
