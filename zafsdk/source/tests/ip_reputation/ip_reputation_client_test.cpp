// The IP reputation client over a stand-in of the reputation engine module: the module is
// opened by its file name from a folder on the program's search path that the tests fill (the
// stand-in, a module without the factory export, or nothing), and the stand-in's engine hands
// its calls to a control object in the client's locator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orx/exception.h"
#include "orx_test/scriptable_locator.h"
#include "reputation_engine_probe.h"
#include "test_paths.h"
#include "zafsdk/source/check_result.h"
#include "zafsdk/source/engine_settings.h"
#include "zafsdk/source/ip_reputation.h"
#include "zafsdk/zafsdk.h"

namespace {

using reputation_probe::IProbeControl;
using zafsdk::CheckResult;
using zafsdk::IpReputationClient;

class ProbeControl final : public IProbeControl {
public:
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != interface_id && iid != 0) {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        *out = static_cast<IProbeControl*>(this);
        return orx::sOk;
    }
    orx::result_t Init(const repscope::ApplicationInfo& info) override
    {
        inits.push_back(info);
        return init_result;
    }
    orx::result_t Check(const orx::vector_t<repscope::ReputationRequestItem>& items,
                        std::uint32_t timeout, std::int32_t* verdict) override
    {
        for (const repscope::ReputationRequestItem& item : items)
            checked.emplace_back(std::to_string(item.type) + " " + item.text.c_str());
        timeouts.push_back(timeout);
        *verdict = answer_verdict;
        return check_result;
    }
    void Released() override { released = true; }

    std::uint32_t refs = 0;
    std::vector<repscope::ApplicationInfo> inits;
    std::vector<std::string> checked;
    std::vector<std::uint32_t> timeouts;
    orx::result_t init_result = static_cast<orx::result_t>(0x21210000u);
    orx::result_t check_result = static_cast<orx::result_t>(0x21210000u);
    std::int32_t answer_verdict = 0;
    bool released = false;
};

class IpReputationClientTest : public ::testing::Test {
protected:
    IpReputationClientTest()
    {
        locator.Provide(IProbeControl::interface_id, &control);
        std::filesystem::create_directories(test_paths::kProbeFolder);
        Install(nullptr);
    }
    ~IpReputationClientTest() override
    {
        Install(nullptr);
        EXPECT_EQ(control.refs, 0u);
        EXPECT_EQ(locator.refs(), 0u);
    }

    // The module the folder holds under the name the client opens: `module`, or none.
    static void Install(const char* module)
    {
        const std::filesystem::path target =
            std::filesystem::path(test_paths::kProbeFolder) / "librepscope.so";
        std::filesystem::remove(target);
        if (module)
            std::filesystem::copy_file(module, target);
    }

    // The construction's failure: its code and message.
    std::pair<orx::result_t, std::string> ConstructionFailure()
    {
        try {
            IpReputationClient client(&locator, settings);
        } catch (const orx::CheckResultFailedException& e) {
            const std::u16string message(e.GetMessage().view());
            return {e.GetResult(), std::string(message.begin(), message.end())};
        }
        return {orx::sOk, "constructed"};
    }

    ProbeControl control;
    orx_test::ScriptableLocator locator;
    zafsdk::EngineSettings settings;
};

TEST_F(IpReputationClientTest, AMissingModuleFailsTheConstruction)
{
    EXPECT_EQ(ConstructionFailure(),
              std::make_pair(orx::ePlatformError, std::string("Failed to load IP reputation engine")));
    EXPECT_TRUE(control.inits.empty());
}

