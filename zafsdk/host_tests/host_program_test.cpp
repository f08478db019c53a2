// The SDK as a host program uses it: the public header and libzafsdk.so.6 only, with the trace
// configuration beside the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "host_log.h"
#include "orx_test/temp_folder.h"
#include "zafsdk/zafsdk.h"

namespace {

namespace fs = std::filesystem;

// Handles and enumerations cross the interface as 32-bit values on both targets.
static_assert(sizeof(_zaf_engine_t) == 4 && sizeof(_zaf_message_t) == 4 &&
              sizeof(_zaf_check_result_t) == 4 && sizeof(_zaf_event_t) == 4 &&
              sizeof(_zaf_scan_id_t) == 4);
// Checked at compile time: a program and a library that disagreed on an enumeration's size would
// pass arguments and results differently.
static_assert(sizeof(_zaf_error_t) == 4 && sizeof(_zaf_status_t) == 4 &&
              sizeof(_zaf_option_t) == 4 && sizeof(_zaf_list_type_t) == 4 &&
              sizeof(_zaf_proxy_auth_t) == 4);

using host_log::LogHasLine;
using host_log::ReadLog;

// The engine is created but never initialized and gets no databases, so these tests cover what
// works before scanning is possible. The log file is named by process id, so tests run in one
// process read the same file.
class HostProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAF_CreateEngine(&engine, 1, working_dir.c_str(), bases_dir.c_str()), ZAF_S_OK);
    }
    void TearDown() override
    {
        // Tests that destroy the engine themselves set the handle to 0 to skip this.
        if (engine) {
            EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
        }
    }

    orx_test::TempFolder folder;
    const std::string working_dir = folder.File("Temp");
    const std::string bases_dir = folder.File("bases");
    _zaf_engine_t engine = 0;
};

TEST_F(HostProgramTest, CreationWritesItsStartUpLinesIntoTheConfiguredLog)
{
    const std::string log = ReadLog();
    // LogHasLine compares only the end of a line, so the level and component in the prefix need a
    // search of their own.
    EXPECT_NE(log.find("\tINF\tZAFSDK\t"), std::string::npos) << log;
    EXPECT_TRUE(LogHasLine(log, "ZAF SDK version: 6.0.0.313")) << log;
    EXPECT_TRUE(LogHasLine(log, "Platform info: arch: 'i386'"));
    // Either value passes because it depends on the system that runs the test, unlike the arch
    // line above.
    EXPECT_TRUE(LogHasLine(log, "Platform info: sysarch: 'x64'") ||
                LogHasLine(log, "Platform info: sysarch: 'i386'"));
    EXPECT_TRUE(LogHasLine(log, "Platform info: os: 'Linux-49'"));
    EXPECT_TRUE(LogHasLine(log, "API CALL: ZAF_CreateEngine, apiVersion=1, workingDir='" +
                                    working_dir + "', updateDir='" + bases_dir + "'"));
    EXPECT_TRUE(LogHasLine(log, "ZAF SDK settings:  bases directory: " + bases_dir));
    // A successful call leaves no "returned" line; compare ZAF_AddToList below, whose ZAF_S_FALSE
    // is logged with one.
    EXPECT_EQ(log.find("ZAF_CreateEngine returned"), std::string::npos);
    // Creation alone makes the backup folder, before any update.
    EXPECT_TRUE(fs::is_directory(bases_dir + "/updater/zafsdk6/backup"));
    EXPECT_TRUE(fs::is_directory(working_dir));
}

TEST_F(HostProgramTest, OneEnginePerProcessAndHandlesFromOne)
{
    // Handles start from 1, which leaves 0 free to mean "no engine" in TearDown.
    EXPECT_EQ(engine, 1u);
    _zaf_engine_t second = 0;
    EXPECT_EQ(ZAF_CreateEngine(&second, 1, working_dir.c_str(), bases_dir.c_str()),
              ZAF_E_ALREADY_INITIALIZED);
    // The refused second creation has not harmed the first engine, whose handle is still valid.
    EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_E_BAD_PARAMETER);
    engine = 0;
    // The second argument is the API version: 1 is accepted, 2 is not.
    EXPECT_EQ(ZAF_CreateEngine(&engine, 2, working_dir.c_str(), bases_dir.c_str()),
              ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_CreateEngine(&engine, 1, "", bases_dir.c_str()), ZAF_E_BAD_PARAMETER);
    // Success here shows that the two refused creations left no engine behind; otherwise the
    // answer would be ZAF_E_ALREADY_INITIALIZED.
    EXPECT_EQ(ZAF_CreateEngine(&engine, 1, working_dir.c_str(), bases_dir.c_str()), ZAF_S_OK);
    // The handle is 1 again, not 2.
    EXPECT_EQ(engine, 1u);
}

