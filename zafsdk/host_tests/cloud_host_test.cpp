// The cloud URL reputation as a host program meets it, through the public header and
// libzafsdk.so.6 only: option CLOUD on, the library loads the network module and the stand-in
// cloud client facade, which answers from the table file its environment variable names, and the
// URLs the scanning engine finds are judged by it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_log.h"
#include "host_verdict.h"
#include "orx_test/temp_folder.h"
#include "standin_files.h"
#include "test_paths.h"
#include "zafsdk/zafsdk.h"

namespace cloud_host_test {
namespace {

// The stand-in facade's table file, named by this variable of its environment.
constexpr const char* kTableVariable = "ZAF_HVN_FACADE_TABLE";

const std::vector<std::string> kRules = {"version 5 7 12 host rules", "word 150 - cheap pills"};

class CloudHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(table) << "url http://malware.example/get 2 0 1 300\n"
                                "url http://phish.example/login 2 1 0 300\n"
                                "url http://fine.example/ 1 0 0 300\n";
        ASSERT_EQ(::setenv(kTableVariable, table.c_str(), 1), 0);
        ASSERT_EQ(ZAF_CreateEngine(&engine, 1, working_dir.c_str(), bases_dir.c_str()), ZAF_S_OK);
        // CLOUD stays on, as by default; the other checks have tests of their own.
        for (_zaf_option_t option : {ANTI_PHISHING, REPUTATION_FILTERING, IP_REPUTATION})
            ASSERT_EQ(ZAF_DisableOption(engine, option), ZAF_S_OK);
        ASSERT_EQ(ZAF_SetCloudCacheSize(engine, 16), ZAF_S_OK);
        ASSERT_TRUE(zaf_standin::WriteUpdate(test_paths::kStandinUpdateDir, source, kRules, true));
        ASSERT_EQ(ZAF_Update(engine, source.c_str(), 0), ZAF_S_OK);
        ASSERT_EQ(ZAF_InitializeInprocMode(engine), ZAF_S_OK);
    }
    void TearDown() override
    {
        if (engine) {
            EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
        }
        ::unsetenv(kTableVariable);
    }

    host_verdict::Verdict Scan(const std::string& text)
    {
        _zaf_message_t message = 0;
        EXPECT_EQ(
            ZAF_PrepareMessage(&message, text.data(), static_cast<std::uint32_t>(text.size())),
            ZAF_S_OK);
        _zaf_check_result_t result = 0;
        const _zaf_status_t status = ZAF_ScanMessage(engine, message, &result);
        const host_verdict::Verdict verdict = host_verdict::ReadVerdict(status, result);
        EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
        EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
        return verdict;
    }

    orx_test::TempFolder folder;
    const std::string working_dir = folder.File("Temp");
    const std::string bases_dir = folder.File("bases");
    const std::string source = folder.File("source");
    const std::string table = folder.File("hvn_table.txt");
    _zaf_engine_t engine = 0;
};

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& seen : lines)
        if (seen == line)
            return true;
    return false;
}

TEST_F(CloudHostTest, AMalwareUrlMakesTheMessageSpam)
{
    const std::string log = host_log::ReadLog();
    EXPECT_TRUE(host_log::LogHasLine(log, "Hvn is ENABLED"));

    const host_verdict::Verdict bad =
        Scan("Subject: files\r\n\r\nSee http://fine.example/ and http://malware.example/get now.");
    EXPECT_EQ(bad.status, SPAM);
    EXPECT_EQ(bad.rating, 100);
    EXPECT_EQ(bad.method, "url-reputation");
    EXPECT_TRUE(Has(bad.headers, "Reason: malware"));
    EXPECT_TRUE(
        host_log::LogHasLine(host_log::ReadLog(),
                             "Hvn returned *Bad* verdict for url 'http://malware.example/get', "
                             "is_phishing=0 is_malware=1, ttl=300"));

    // Without anti-phishing, a phishing answer does not count.
    const host_verdict::Verdict phishing =
        Scan("Subject: login\r\n\r\nGo to http://phish.example/login please.");
    EXPECT_EQ(phishing.status, NOT_SPAM);
    EXPECT_EQ(phishing.rating, 0);

    const host_verdict::Verdict fine =
        Scan("Subject: lunch\r\n\r\nMenu at http://fine.example/ today.");
    EXPECT_EQ(fine.status, NOT_SPAM);
    EXPECT_EQ(fine.method, "rules: none");

    // The facade kept its answers in the SDK's cache: the second time it is answered there.
    EXPECT_EQ(Scan("Subject: again\r\n\r\nhttp://malware.example/get").status, SPAM);
    EXPECT_TRUE(host_log::LogHasLine(host_log::ReadLog(), "Object is retrieved from cache: " +
                                                              std::string("687474703a2f2f6d616c77"
                                                                          "6172652e6578616d706c65"
                                                                          "2f676574")));
}

TEST_F(CloudHostTest, TheEngineStillScansWhenTheFacadeFails)
{
    std::ofstream(table) << "result 80000046\n";
    const host_verdict::Verdict verdict = Scan("Subject: x\r\n\r\nhttp://malware.example/get");
    EXPECT_EQ(verdict.status, NOT_SPAM);
    EXPECT_NE(host_log::ReadLog().find("Error running url-reputation (hvn/cloud) check: "),
              std::string::npos);
}

}  // namespace
}  // namespace cloud_host_test
