// The in-process engine through the C interface: initialisation by the options, this process's
// pid file, the cloud permissions, synchronous scans over a scripted anti-spam check, and the
// update and automatic-update calls' checks of their arguments. The asynchronous scans have a
// program of their own (threads/).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hvn_facade/hvn_permissions.h"
#include "inproc_engine_fixture.h"
#include "oem/helpers/qd_sdk/service_maker.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/source/inproc_engine_impl.h"

namespace {

using namespace zafsdk_test;

// Records the permission lists it is handed.
class FakePermissions final : public StackObject<hvn_facade::IHvnPermissionSettings> {
public:
    // It also stands for the provider service that hands out the settings interface.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return StackObject::QueryInterface(
            iid == hvn_facade::kHvnPermissionProviderServiceId ? 0 : iid, out);
    }
    orx::result_t SetPermissions(const orx::vector_t<std::uint32_t>& permissions) override
    {
        received.assign(permissions.begin(), permissions.end());
        return orx::sOk;
    }
    std::vector<std::uint32_t> received;
};

std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    std::string text;
    std::getline(file, text);
    return text;
}

TEST_F(InprocEngineTest, TheAntiPhishingAndStoreOptionsCountOnlyWithTheAntiSpamCheck)
{
    ASSERT_EQ(ZAF_EnableOption(handle, ANTI_PHISHING), ZAF_S_OK);
    ASSERT_EQ(ZAF_EnableOption(handle, REPUTATION_FILTERING), ZAF_S_OK);
    ASSERT_EQ(ZAF_DisableOption(handle, ANTI_SPAM), ZAF_S_OK);
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_EQ(static_cast<zafsdk::InprocEngineImpl&>(engine().CheckInprocInitialized())
                  .reputation_filtering(),
              nullptr);
}

TEST_F(InprocEngineTest, StartDumpsTheSettingsOnceAndRecordsThePidStates)
{
    ClearTrace();
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_TRUE(Traced("ZAF SDK settings:  option is OFF: EASTERN_LANGUAGES_FILTRATION"));
    EXPECT_TRUE(Traced("ZAF SDK settings:  option is OFF: CYRILLIC_FILTRATION"));
    EXPECT_TRUE(Traced("API CALL: ZAF_InitializeInprocMode returned: [ZAF_S_OK] Operation "
                       "completed successfully"));
    EXPECT_TRUE(Traced("failed to get IHvnPermissionProvider interface"));
    EXPECT_EQ(FileText(PidFile()), "1");
    ASSERT_NE(made_check, nullptr);

    ClearTrace();
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_E_ALREADY_INITIALIZED);
    EXPECT_FALSE(TraceMentions("option is"));
    // Settings are refused once the engine runs.
    EXPECT_EQ(ZAF_EnableOption(handle, CLOUD), ZAF_E_ALREADY_INITIALIZED);

    const std::string pid_file = PidFile();
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    handle = 0;
    EXPECT_FALSE(std::filesystem::exists(pid_file));
}

TEST_F(InprocEngineTest, ALiveForeignProcessStillStartingRefusesTheStart)
{
    // The parent of this process is alive and not this process.
    const std::string foreign = engine().backup_folder() + "/" + std::to_string(getppid()) + ".pid";
    { std::ofstream(foreign) << "0\n"; }
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_E_ALREADY_STARTED);
    std::filesystem::remove(foreign);
    EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
}

TEST_F(InprocEngineTest, BackupSettingsChangedAfterTheStartMoveThePidFileAndTheEngineStillGoes)
{
    struct Case {
        const char* name;
        std::uint16_t enable;
        bool other_folder;
    };
    for (const Case& c : {Case{"Off", 0, false}, Case{"OtherFolder", 1, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
        const std::string pid_file = PidFile();
        EXPECT_EQ(FileText(pid_file), "1");
        const std::string other = folder_path(std::string("other_") + c.name);
        EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, c.enable,
                                                 c.other_folder ? other.c_str() : nullptr),
                  ZAF_S_OK);
        // The user of the first folder is gone with its pid file.
        EXPECT_FALSE(std::filesystem::exists(pid_file));
        const std::string other_pid_file = c.other_folder ? PidFile() : std::string();
        EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
        handle = 0;
        EXPECT_FALSE(std::filesystem::exists(pid_file));
        if (c.other_folder) {
            EXPECT_FALSE(std::filesystem::exists(other_pid_file));
        }
        SetUp();
    }
}

TEST_F(InprocEngineTest, WithoutTheCloudTheStartedEngineHasNoIpReputationClient)
{
    ASSERT_LE(ZAF_EnableOption(handle, IP_REPUTATION), ZAF_S_FALSE);
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    ClearTrace();
    _zaf_check_result_t result = 0;
    EXPECT_EQ(ZAF_CheckIpReputation(handle, "192.0.2.1", &result), ERROR);
    EXPECT_EQ(ZAF_GetResultError(result), ZAF_E_SERVICE_DISABLED);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    // The call did not reach the in-process engine, which has no client to ask either.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"API CALL: ZAF_CheckIpReputation"});
    zafsdk::CheckResult asked(zafsdk::CheckResult::Kind::kSync);
    EXPECT_THROW(engine().CheckInprocInitialized().CheckIpReputation("192.0.2.1", asked),
                 orx::ResultCodeException);
}

