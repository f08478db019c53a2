// The settings calls of the C interface on a new engine, and after it is initialised in
// process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "api_engine_fixture.h"
#include "zafsdk/source/updater/backup_controller.h"

namespace {

namespace fs = std::filesystem;
using zafsdk_test::ClearTrace;
using EngineTest = zafsdk_test::ApiEngineTest;
using zafsdk_test::Traced;
using zafsdk_test::TraceLines;
using zafsdk_test::TraceMentions;

using SettingsTest = EngineTest;

// Drives the settings calls on the engine that the fixture provides and checks each one in up to
// three places: the returned code, the values in the engine's settings and the trace lines. A
// setter can answer ZAF_S_OK for a change, ZAF_S_FALSE when there was nothing to change, or an
// error that leaves the settings as they were. Giving the engine an in-process half freezes most
// settings, and the last test shows which calls stay open. Tests clear the trace first when they
// compare it whole, since earlier calls leave lines in it.
const char* const kAlreadyInitialized =
    "ZAF SDK is already initialized. Call this function before ZAF_InitializeInprocMode";

TEST_F(SettingsTest, NewEngineHasEveryOptionOnButTheTwoLanguageFilters)
{
    // Goes by number so that each of the 16 options is covered; the streamed number tells which
    // one failed.
    for (int option = 0; option < 16; ++option)
        EXPECT_EQ(ZAF_IsOptionEnabled(handle, static_cast<_zaf_option_t>(option)),
                  option == EASTERN_LANGUAGES_FILTRATION || option == CYRILLIC_FILTRATION
                      ? ZAF_S_FALSE
                      : ZAF_S_TRUE)
            << option;
    const zafsdk::EngineSettings& settings = engine().settings();
    EXPECT_EQ(settings.timeout_ms, 6000u);
    EXPECT_EQ(settings.async_queue_limit, 16777216u);
    EXPECT_EQ(settings.async_thread_count, 16u);
    EXPECT_EQ(settings.cloud_cache_size, 0u);
    EXPECT_EQ(settings.message_ttl, 40u);
    EXPECT_EQ(settings.storage_size, 100u);
    // A new engine has a proxy record, but one that is marked as not set.
    EXPECT_EQ(settings.proxy.Get().is_set, 0);
}

TEST_F(SettingsTest, OptionCallsTraceEntryAndExitLines)
{
    // Drops the lines of the engine's creation, because the whole trace is compared next.
    ClearTrace();
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, HEURISTIC), ZAF_S_TRUE);
    EXPECT_EQ(TraceLines(),
              (std::vector<std::string>{
                  "API CALL: ZAF_IsOptionEnabled, option=HEURISTIC(0)",
                  "API CALL: ZAF_IsOptionEnabled returned: [ZAF_S_TRUE] Operation result value "
                  "is true"}));
    // DMARC is on from the start, so enabling it changes nothing and gives ZAF_S_FALSE. The next
    // two calls show the same for a first and a second disable.
    EXPECT_EQ(ZAF_EnableOption(handle, DMARC), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_DisableOption(handle, DMARC), ZAF_S_OK);
    EXPECT_EQ(ZAF_DisableOption(handle, DMARC), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, DMARC), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_EnableOption(handle, DMARC), ZAF_S_OK);
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, DMARC), ZAF_S_TRUE);
    EXPECT_TRUE(Traced("API CALL: ZAF_DisableOption, option=DMARC(1)"));
}

TEST_F(SettingsTest, UnknownOptionIsABadParameterWithItsNumber)
{
    ClearTrace();
    // Valid numbers run from 0 to 15, so 16 is the first one past the end; -1 below tests the
    // other side.
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, static_cast<_zaf_option_t>(16)), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(Traced("API CALL: ZAF_IsOptionEnabled, option=[UNKNOWN](16)"));
    EXPECT_TRUE(TraceMentions("ZAF_IsOptionEnabled: "));
    EXPECT_TRUE(TraceMentions("Invalid/unknown option id: 16"));
    EXPECT_EQ(ZAF_EnableOption(handle, static_cast<_zaf_option_t>(-1)), ZAF_E_BAD_PARAMETER);
}