TEST_F(HostProgramTest, SettingsCallsThroughTheLibrary)
{
    // ZAF_S_FALSE is the answer "not enabled", not a failure.
    EXPECT_EQ(ZAF_IsOptionEnabled(engine, CYRILLIC_FILTRATION), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_EnableOption(engine, CYRILLIC_FILTRATION), ZAF_S_OK);
    EXPECT_EQ(ZAF_IsOptionEnabled(engine, CYRILLIC_FILTRATION), ZAF_S_TRUE);
    // The two calls fix the lower bound: 1999 ms is refused, 2000 ms is accepted.
    EXPECT_EQ(ZAF_SetTimeout(engine, 1999), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_SetTimeout(engine, 2000), ZAF_S_OK);
    // Zero is not an error but asks for the default, which the log line below gives as 16.
    EXPECT_EQ(ZAF_SetMaxAsyncCheckThreads(engine, 0), ZAF_S_OK);
    EXPECT_EQ(ZAF_SetCloudCacheSize(engine, 4194304), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_ConfigureReputationFiltering(engine, 0, 0), ZAF_S_OK);
    EXPECT_EQ(ZAF_AddToList(engine, WHITE_IP, "10.0.0.1"), ZAF_S_OK);
    // Adding an entry twice is not an error; ZAF_S_FALSE says that nothing changed.
    EXPECT_EQ(ZAF_AddToList(engine, WHITE_IP, "10.0.0.1"), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_DisableOption(engine, ANTI_SPAM), ZAF_S_OK);
    // With ANTI_SPAM off, a query for HEURISTIC is refused instead of answered, while CLOUD does
    // not depend on ANTI_SPAM and still reports its state.
    EXPECT_EQ(ZAF_IsOptionEnabled(engine, HEURISTIC), ZAF_E_SERVICE_DISABLED);
    EXPECT_EQ(ZAF_IsOptionEnabled(engine, CLOUD), ZAF_S_TRUE);
    time_t date = 0;
    EXPECT_EQ(ZAF_GetDatabaseDate(engine, nullptr), ZAF_E_BAD_PARAMETER);
    // No databases are installed, so even a valid pointer gets no date.
    EXPECT_NE(ZAF_GetDatabaseDate(engine, &date), ZAF_S_OK);

    const std::string log = ReadLog();
    EXPECT_TRUE(LogHasLine(log, "API CALL: ZAF_SetTimeout, timeout_ms=1999"));
    EXPECT_TRUE(LogHasLine(log, "API CALL: ZAF_SetMaxAsyncCheckThreads, threadCount 0 replaced "
                                "by default value 16"));
    EXPECT_TRUE(LogHasLine(log, "API CALL: ZAF_AddToList returned: [ZAF_S_FALSE] Operation "
                                "result value is false"));
    // The refused cache size must not appear in the log as a setting.
    EXPECT_EQ(log.find("cacheSize=4194304"), std::string::npos);
}

TEST_F(HostProgramTest, TheProxyPasswordNeverReachesTheLog)
{
    // A distinctive text, so that finding it in the log could not be a coincidence.
    const char* password = "hunter2-proxy-secret";
    EXPECT_EQ(ZAF_SetProxySettings(engine, "h", 3128, nullptr, password, ZAF_PROXY_AUTH_BASIC),
              ZAF_S_OK);
    // An authentication type outside the accepted values makes the call fail, to check that the
    // error path does not write the password either.
    EXPECT_EQ(ZAF_SetProxySettings(engine, "h", 3128, "u", password,
                                   static_cast<_zaf_proxy_auth_t>(9)),
              ZAF_E_BAD_PARAMETER);
    // Destroyed before the log is read, so that lines written at shutdown are searched too.
    EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
    engine = 0;
    const std::string log = ReadLog();
    EXPECT_TRUE(LogHasLine(log, "API CALL: ZAF_SetProxySettings; host: h port: 3128 login: <not "
                                "set> password: <hidden> authType: ZAF_PROXY_AUTH_BASIC"));
    EXPECT_EQ(log.find(password), std::string::npos);
}