TEST_F(InprocEngineTest, TheCloudPermissionServiceReceivesTheStatisticsPermission)
{
    for (const bool statistics : {false, true}) {
        SCOPED_TRACE(statistics);
        // ZAF_S_FALSE when the option already had that value.
        ASSERT_LE(statistics ? ZAF_EnableOption(handle, ZAF_PROVIDE_STATISTICS)
                             : ZAF_DisableOption(handle, ZAF_PROVIDE_STATISTICS),
                  ZAF_S_FALSE);
        FakePermissions permissions;
        {
            // The maker holds the locator: it goes before the engine and its services module.
            qd_sdk::ServiceMaker maker(engine().locator());
            const orx::iid_t ids[] = {hvn_facade::kHvnPermissionProviderServiceId};
            maker.Register(ids, ids + 1, 0x7E57C1D0, &permissions);
            ClearTrace();
            EXPECT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
            maker.Unregister(0x7E57C1D0);
        }
        const std::vector<std::uint32_t> expected =
            statistics ? std::vector<std::uint32_t>{2, 3} : std::vector<std::uint32_t>{2};
        EXPECT_EQ(permissions.received, expected);
        EXPECT_TRUE(Traced(std::string("HVN permissions are set, statistics is ") +
                           (statistics ? "enabled" : "disabled")));
        EXPECT_EQ(permissions.refs, 0u);
        // A fresh engine for the next round.
        ASSERT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
        handle = 0;
        SetUp();
    }
}

TEST_F(InprocEngineTest, SynchronousScans)
{
    const _zaf_message_t message = Message();
    // Before the start: not initialised, with an error verdict.
    _zaf_check_result_t result = 0;
    EXPECT_EQ(ZAF_ScanMessage(handle, message, &result), ERROR);
    EXPECT_EQ(ZAF_GetResultError(result), ZAF_E_NOT_INITIALIZED);
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);

    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    made_check->status = SPAM;
    made_check->rating = 95;
    ClearTrace();
    EXPECT_EQ(ZAF_ScanMessage(handle, message, &result), SPAM);
    EXPECT_EQ(ZAF_GetResultRating(result), 95);
    EXPECT_STREQ(ZAF_GetResultMethod(result), "engine");
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    const std::vector<std::string> lines = TraceLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "API CALL: ZAF_ScanMessage");
    EXPECT_EQ(lines[1].rfind("Sync scan: scanning message, md5=", 0), 0u);
    EXPECT_EQ(lines[2], "MESSAGE SCAN RESULTS");
    EXPECT_EQ(lines[3], "\tscan task: Sync");
    EXPECT_EQ(lines[4].rfind("\tMD5: ", 0), 0u);
    EXPECT_EQ(lines.back(), "API CALL: ZAF_ScanMessage returned status: SPAM");

    // No out pointer: the status alone.
    EXPECT_EQ(ZAF_ScanMessage(handle, message, nullptr), SPAM);
    // Unknown handles: error verdicts with the bad-parameter error.
    struct Case {
        const char* name;
        _zaf_engine_t engine;
        _zaf_message_t message;
    };
    for (const Case& c : {Case{"Engine", handle + 7, message}, Case{"Message", handle, 999999}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZAF_ScanMessage(c.engine, c.message, &result), ERROR);
        EXPECT_EQ(ZAF_GetResultError(result), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    }
    EXPECT_TRUE(Traced("ZAF_ScanMessage: invalid message handle: 999999"));
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

TEST_F(InprocEngineTest, ARefusedEngineLogLevelIsTracedAndTheOtherTraceSettingsStillApply)
{
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    made_check->log_level_failure = orx::eUnspecifiedError;
    const std::string saves = folder_path("saves");
    std::filesystem::create_directory(saves);
    qd_sdk::TraceSettings settings = engine().trace_settings();
    settings.level = 300;
    settings.save_messages = true;
    settings.messages_folder = qd_sdk::FromUtf8StdString(saves);
    ClearTrace();
    // The configuration's thread hands every reading over: a refusal must not reach it.
    EXPECT_NO_THROW(engine().OnTraceSettingsChanged(settings));
    EXPECT_TRUE(TraceMentions("Error applying trace settings: "));
    const _zaf_message_t message = Message();
    EXPECT_EQ(ZAF_ScanMessage(handle, message, nullptr), NOT_SPAM);
    EXPECT_FALSE(std::filesystem::is_empty(saves));
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);

    // The next reading is applied as usual.
    made_check->log_level_failure = orx::sOk;
    engine().OnTraceSettingsChanged(settings);
    EXPECT_EQ(made_check->log_level, 300u);
}