TEST_F(SettingsTest, AntiSpamOffDisablesTheOptionsItGates)
{
    EXPECT_EQ(ZAF_DisableOption(handle, ANTI_SPAM), ZAF_S_OK);
    ClearTrace();
    // While ANTI_SPAM is off, a gated option answers with an error and not with ZAF_S_FALSE, so a
    // caller can tell "gated" from "off".
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, HEURISTIC), ZAF_E_SERVICE_DISABLED);
    // Refused without an exit line.
    EXPECT_EQ(TraceLines(),
              std::vector<std::string>{"API CALL: ZAF_IsOptionEnabled, option=HEURISTIC(0)"});
    EXPECT_EQ(ZAF_DisableOption(handle, LISTS), ZAF_E_SERVICE_DISABLED);
    // The refused disable left the option's own value at 1.
    EXPECT_EQ(engine().settings().options[LISTS], 1);
    // These options do not depend on ANTI_SPAM and go on answering with their own value.
    for (const _zaf_option_t open : {IP_REPUTATION, CLOUD, ZAF_PROVIDE_STATISTICS})
        EXPECT_EQ(ZAF_IsOptionEnabled(handle, open), ZAF_S_TRUE) << open;
    // The gate does not close itself: it still answers, and it can be switched on again below.
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, ANTI_SPAM), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_AddToList(handle, WHITE_PHRASE, "x"), ZAF_E_SERVICE_DISABLED);
    EXPECT_TRUE(engine().settings().lists[WHITE_PHRASE].empty());
    EXPECT_EQ(ZAF_EnableOption(handle, ANTI_SPAM), ZAF_S_OK);
    // HEURISTIC is on again without a call of its own, so the gate only masks the stored values
    // and does not clear them.
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, HEURISTIC), ZAF_S_TRUE);
}

// One settings call with the value it should leave in the settings.
struct SettingCase {
    const char* what;
    std::function<_zaf_error_t(_zaf_engine_t)> call;
    _zaf_error_t result;
    // Picks the one field to compare, so a row can also show that a refused call left the old
    // value.
    std::function<std::uint32_t(const zafsdk::EngineSettings&)> stored;
    std::uint32_t expected;
};

TEST_F(SettingsTest, NumericSettingsTable)
{
    const auto timeout = [](const zafsdk::EngineSettings& s) { return s.timeout_ms; };
    const auto threads = [](const zafsdk::EngineSettings& s) { return s.async_thread_count; };
    // The call takes KB and the setting holds bytes. The largest size, 4194303, gives 4294966272
    // bytes, which still fits in 32 bits; 4194304 would give exactly 2^32, and is refused.
    const auto cache = [](const zafsdk::EngineSettings& s) { return s.cloud_cache_size; };
    const auto ttl = [](const zafsdk::EngineSettings& s) { return s.message_ttl; };
    const auto storage = [](const zafsdk::EngineSettings& s) { return s.storage_size; };
    // The rows share one engine and their order matters. The refused timeouts must still find
    // 6000, and the 0/0 rows show a return to the defaults 40 and 100 only because 5/7 was stored
    // before them. Zero means the default for threads and filtering, but a timeout of 0 is stored
    // as 0.
    const SettingCase cases[] = {
        {"timeout 1999", [](auto e) { return ZAF_SetTimeout(e, 1999); }, ZAF_E_BAD_PARAMETER,
         timeout, 6000},
        {"timeout 1", [](auto e) { return ZAF_SetTimeout(e, 1); }, ZAF_E_BAD_PARAMETER, timeout,
         6000},
        {"timeout 2000", [](auto e) { return ZAF_SetTimeout(e, 2000); }, ZAF_S_OK, timeout, 2000},
        {"timeout 0", [](auto e) { return ZAF_SetTimeout(e, 0); }, ZAF_S_OK, timeout, 0},
        {"threads 5", [](auto e) { return ZAF_SetMaxAsyncCheckThreads(e, 5); }, ZAF_S_OK, threads,
         5},
        {"threads 0", [](auto e) { return ZAF_SetMaxAsyncCheckThreads(e, 0); }, ZAF_S_OK,
         threads, 16},
        {"cache too large", [](auto e) { return ZAF_SetCloudCacheSize(e, 4194304); },
         ZAF_E_BAD_PARAMETER, cache, 0},
        {"cache largest", [](auto e) { return ZAF_SetCloudCacheSize(e, 4194303); }, ZAF_S_OK,
         cache, 4194303u * 1024u},
        {"filtering 5/7", [](auto e) { return ZAF_ConfigureReputationFiltering(e, 5, 7); },
         ZAF_S_OK, ttl, 5},
        {"filtering 0/0 ttl", [](auto e) { return ZAF_ConfigureReputationFiltering(e, 0, 0); },
         ZAF_S_OK, ttl, 40},
        {"filtering 0/0 storage", [](auto e) { return ZAF_ConfigureReputationFiltering(e, 0, 0); },
         ZAF_S_OK, storage, 100},
    };
    for (const SettingCase& c : cases) {
        EXPECT_EQ(c.call(handle), c.result) << c.what;
        EXPECT_EQ(c.stored(engine().settings()), c.expected) << c.what;
    }
}