TEST_F(HostProgramTest, BackupSettingsThroughTheLibrary)
{
    const std::string x = folder.File("x");
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(engine, 0, nullptr), ZAF_S_OK);
    // Repeating the settings in force changes nothing, hence ZAF_S_FALSE.
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(engine, 0, nullptr), ZAF_S_FALSE);
    // The flag takes 0 or 1 only; 2 is refused even with a usable path.
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(engine, 2, x.c_str()), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(engine, 1, x.c_str()), ZAF_S_OK);
    uint16_t enable = 0;
    const char* stored = nullptr;
    ASSERT_EQ(ZAF_GetDatabasesBackupSettings(engine, &enable, &stored), ZAF_S_OK);
    EXPECT_EQ(enable, 1);
    // The library appends its own subfolder to the path given, and returns the full path.
    EXPECT_EQ(std::string(stored), x + "/zafsdk6/backup");
    // The full path handed back is recognized as the current setting and gets no second suffix.
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(engine, 1, stored), ZAF_S_FALSE);
    // The parent folder differs from the stored full path, so it counts as a change although it
    // was the path given before.
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(engine, 1, x.c_str()), ZAF_S_OK);
}

// The date comes from the update modules (here the stand-in, which reads it from the databases'
// core folder); "no date" is refused rather than reported as 1601.
TEST_F(HostProgramTest, DatabaseDateFromTheUpdateModules)
{
    // An arbitrary value that must survive the failed call, showing that the output is written
    // only on success.
    time_t date = 12345;
    EXPECT_EQ(ZAF_GetDatabaseDate(engine, &date), ZAF_E_FAILED);
    EXPECT_EQ(date, 12345);
    fs::create_directories(fs::path(bases_dir) / "core");
    // The engine already exists at this point, so the next call shows that the date is looked up
    // on request, not fixed at creation.
    std::ofstream(fs::path(bases_dir) / "core" / "release.date") << "1399420800";
    ASSERT_EQ(ZAF_GetDatabaseDate(engine, &date), ZAF_S_OK);
    EXPECT_EQ(date, 1399420800);
    EXPECT_EQ(ZAF_GetDatabaseDate(engine + 1, &date), ZAF_E_BAD_PARAMETER);
}

// A state file of the update modules that cannot be read does not stop the engine: it starts,
// names the file in its log, refuses updates and leaves the file as it was.
TEST(HostProgramStateFileTest, ADamagedUpdateModulesStateRefusesUpdatesOnly)
{
    // Built without the fixture because the damaged file must be in place before the engine is
    // created.
    orx_test::TempFolder folder;
    const std::string bases_dir = folder.File("bases");
    const std::string state_file = bases_dir + "/persistent_storage.xml";
    fs::create_directories(bases_dir);
    const std::string damaged = "<root><updater_facade runs=";
    std::ofstream(state_file) << damaged;
    _zaf_engine_t engine = 0;
    ASSERT_EQ(ZAF_CreateEngine(&engine, 1, folder.File("Temp").c_str(), bases_dir.c_str()), ZAF_S_OK);
    fs::create_directories(folder.File("source"));
    // The source folder is empty, so the code alone would not prove the cause; the log text
    // checked below ties the refusal to the state file.
    EXPECT_EQ(ZAF_Update(engine, folder.File("source").c_str(), 0), ZAF_E_UPDATE_FAILED);
    EXPECT_EQ(ZAF_DestroyEngine(engine), ZAF_S_OK);
    const std::string log = ReadLog();
    EXPECT_TRUE(LogHasLine(log, "The update modules' state '" + state_file +
                                    "' cannot be read (0x80000059 (Media error)): the update "
                                    "modules' operations are refused until it is repaired or "
                                    "removed"));
    EXPECT_NE(log.find("the update modules' state '" + state_file +
                       "' cannot be read; repair or remove it"),
              std::string::npos);
    std::ifstream file(state_file);
    // Compared after the engine is gone, so a rewrite at shutdown would be noticed as well.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), damaged);
}

}  // namespace