TEST_F(InprocEngineTest, WithoutTheAntispamCheckScansAreRefusedAsDisabled)
{
    ASSERT_EQ(ZAF_DisableOption(handle, ANTI_SPAM), ZAF_S_OK);
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    EXPECT_EQ(made_check, nullptr);
    const _zaf_message_t message = Message();
    _zaf_check_result_t result = 0;
    ClearTrace();
    EXPECT_EQ(ZAF_ScanMessage(handle, message, &result), ERROR);
    EXPECT_EQ(ZAF_GetResultError(result), ZAF_E_SERVICE_DISABLED);
    EXPECT_TRUE(TraceMentions("ZAF SDK: Scan: antispam engine is disabled"));
    EXPECT_EQ(ZAF_DestroyCheckResult(result), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyMessage(message), ZAF_S_OK);
}

TEST_F(InprocEngineTest, UpdateCallsCheckTheirArguments)
{
    ClearTrace();
    EXPECT_EQ(ZAF_Update(handle, nullptr, 0), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(Traced("API CALL: ZAF_Update, updateSource=NULL, updateFromQDServers=no"));
    EXPECT_TRUE(
        TraceMentions("At least one argument of updateSource or updateFromQDServers must be set"));
    // Only the lowest byte of the flag counts.
    EXPECT_EQ(ZAF_Update(handle, "", 0x100), ZAF_E_BAD_PARAMETER);
    ClearTrace();
    ZAF_Update(handle, "https://user:secret@updates.example/bases", 0);
    EXPECT_TRUE(Traced("API CALL: ZAF_Update, updateSource='https://***@updates.example/bases', "
                       "updateFromQDServers=no"));
    EXPECT_FALSE(TraceMentions("secret"));

    const std::string file = folder_path("file");
    { std::ofstream(file) << "x"; }
    const std::string link = folder_path("link");
    std::filesystem::create_directory_symlink(bases_dir, link);
    struct Case {
        const char* name;
        const char* source;
        int flag;
        unsigned interval;
        _zaf_error_t result;
        const char* trace;
    };
    const Case cases[] = {
        {"NeitherSource", nullptr, 0, 0, ZAF_E_BAD_PARAMETER, nullptr},
        {"CapitalScheme", "HTTPS://x", 0, 0, ZAF_E_FILE_NOT_FOUND,
         "ZAF_AutoUpdate: directory not exists: HTTPS://x"},
        {"EmptyWithFlag", "", 1, 0, ZAF_E_FILE_NOT_FOUND, nullptr},
        {"RegularFile", file.c_str(), 0, 0, ZAF_E_BAD_PARAMETER, "ZAF_AutoUpdate: is not directory: "},
        {"LinkToDirectory", link.c_str(), 0, 0, ZAF_E_BAD_PARAMETER, nullptr},
        {"HttpsBeforeStart", "https://x", 0, 0, ZAF_E_NOT_INITIALIZED,
         "API CALL: ZAF_AutoUpdateUpdate source recognized as a https url"},
        {"PathBeforeStart", bases_dir.c_str(), 0, 0, ZAF_E_NOT_INITIALIZED,
         "API CALL: ZAF_AutoUpdateUpdate source recognized as a filesystem path"},
        {"NullWithFlagBeforeStart", nullptr, 1, 0, ZAF_E_NOT_INITIALIZED, nullptr},
        {"IntervalBeyondTheTimer", "https://x", 0, 4294968, ZAF_E_BAD_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTrace();
        EXPECT_EQ(ZAF_AutoUpdate(handle, c.interval, c.source, c.flag), c.result);
        if (c.trace) {
            EXPECT_TRUE(TraceMentions(c.trace));
        }
        // Path refusals end without an exit line.
        EXPECT_EQ(TraceMentions("API CALL: ZAF_AutoUpdate returned: "),
                  c.result != ZAF_E_FILE_NOT_FOUND && std::string(c.name) != "RegularFile" &&
                      std::string(c.name) != "LinkToDirectory");
    }
    EXPECT_EQ(ZAF_Update(handle + 5, nullptr, 1), ZAF_E_BAD_PARAMETER);
}

TEST_F(InprocEngineTest, AutoUpdateSchedulesOnceStartedAndIsReplacedByTheNextCall)
{
    ASSERT_EQ(ZAF_InitializeInprocMode(handle), ZAF_S_OK);
    ClearTrace();
    EXPECT_EQ(ZAF_AutoUpdate(handle, 0, bases_dir.c_str(), 0), ZAF_S_OK);
    EXPECT_TRUE(Traced("API CALL: ZAF_AutoUpdate, updateInterval=0 sec, updateSource='" +
                       bases_dir + "', updateFromQDServers=no"));
    EXPECT_TRUE(Traced("API CALL: ZAF_AutoUpdate returned: [ZAF_S_OK] Operation completed "
                       "successfully"));
    EXPECT_EQ(ZAF_AutoUpdate(handle, 3600, nullptr, 1), ZAF_S_OK);
}

}  // namespace