TEST_F(SettingsTest, SettingsCallsTraceTheirArgumentsAndRefusals)
{
    ClearTrace();
    // The result is not looked at, because the table above already covers it; here only the trace
    // counts.
    ZAF_SetTimeout(handle, 1999);
    EXPECT_TRUE(Traced("API CALL: ZAF_SetTimeout, timeout_ms=1999"));
    EXPECT_TRUE(TraceMentions("ZAF_SetTimeout: "));
    EXPECT_TRUE(TraceMentions("Parameter timeoutMs must be greater or equal 2000 milliseconds"));
    // Unlike the refusal by a closed gate, a bad argument is followed by an exit line.
    EXPECT_TRUE(Traced("API CALL: ZAF_SetTimeout returned: [ZAF_E_BAD_PARAMETER] Invalid argument "
                       "is provided. See SDK traces for more details"));

    ZAF_SetMaxAsyncCheckThreads(handle, 0);
    EXPECT_TRUE(Traced("API CALL: ZAF_SetMaxAsyncCheckThreads, threadCount=0"));
    // The entry line shows the 0 as passed, and a second line tells which value was used in its
    // place.
    EXPECT_TRUE(Traced(
        "API CALL: ZAF_SetMaxAsyncCheckThreads, threadCount 0 replaced by default value 16"));
    ZAF_ConfigureReputationFiltering(handle, 3, 4);
    EXPECT_TRUE(Traced(
        "API CALL: ZAF_ConfigureReputationFiltering, messageTTL=3 minutes, storageSize=4 MiB"));
    ZAF_SetCloudCacheSize(handle, 10);
    EXPECT_TRUE(Traced("API CALL: ZAF_SetCloudCacheSize, cacheSize=10 KB"));

    // The cache-size refusal comes before everything, the handle check included.
    ClearTrace();
    EXPECT_EQ(ZAF_SetCloudCacheSize(handle, 4194304), ZAF_E_BAD_PARAMETER);
    // Handle 0 and a valid handle give the same error and an empty trace, so the size is looked at
    // first.
    EXPECT_EQ(ZAF_SetCloudCacheSize(0, 4194304), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(TraceLines().empty());
}

// One item to add with the answer expected, which also depends on the rows before it.
struct ListCase {
    _zaf_list_type_t list;
    const char* item;
    _zaf_error_t result;
};

TEST_F(SettingsTest, ListItemsAreCheckedAndKeptOnce)
{
    const ListCase cases[] = {
        {WHITE_IP, "256.1.1.1", ZAF_E_BAD_PARAMETER}, {WHITE_IP, "10.0.0.1", ZAF_S_OK},
        {WHITE_IP, "10.0.0.1", ZAF_S_FALSE},          {BLACK_IP, "10.0.0.1", ZAF_S_OK},
        {BLACK_IP, "10.0.0", ZAF_E_BAD_PARAMETER},    {WHITE_EMAIL, "a@b", ZAF_S_OK},
        {WHITE_EMAIL, "ab", ZAF_E_BAD_PARAMETER},     {BLACK_EMAIL, "@b", ZAF_E_BAD_PARAMETER},
        {WHITE_PHRASE, "", ZAF_S_OK},                 {WHITE_PHRASE, "", ZAF_S_FALSE},
        {BLACK_DNS, "any text", ZAF_S_OK},
    };
    for (const ListCase& c : cases)
        EXPECT_EQ(ZAF_AddToList(handle, c.list, c.item), c.result) << c.list << " " << c.item;
    // Of the three attempts only one entry is left: the bad address was not stored, and the
    // duplicate was not added twice.
    EXPECT_EQ(engine().settings().lists[WHITE_IP], std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(engine().settings().lists[WHITE_PHRASE], std::vector<std::string>{""});

    ClearTrace();
    EXPECT_EQ(ZAF_AddToList(handle, WHITE_IP, "256.1.1.1"), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(Traced("API CALL: ZAF_AddToList, list_type=WHITE_IP(2), item='256.1.1.1'"));
    EXPECT_TRUE(TraceMentions("address is not IPv4"));
    EXPECT_EQ(ZAF_AddToList(handle, BLACK_PHRASE, nullptr), ZAF_E_BAD_PARAMETER);
    // A null item is traced as the bare word NULL, while a text stands in quotes.
    EXPECT_TRUE(Traced("API CALL: ZAF_AddToList, list_type=BLACK_PHRASE(1), item=NULL"));
    EXPECT_TRUE(TraceMentions("item must not be NULL"));
    EXPECT_EQ(ZAF_AddToList(handle, static_cast<_zaf_list_type_t>(8), "x"), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(TraceMentions("Invalid/unknown list type: 8"));
}

TEST_F(SettingsTest, ProxyLineHidesThePasswordAndTheRecordChangesWhole)
{
    ClearTrace();
    const char* password = "secret-proxy-password";
    // The port is 68664, of which only the low 16 bits remain: 68664 - 65536 = 3128, in the trace
    // and in the record alike.
    EXPECT_EQ(ZAF_SetProxySettings(handle, "h", 3128 + 65536, nullptr, password,
                                   ZAF_PROXY_AUTH_BASIC),
              ZAF_S_OK);
    EXPECT_TRUE(Traced("API CALL: ZAF_SetProxySettings; host: h port: 3128 login: <not set> "
                       "password: <hidden> authType: ZAF_PROXY_AUTH_BASIC"));
    // A copy of the record, so it has to be fetched again after the next call to see whether
    // anything changed.
    zafsdk::ProxyRecord record = engine().settings().proxy.Get();
    EXPECT_EQ(std::u16string(record.host.view()), u"h");
    EXPECT_EQ(record.port, 3128);
    EXPECT_EQ(std::u16string(record.password.text().view()), u"secret-proxy-password");
    EXPECT_EQ(record.auth_type, 1);
    EXPECT_EQ(record.proxy_type, 1);
    EXPECT_EQ(record.is_set, 1);

    // A bad authentication type is a bad parameter and changes nothing.
    EXPECT_EQ(ZAF_SetProxySettings(handle, "other", 8080, "login", "other-password",
                                   static_cast<_zaf_proxy_auth_t>(3)),
              ZAF_E_BAD_PARAMETER);
    // The entry line is written before the arguments are checked, so a refused call shows its host
    // and login as well, but not its password.
    EXPECT_TRUE(Traced("API CALL: ZAF_SetProxySettings; host: other port: 8080 login: login "
                       "password: <hidden> authType: UNKNOWN"));
    record = engine().settings().proxy.Get();
    EXPECT_EQ(std::u16string(record.host.view()), u"h");
    EXPECT_EQ(record.port, 3128);
    EXPECT_EQ(std::u16string(record.password.text().view()), u"secret-proxy-password");

    EXPECT_EQ(ZAF_SetProxySettings(handle, nullptr, 1, nullptr, nullptr, ZAF_PROXY_AUTH_AUTO),
              ZAF_E_BAD_PARAMETER);
    // A missing password is traced as not set and a given one as hidden, so the trace tells
    // whether there was one.
    EXPECT_TRUE(Traced("API CALL: ZAF_SetProxySettings; host: NULL port: 1 login: <not set> "
                       "password: <not set> authType: ZAF_PROXY_AUTH_AUTO"));
    EXPECT_TRUE(TraceMentions("host must not be empty"));
    EXPECT_EQ(ZAF_SetProxySettings(handle, "", 1, nullptr, nullptr, ZAF_PROXY_AUTH_NTLM),
              ZAF_E_BAD_PARAMETER);

    // In each line the first "password" must be the label itself. A line without the word gives
    // npos on both sides and passes; one with the text "secret-proxy-password" ahead of the label
    // would give two different positions.
    for (const std::string& line : TraceLines())
        EXPECT_EQ(line.find("password"), line.find("password: ")) << line;
    EXPECT_FALSE(TraceMentions(password));
    EXPECT_FALSE(TraceMentions("other-password"));
}

TEST_F(SettingsTest, BackupSettingsSwitchAndFolder)
{
    // A value the call never returns, to show that it was written.
    uint16_t enable = 9;
    const char* folder = nullptr;
    ASSERT_EQ(ZAF_GetDatabasesBackupSettings(handle, &enable, &folder), ZAF_S_OK);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(std::string(folder), bases_dir + "/updater/zafsdk6/backup");

    ClearTrace();
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 0, nullptr), ZAF_S_OK);
    // The trace names these calls ZAF_SetDatabasesBackup and ZAF_GetDatabasesBackup, which is
    // shorter than the names of the functions.
    EXPECT_TRUE(Traced("API CALL: ZAF_SetDatabasesBackup, enable=false backupFolder=NULL"));
    EXPECT_TRUE(Traced("API CALL: ZAF_SetDatabasesBackup returned: [ZAF_S_OK] Operation "
                       "completed successfully"));
    // Switching the backup off also removes the engine's backup user, so the pointer has to be
    // checked before use.
    EXPECT_EQ(engine().backup_user(), nullptr);
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 0, nullptr), ZAF_S_FALSE);
    // The switch accepts only 0 and 1; other numbers are not taken as "on".
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 2, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(TraceMentions("enable parameter has invalid value"));

    const std::string x = folder_path("x");
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 1, x.c_str()), ZAF_S_OK);
    EXPECT_TRUE(Traced("API CALL: ZAF_SetDatabasesBackup, enable=true backupFolder=\"" + x + "\""));
    ASSERT_EQ(ZAF_GetDatabasesBackupSettings(handle, &enable, &folder), ZAF_S_OK);
    EXPECT_TRUE(Traced("API CALL: ZAF_GetDatabasesBackup"));
    EXPECT_EQ(enable, 1);
    // The folder given by the caller is only the base: the SDK adds its own subfolders to it.
    const std::string stored = x + "/zafsdk6/backup";
    EXPECT_EQ(std::string(folder), stored);
    // The setter has already created the folder, before any backup is made.
    EXPECT_TRUE(fs::is_directory(stored));
    ASSERT_NE(engine().backup_user(), nullptr);
    EXPECT_EQ(engine().backup_user()->folder(), stored);
    // The stored folder itself counts as no change and does not get the subfolders a second time.
    // Null keeps the present folder. The base folder x is reported as a change, although it leads
    // to the same place.
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 1, stored.c_str()), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 1, nullptr), ZAF_S_FALSE);
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 1, x.c_str()), ZAF_S_OK);

    // An empty folder while on means the default folder again.
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 1, ""), ZAF_S_OK);
    EXPECT_EQ(engine().backup_folder(), bases_dir + "/updater/zafsdk6/backup");
}