// In a child process, before any test has opened the stand-in: the loader may keep a module
// loaded after its dlclose (in the 32-bit build it does), and then answers every later open of
// the name with it.
TEST_F(IpReputationClientTest, AModuleWithoutTheFactoryExportFailsTheConstruction)
{
    Install(test_paths::kProbeWithoutFactory);
    EXPECT_EXIT(
        {
            const bool refused =
                ConstructionFailure() ==
                    std::make_pair(orx::ePlatformError,
                                   std::string("Failed to find orxGetObjectFactory in librepscope.so")) &&
                control.inits.empty();
            ::_exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(IpReputationClientTest, InitialisesTheEngineWithTheSdksApplicationInfo)
{
    Install(test_paths::kProbe);
    {
        IpReputationClient client(&locator, settings);
        ASSERT_EQ(control.inits.size(), 1u);
        const repscope::ApplicationInfo& info = control.inits[0];
        EXPECT_EQ(std::vector<std::uint32_t>(info.words, info.words + 8),
                  (std::vector<std::uint32_t>{54945, 0, 6, 0, 0, 0, 313, 0}));
        EXPECT_FALSE(info.sendStatistics);
        EXPECT_FALSE(control.released);
    }
    EXPECT_TRUE(control.released);

    control.released = false;
    control.init_result = static_cast<orx::result_t>(0xA1210002u);
    EXPECT_EQ(ConstructionFailure(),
              std::make_pair(static_cast<orx::result_t>(0xA1210002u),
                             std::string("Failed tot initialize IP reputation engine")));
    // The engine made before the failure went again.
    EXPECT_TRUE(control.released);
}

TEST_F(IpReputationClientTest, ChecksOneAddressWithTheScanTimeOut)
{
    Install(test_paths::kProbe);
    settings.timeout_ms = 2500;
    IpReputationClient client(&locator, settings);
    control.answer_verdict = 3;
    CheckResult result(CheckResult::Kind::kSync);
    client.Check("192.0.2.10", result);
    EXPECT_EQ(control.checked, std::vector<std::string>{"1 192.0.2.10"});
    EXPECT_EQ(control.timeouts, std::vector<std::uint32_t>{2500});
    EXPECT_EQ(result.status, SPAM);
    EXPECT_EQ(result.rating, 100);
    EXPECT_EQ(result.detection_technology, "IP reputation");
    EXPECT_EQ(result.service_headers(), std::vector<std::string>{"spam ip-address"});
}

TEST_F(IpReputationClientTest, MapsTheEnginesVerdictAndResult)
{
    Install(test_paths::kProbe);
    IpReputationClient client(&locator, settings);
    struct Case {
        std::uint32_t engine_result;
        std::int32_t verdict;
        // 0: the check goes on to the verdict.
        std::uint32_t thrown;
        std::int32_t status;
        std::int32_t error;
        std::uint16_t rating;
    };
    const Case cases[] = {
        {0x21210000u, 3, 0, SPAM, ZAF_S_OK, 100},
        {0x21210000u, 4, 0, NOT_SPAM, ZAF_S_OK, 0},
        {0x21210000u, 6, 0, NOT_SPAM, ZAF_S_OK, 0},
        {0x21210000u, 0, 0, ERROR, ZAF_E_FAILED, 7},
        // Another verdict changes nothing but the method.
        {0x21210000u, 5, 0, 77, ZAF_S_OK, 7},
        {0x00000007u, 6, 0, NOT_SPAM, ZAF_S_OK, 0},
        {0x21210001u, 0, 0x80000221u, 0, 0, 0},
        {0xA1210002u, 0, 0x8000006Bu, 0, 0, 0},
        {0xA1210003u, 0, 0x80000046u, 0, 0, 0},
        {0xA1210004u, 0, 0x80000041u, 0, 0, 0},
        {0xA1210005u, 0, 0x80000046u, 0, 0, 0},
        {0xA12100FFu, 0, 0x8000004Bu, 0, 0, 0},
        {0x80000221u, 3, 0x80000221u, 0, 0, 0},
        {0xA1210099u, 3, 0xA1210099u, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.engine_result << " " << c.verdict);
        control.check_result = static_cast<orx::result_t>(c.engine_result);
        control.answer_verdict = c.verdict;
        CheckResult result(CheckResult::Kind::kSync);
        result.status = 77;
        result.rating = 7;
        if (c.thrown) {
            try {
                client.Check("10.0.0.1", result);
                ADD_FAILURE() << "no failure";
            } catch (const orx::CheckResultFailedException& e) {
                EXPECT_EQ(static_cast<std::uint32_t>(e.GetResult()), c.thrown);
                EXPECT_STREQ(e.GetFile(), "ip_reputation");
                EXPECT_EQ(e.GetLine(), 88);
            }
            EXPECT_EQ(result.status, 77);
            EXPECT_TRUE(result.detection_technology.empty());
            continue;
        }
        client.Check("10.0.0.1", result);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.rating, c.rating);
        EXPECT_EQ(result.detection_technology, "IP reputation");
    }
}

}  // namespace