TEST_F(SettingsTest, BackupFolderTextsHandedOutStayValidUntilTheEngineGoes)
{
    uint16_t enable = 0;
    const char* first = nullptr;
    ASSERT_EQ(ZAF_GetDatabasesBackupSettings(handle, &enable, &first), ZAF_S_OK);
    // Keeps a copy of the text, because the pointer itself is what is tested after the folder has
    // changed.
    const std::string first_text = first;
    ASSERT_EQ(ZAF_SetDatabasesBackupSettings(handle, 1, folder_path("y").c_str()), ZAF_S_OK);
    const char* second = nullptr;
    ASSERT_EQ(ZAF_GetDatabasesBackupSettings(handle, &enable, &second), ZAF_S_OK);
    // The first pointer still gives the old folder: a change neither frees nor overwrites a text
    // already handed out.
    EXPECT_EQ(std::string(first), first_text);
    EXPECT_EQ(std::string(second), folder_path("y") + "/zafsdk6/backup");
    const char* again = nullptr;
    ASSERT_EQ(ZAF_GetDatabasesBackupSettings(handle, &enable, &again), ZAF_S_OK);
    // Compares the pointers, not the texts: asking again without a change returns the same text
    // and does not add another.
    EXPECT_EQ(again, second);
}

TEST_F(SettingsTest, BackupGetterNeedsBothPointersAndAFolderThatCanBeMade)
{
    uint16_t enable = 0;
    const char* folder = nullptr;
    ClearTrace();
    EXPECT_EQ(ZAF_GetDatabasesBackupSettings(handle, &enable, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(TraceMentions("pBackupFolder is null"));
    EXPECT_EQ(ZAF_GetDatabasesBackupSettings(handle, nullptr, &folder), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(TraceMentions("enable is null"));

    // A regular file where a directory is needed, so no folder can be created beneath it.
    const std::string blocker = folder_path("file");
    std::ofstream(blocker) << "x";
    const std::string before = engine().backup_folder();
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 1, (blocker + "/sub").c_str()),
              ZAF_E_FAILED);
    // The new folder is taken over only once it could be created; after a failure the old one
    // stays and the backup remains on.
    EXPECT_EQ(engine().backup_folder(), before);
    EXPECT_TRUE(engine().backup_enabled());
}

TEST_F(SettingsTest, AfterInitialisationOnlyTheOpenCallsChangeAnything)
{
    // An in-process half is all that makes the engine count as initialised, so the test needs no
    // real initialisation.
    engine().SetInprocEngine(std::make_unique<zafsdk_test::RecordingInprocEngine>());
    ClearTrace();
    // Each call asks for something other than the present value, for example a timeout of 3000
    // against 6000, so a change that slipped through would show in the checks below.
    const std::function<_zaf_error_t()> frozen[] = {
        [&] { return ZAF_EnableOption(handle, CYRILLIC_FILTRATION); },
        [&] { return ZAF_DisableOption(handle, HEURISTIC); },
        [&] { return ZAF_SetTimeout(handle, 3000); },
        [&] { return ZAF_SetMaxAsyncCheckThreads(handle, 3); },
        [&] { return ZAF_ConfigureReputationFiltering(handle, 1, 2); },
        [&] { return ZAF_SetCloudCacheSize(handle, 1); },
        [&] { return ZAF_AddToList(handle, WHITE_PHRASE, "x"); },
    };
    for (const auto& call : frozen)
        EXPECT_EQ(call(), ZAF_E_ALREADY_INITIALIZED);
    // Found if at least one of the calls traced it; the loop checks the code of each call.
    EXPECT_TRUE(TraceMentions(kAlreadyInitialized));
    const zafsdk::EngineSettings& settings = engine().settings();
    EXPECT_EQ(settings.options[CYRILLIC_FILTRATION], 0);
    EXPECT_EQ(settings.options[HEURISTIC], 1);
    EXPECT_EQ(settings.timeout_ms, 6000u);
    EXPECT_EQ(settings.async_thread_count, 16u);
    EXPECT_EQ(settings.message_ttl, 40u);
    EXPECT_EQ(settings.cloud_cache_size, 0u);
    EXPECT_TRUE(settings.lists[WHITE_PHRASE].empty());

    // Reading an option stays possible, since only changes are frozen.
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, HEURISTIC), ZAF_S_TRUE);
    // The proxy and the backup can still be changed on an initialised engine, and the getter then
    // reports the new switch.
    EXPECT_EQ(ZAF_SetProxySettings(handle, "h", 1, nullptr, nullptr, ZAF_PROXY_AUTH_AUTO),
              ZAF_S_OK);
    EXPECT_EQ(ZAF_SetDatabasesBackupSettings(handle, 0, nullptr), ZAF_S_OK);
    uint16_t enable = 1;
    const char* folder = nullptr;
    EXPECT_EQ(ZAF_GetDatabasesBackupSettings(handle, &enable, &folder), ZAF_S_OK);
    EXPECT_EQ(enable, 0);
}

}  // namespace
