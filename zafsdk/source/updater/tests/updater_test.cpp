// The updater end to end: an engine over the built services module, with the stand-in update
// modules loaded by name from their build folder, scripted through their control service.
#include "zafsdk/source/updater/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/datetime.h"
#include "orx/exception.h"
#include "orx/ifactory_registry.h"
#include "orx/iservice_registry.h"
#include "orx/ixml_storage_factory.h"
#include "orx/text_conversion.h"
#include "orx/variant.h"
#include "orx_test/temp_folder.h"
#include "recording_listener.h"
#include "updater_facade/update_module_interfaces.h"
#include "zafsdk/source/engine.h"
#include "zafsdk/source/tables/result_mapping.h"
#include "zafsdk/source/tests/engine_fixture.h"
#include "zafsdk/test_support/updater_facade_control_double.h"

namespace {

namespace fs = std::filesystem;
using namespace zafsdk;
using updater_test::FacadeControl;
using updater_test::RecordingListener;

// These ids serve twice: as the key under which a task is scripted and as the mark of its factory
// in the recorded tasks.
constexpr orx::iid_t kUpdate = IUpdateTaskFactory::interface_id;
constexpr orx::iid_t kSelfUpdate = ISelfUpdateTaskFactory::interface_id;
constexpr orx::iid_t kRollback = IRollbackTaskFactory::interface_id;
constexpr orx::iid_t kBasesDate = IBasesDateTaskFactory::interface_id;

TEST(UpdaterFilterKeysTest, SixKeysInTheirOrderWithoutAllocator)
{
    const qd_sdk::LoadTimeConstant<orx::string_t>* keys[] = {
        &UpdaterFilterKeys::ComponentId, &UpdaterFilterKeys::Os,      &UpdaterFilterKeys::App,
        &UpdaterFilterKeys::Arch,        &UpdaterFilterKeys::SysArch, &UpdaterFilterKeys::Target};
    const char16_t* expected[] = {u"componentid", u"os", u"app", u"arch", u"sysarch", u"target"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::u16string(keys[i]->Get().view()), expected[i]) << i;
        // The key texts hold no allocator, so they do not depend on any engine being alive.
        EXPECT_EQ(keys[i]->Get().allocator(), nullptr) << i;
    }
}

// Creates missing parent folders and replaces existing content. The stream is a temporary, so the
// file is closed, and its content written out, before the function returns.
void WriteFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives "<missing>", which no test writes as content. An empty file
// gives "": inserting nothing sets the fail bit of `content`, not of `file`.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return file ? content.str() : "<missing>";
}

// Gives null when the lookup fails, so a test can check for absence as well as presence. With
// IObject as the type and an explicit id, it can look up a service whose interface the test does
// not name. The reference from GetInterface passes to the returned pointer.
template <class I>
orx::objptr_t<I> Service(orx::IServiceLocator* locator, orx::iid_t id = I::interface_id)
{
    orx::objptr_t<I> service;
    void* found = nullptr;
    if (orx::Succeeded(locator->GetInterface(id, 0, &found)))
        *service.Ref() = static_cast<I*>(found);
    return service;
}

// The text of the exception that `call` throws, with its result code; "" when none.
template <class Call>
std::pair<orx::result_t, std::string> Thrown(Call&& call)
{
    // Handlers are tried in order, so the one that can supply a result code stands first. An
    // exception without a code yields sOk beside its message; only the message then tells it from
    // a call that returned.
    try {
        call();
    } catch (const orx::ResultCodeException& error) {
        return {error.GetResult(), qd_sdk::ToUtf8String(error.GetMessage())};
    } catch (const orx::Exception& error) {
        return {orx::sOk, qd_sdk::ToUtf8String(error.GetMessage())};
    }
    return {orx::sOk, ""};
}

// Each test gets a fresh folder and a real engine; only the update modules are doubles. A task
// that a test scripts gives the scripted answer, and the others work on the local folders, so
// tests can check either the decisions of the updater or the resulting files.
class UpdaterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the engine starts, because the filter is loaded while the updater is
        // constructed.
        control.set_target_filter(u"t=1:u");
        StartEngine(folder.File("bases"));
    }

    // The order matters. The old engine goes first and the trace is cleared after it, so its
    // shutdown lines are not mistaken for new ones. The control service needs the registry that
    // Init provides, and is registered before InitDirectories so that it is already there when the
    // updater starts with its folders. Tests call this again to start over with another bases
    // folder.
    void StartEngine(const std::string& bases)
    {
        bases_dir = bases;
        engine.reset();
        zafsdk_test::ClearTrace();
        engine = std::make_unique<Engine>(zafsdk_test::TestEngineOptions());
        engine->Init();
        const orx::iid_t iid = standins::IUpdaterFacadeControl::interface_id;
        orx::objptr_t<orx::IServiceRegistry> registry = Service<orx::IServiceRegistry>(locator());
        ASSERT_EQ(registry->RegisterService(standins::kUpdaterFacadeControlClassId, &iid, &iid + 1,
                                            &control),
                  orx::sOk);
        engine->InitDirectories(folder.File("work"), bases_dir);
        // The places where the tests expect the installed databases and their backup copy; both
        // depend on the folders just set.
        core = fs::path(bases_dir) / "core";
        backup_copy = fs::path(engine->backup_folder()) / "zafsdk6" / "backup";
    }

    void TearDown() override { engine.reset(); }

    Updater& updater() { return *engine->updater(); }
    orx::IServiceLocator* locator() { return engine->locator(); }

    void Subscribe(RecordingListener& listener)
    {
        const auto source = Service<IUpdateEventSource>(locator());
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(source);
        ASSERT_EQ(source->Subscribe(&listener), orx::sOk);
    }

    // By default the task also reports status 0, which the callback records as sOk. A script stays
    // in force for later operations and survives ClearRecords, until another one replaces it for
    // the same factory.
    void Script(orx::iid_t factory, orx::result_t result, bool report_status = true,
                std::int32_t status = 0)
    {
        standins::TaskScript script;
        script.result = result;
        script.report_status = report_status;
        script.status = status;
        control.Script(factory, script);
    }

    std::vector<std::string> EventsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        for (const std::string& event : control.events())
            if (event.rfind(prefix, 0) == 0)
                found.push_back(event);
        return found;
    }

    // Both outlive the engine: the modules report to the one, the hub holds the other.
    FacadeControl control;
    RecordingListener listener;
    orx_test::TempFolder folder;
    std::string bases_dir;
    fs::path core;
    fs::path backup_copy;
    // Its initializer uses `folder`, so it must be declared after it.
    const fs::path source = fs::path(folder.File("source"));
    std::unique_ptr<Engine> engine;
};

TEST_F(UpdaterTest, ConstructionPublishesTheServicesTheModulesLookUp)
{
    // These are looked up by number and as plain objects: the test checks only that each is
    // published once the engine has started.
    for (orx::iid_t id : {0x0EECD30Au, 0x2D52630Au, 0x7CC64BFFu, 0x40AA486Au, 0xBA5FAFC2u,
                          0xF0B820ECu, 0xBE40287Au, 0xA53230CBu, 0x68AB8367u, 0xBC1B15F8u})
        EXPECT_TRUE(Service<orx::IObject>(locator(), id)) << std::hex << id;
    const auto factories = Service<orx::IFactoryRegistry>(locator());
    orx::objptr_t<orx::IObjectFactory> factory;
    EXPECT_EQ(factories->GetFactory(0x40F21BAC, factory.Ref()), orx::sOk);
    EXPECT_TRUE(zafsdk_test::Traced("Loaded target filter value: 't=1:u'"));
}

struct SettingsCase {
    const char* source;  // null: none
    bool servers;
    bool backups;
    std::vector<std::pair<std::uint32_t, std::u16string>> sources;
};

TEST_F(UpdaterTest, TheModulesReceiveTheSettingsOfEachOperation)
{
    // With both tasks scripted, the sources in the table need not exist.
    Script(kUpdate, 0);
    Script(kSelfUpdate, 0);
    const std::string backup = engine->backup_folder();
    const SettingsCase cases[] = {
        {"/srv/src", true, true, {{3, u"/srv/src"}, {2, u""}}},
        {nullptr, false, true, {}},
        {nullptr, true, false, {{2, u""}}},
        {"file:///srv/src", false, true, {{3, u"file:///srv/src"}}},
    };
    for (const SettingsCase& c : cases) {
        // Changed on the running engine, so each operation must read the switch anew instead of
        // keeping the value from its construction.
        engine->SetBackupEnabled(c.backups);
        control.ClearRecords();
        updater().UpdateWithBackup(c.source ? c.source : "", c.servers);
        const auto received = control.settings();
        ASSERT_EQ(received.size(), 2u);  // self-update, then update
        for (const auto& settings : received) {
            ASSERT_EQ(settings.sources.size(), c.sources.size());
            for (std::size_t i = 0; i < c.sources.size(); ++i) {
                EXPECT_EQ(settings.sources[i].kind, c.sources[i].first);
                EXPECT_EQ(settings.sources[i].location, c.sources[i].second);
                EXPECT_TRUE(settings.sources[i].enabled);
            }
            EXPECT_EQ(settings.value_at_16, 1u);
            EXPECT_EQ(qd_sdk::ToUtf8StdString(settings.base_folder.c_str()), bases_dir + "/core");
            EXPECT_EQ(qd_sdk::ToUtf8StdString(settings.data_folder.c_str()), bases_dir + "/data");
            EXPECT_EQ(settings.temp_folder, u"%DataFolder%/temp/");
            EXPECT_EQ(settings.index_file, u"index/u1313g.xml");
            EXPECT_EQ(settings.config_file, u"updates/upd/updcfg.xml");
            // The modules get a folder below the engine's own backup folder, or an empty text when
            // backups are off.
            EXPECT_EQ(qd_sdk::ToUtf8StdString(settings.backup_folder.c_str()),
                      c.backups ? backup + "/zafsdk6/backup" : "");
        }
        // Confirms the operation, so that no pending reload is carried into the next row.
        updater().FinishReload(true);
    }
}

TEST_F(UpdaterTest, ABasesFolderEndingInASlashGetsNoSecondSlash)
{
    // The folder is fixed when the engine starts, so the case needs a new engine.
    StartEngine(folder.File("slashed") + "/");
    Script(kUpdate, 0);
    updater().Update("", "", true);
    // Update runs one task; UpdateWithBackup would have delivered two records, the first for the
    // self-update.
    ASSERT_EQ(control.settings().size(), 1u);
    EXPECT_EQ(qd_sdk::ToUtf8StdString(control.settings()[0].base_folder.c_str()),
              folder.File("slashed") + "/core");
    EXPECT_EQ(qd_sdk::ToUtf8StdString(control.settings()[0].data_folder.c_str()),
              folder.File("slashed") + "/data");
}

TEST_F(UpdaterTest, EachTaskNamesItsComponentInTheFilter)
{
    // All four factories are scripted, so the rollback folder "none" need not exist.
    for (orx::iid_t factory : {kUpdate, kSelfUpdate, kRollback, kBasesDate})
        Script(factory, 0);
    updater().UpdateWithBackup("", true);
    EXPECT_EQ(updater().Rollback(folder.File("none")), orx::sOk);
    updater().GetBasesUpdateDate();
    const qd_sdk::PlatformInfo& platform = engine->platform();
    const std::string head = "arch=" + qd_sdk::ToUtf8String(platform.arch) +
                             ":sysarch=" + qd_sdk::ToUtf8String(platform.sysarch) +
                             ":os=" + qd_sdk::ToUtf8String(platform.os) + ":componentid=";
    const std::string tail = ":app=ZAFSDK 6.0.0.313:target=t=1:u";
    const auto tasks = control.tasks();
    ASSERT_EQ(tasks.size(), 4u);
    // In the order of the calls above, where UpdateWithBackup accounts for the first two. Only the
    // self-update names SUPD; the other three share the component list of the databases.
    const std::pair<orx::iid_t, const char*> expected[] = {
        {kSelfUpdate, "SUPD"},
        {kUpdate, "Updater;ZAFSDK6;ZAF5;APU;HVN"},
        {kRollback, "Updater;ZAFSDK6;ZAF5;APU;HVN"},
        {kBasesDate, "Updater;ZAFSDK6;ZAF5;APU;HVN"}};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].factory, expected[i].first);
        EXPECT_EQ(qd_sdk::ToUtf8StdString(tasks[i].filter.c_str()), head + expected[i].second + tail);
        EXPECT_EQ(tasks[i].flags, (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 0}));
        EXPECT_EQ(tasks[i].texts, 0u);
    }
}

// The first three fields script the task; the others are what Update must do with it. `zaf_error`
// is compared only in rows that throw.
struct JudgementCase {
    orx::result_t task_result;
    bool report_status;
    std::int32_t status;
    bool changed;               // when it returns
    orx::result_t thrown;       // 0: returns
    const char* message;
    std::int32_t zaf_error;     // of the thrown code
};

TEST_F(UpdaterTest, JudgementOfTheUpdateTask)
{
    Subscribe(listener);
    // The task result is judged first. 0 means unchanged, even with status 1 reported, and a
    // failure code is thrown as it is, whatever the status. A positive result counts as a change
    // only if the recorded status is a success: status 2 becomes sFalse and passes. Without a
    // report the callback keeps its initial eUnspecifiedError, so {1, false, 0} throws, and -6
    // throws eBasesCorrupted.
    const JudgementCase cases[] = {
        {0, true, 1, false, 0, "", 0},
        {1, true, 0, true, 0, "", 0},
        {5, true, 2, true, 0, "", 0},
        {kBasesCorruptedTaskResult, true, 0, false, kBasesCorruptedTaskResult, "Bases corrupted",
         ZAF_E_UPDATE_FAILED},
        {static_cast<orx::result_t>(0xA0420007), true, -5, false,
         static_cast<orx::result_t>(0xA0420007), "update task has failed", ZAF_E_FAILED},
        {1, false, 0, false, orx::eUnspecifiedError, "update operation failed", ZAF_E_FAILED},
        {1, true, -6, false, orx::eBasesCorrupted, "update operation failed",
         ZAF_E_BASES_CORRUPTED},
    };
    for (const JudgementCase& c : cases) {
        Script(kUpdate, c.task_result, c.report_status, c.status);
        // The listener collects files over all rows, so each row is measured from its own starting
        // point.
        const std::size_t files_before = listener.files().size();
        bool changed = false;
        const auto thrown = Thrown([&] { changed = updater().Update("", "", true); });
        EXPECT_EQ(thrown.first, c.thrown) << std::hex << c.task_result;
        EXPECT_EQ(thrown.second, c.message);
        if (c.thrown) {
            EXPECT_EQ(result_to_zaf_error(thrown.first), c.zaf_error);
            // A failed update must not tell the listeners about files.
            EXPECT_EQ(listener.files().size(), files_before);
        } else {
            EXPECT_EQ(changed, c.changed);
            // The cloud client hears of its files also when nothing changed.
            EXPECT_EQ(listener.files().size(), files_before + 5);
        }
        // Without this, a row that reported a change would leave a reload pending, and a later
        // unchanged row would return true.
        updater().FinishReload(true);
    }
    EXPECT_TRUE(zafsdk_test::Traced("Update completed: 0x00000000 (" +
                                    qd_sdk::ToUtf8String(update_result_text(0)) + ")"));
    EXPECT_TRUE(zafsdk_test::Traced("Starting update"));
}

// Nothing needs reloading here, so the refusal is thrown by Update itself. The listener's
// eAccessDenied does not reach the caller, who gets eBasesCorrupted.
TEST_F(UpdaterTest, AListenerRefusingTheFilesFailsAnUnchangedUpdate)
{
    listener.files_result = orx::eAccessDenied;
    Subscribe(listener);
    Script(kUpdate, 0);
    const auto thrown = Thrown([&] { updater().Update("", "", true); });
    EXPECT_EQ(thrown.first, orx::eBasesCorrupted);
    EXPECT_EQ(thrown.second, "failed to update HVN configs");
    EXPECT_EQ(result_to_zaf_error(thrown.first), ZAF_E_BASES_CORRUPTED);
}

TEST_F(UpdaterTest, ChangedDatabasesAreReloadedBeforeARefusedRefreshIsReported)
{
    listener.files_result = orx::eAccessDenied;
    Subscribe(listener);
    Script(kUpdate, 1);
    // Returns true instead of throwing, because an exception here would keep the caller from
    // reloading databases that have already changed. The listener's own code appears only in the
    // trace.
    EXPECT_TRUE(updater().Update("", "", true));
    EXPECT_TRUE(zafsdk_test::TraceMentions("failed to update HVN configs: 0x80000045"));
    // The caller reloads, then hears of the refusal, once.
    const auto thrown = Thrown([&] { updater().FinishReload(true); });
    EXPECT_EQ(thrown.first, orx::eBasesCorrupted);
    EXPECT_EQ(thrown.second, "failed to update HVN configs");
    // The pending mark is cleared although FinishReload threw, so the second call has nothing left
    // to report.
    EXPECT_FALSE(updater().reload_pending());
    EXPECT_EQ(Thrown([&] { updater().FinishReload(true); }).second, "");
}

TEST_F(UpdaterTest, AReloadStaysPendingUntilItIsConfirmed)
{
    Script(kUpdate, 1);
    EXPECT_TRUE(updater().Update("", "", true));
    Script(kUpdate, 0);
    // Nothing new, but the earlier change was never loaded.
    EXPECT_TRUE(updater().Update("", "", true));
    // A reload reported as failed leaves the mark set, so the next update answers true again
    // although its task found nothing new. Only FinishReload(true) clears it, and the last update
    // then answers false.
    updater().FinishReload(false);
    EXPECT_TRUE(updater().Update("", "", true));
    updater().FinishReload(true);
    EXPECT_FALSE(updater().Update("", "", true));
}

TEST_F(UpdaterTest, SelfUpdateFailures)
{
    Script(kUpdate, 1);
    // An ordinary failure of the self-update is traced and ignored: the database update still runs
    // and its change is returned, which gives two "Update " events.
    Script(kSelfUpdate, orx::eUnspecifiedError);
    EXPECT_TRUE(updater().UpdateWithBackup("", true));
    EXPECT_TRUE(zafsdk_test::Traced(
        "Self-update failed: 0x8000004b (" +
        qd_sdk::ToUtf8String(update_result_text(orx::eUnspecifiedError)) + "); ignoring"));
    EXPECT_EQ(EventsStartingWith("Update ").size(), 2u);
    updater().FinishReload(true);

    control.ClearRecords();
    // Corrupted bases are the exception: they stop the operation before the database update, so
    // the self-update's event is the only one. The code is also translated to eBasesCorrupted
    // here, while Update throws kBasesCorruptedTaskResult unchanged.
    Script(kSelfUpdate, kBasesCorruptedTaskResult);
    const auto thrown = Thrown([&] { updater().UpdateWithBackup("", true); });
    EXPECT_EQ(thrown.first, orx::eBasesCorrupted);
    EXPECT_EQ(thrown.second, "Self-update failed");
    EXPECT_EQ(EventsStartingWith("Update "), std::vector<std::string>{"Update 0x0aafa3bf"});
}

TEST_F(UpdaterTest, UpdatesBackupsAndRollbackOnLocalFolders)
{
    WriteFile(source / "a.dat", "one");
    WriteFile(source / "sub" / "b.dat", "two");
    EXPECT_TRUE(updater().UpdateWithBackup(source.string(), false));
    updater().FinishReload(true);
    EXPECT_EQ(ReadFile(core / "a.dat"), "one");
    EXPECT_EQ(ReadFile(core / "sub" / "b.dat"), "two");

    // Unchanged: nothing to do.
    EXPECT_FALSE(updater().UpdateWithBackup(source.string(), false));

    // A change: the old databases go to the backup copy first.
    WriteFile(source / "a.dat", "three");
    // The same folder given as a file URL must work like the plain path used before.
    EXPECT_TRUE(updater().UpdateWithBackup("file://" + source.string(), false));
    updater().FinishReload(true);
    EXPECT_EQ(ReadFile(core / "a.dat"), "three");
    // The copy holds the whole earlier set, including b.dat, which did not change.
    EXPECT_EQ(ReadFile(backup_copy / "a.dat"), "one");
    EXPECT_EQ(ReadFile(backup_copy / "sub" / "b.dat"), "two");

    // A file that the backup does not know. Its disappearance shows that a rollback replaces the
    // folder instead of copying over it.
    WriteFile(core / "stray.dat", "x");
    EXPECT_EQ(updater().RollbackFromBackup(), orx::sOk);
    EXPECT_EQ(ReadFile(core / "a.dat"), "one");
    EXPECT_EQ(ReadFile(core / "stray.dat"), "<missing>");
}

TEST_F(UpdaterTest, TheMakersServersAreOnlyAFolderAndNeverTheNetwork)
{
    // The host lies under a top-level domain reserved never to resolve, so the source could not be
    // reached even by a real download. The failure must be the task's own result, passed on
    // unchanged.
    const auto unreachable = Thrown([&] { updater().Update("http://updates.invalid/", "", true); });
    EXPECT_EQ(unreachable.first, static_cast<orx::result_t>(0xA0420007));
    EXPECT_EQ(unreachable.second, "update task has failed");

    WriteFile(source / "c.dat", "servers");
    // Stands in for the servers: the same request with an empty source now finds its files in a
    // local folder.
    control.set_servers_folder(source.string());
    EXPECT_TRUE(updater().Update("", "", true));
    EXPECT_EQ(ReadFile(core / "c.dat"), "servers");
}

TEST_F(UpdaterTest, ASelfUpdateFillsTheSelfUpdateFolder)
{
    WriteFile(source / "selfupdate" / "module.bin", "new");
    // The "selfupdate" part of the source goes to "updater" below the bases folder, the place that
    // %SelfUpdateFolder% expands to, and must not appear among the databases.
    updater().SelfUpdate(source.string(), "", false);
    EXPECT_EQ(ReadFile(fs::path(bases_dir) / "updater" / "module.bin"), "new");
    EXPECT_EQ(ReadFile(core / "selfupdate" / "module.bin"), "<missing>");
}

TEST_F(UpdaterTest, WithBackupsOffNothingIsKeptOrRolledBack)
{
    engine->SetBackupEnabled(false);
    // Drops what was recorded while the engine started, so the empty list below speaks for the
    // rollback alone.
    control.ClearRecords();
    // Switched-off backups are no error: the call answers sFalse, and the modules record no event.
    EXPECT_EQ(updater().RollbackFromBackup(), orx::sFalse);
    EXPECT_TRUE(control.events().empty());
    WriteFile(source / "a.dat", "one");
    updater().UpdateWithBackup(source.string(), false);
    // The second update finds changed databases, which is exactly when a backup copy would be made
    // if backups were on.
    WriteFile(source / "a.dat", "two");
    updater().UpdateWithBackup(source.string(), false);
    EXPECT_FALSE(fs::exists(backup_copy));
}

TEST_F(UpdaterTest, RollbackFailuresAreTracedAndReturned)
{
    // Rollback returns its failure instead of throwing, unlike Update, so the cause has to be
    // looked for in the trace.
    EXPECT_EQ(updater().Rollback(folder.File("no_backup")), orx::eNotFound);
    EXPECT_TRUE(zafsdk_test::Traced(
        "source/updater/updater:384(task->Update(__null)),(ORX_SUCCEEDED(_result)) failed: "
        "result = 0x8000004c, failed to execute rollback task"));

    // Makes the failure happen earlier, when the modules are given their settings, so a different
    // trace line is expected. The trace is cleared next to keep the two cases apart.
    control.set_set_settings_result(orx::eAccessDenied);
    zafsdk_test::ClearTrace();
    EXPECT_EQ(updater().Rollback(backup_copy.string()), orx::eAccessDenied);
    const auto lines = zafsdk_test::TraceLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("failed to create rollback factory", 0) == 0;
    }));
}

TEST_F(UpdaterTest, TheDatabasesReleaseDate)
{
    // No date: 1601-01-01, which the updater accepts and the C interface refuses.
    EXPECT_EQ(updater().GetBasesUpdateDate(), 0);
    EXPECT_THROW(DatabaseDateSeconds<std::int64_t>(engine->GetDatabaseDate()),
                 orx::ResultCodeException);

    WriteFile(core / standins::kReleaseDateFile, "1399420800");
    const std::int64_t date = updater().GetBasesUpdateDate();
    EXPECT_EQ(date, 1399420800LL * 10000000 + orx::DateTime::kUtcTimeStampOffset);
    EXPECT_TRUE(zafsdk_test::Traced("Updater reports bases update date: 2014:05:7; unixtime: 1399420800"));
    EXPECT_EQ(DatabaseDateSeconds<std::int64_t>(engine->GetDatabaseDate()), 1399420800);

    standins::TaskScript before_1601;
    before_1601.report_date = true;
    // One step before 1601: 0 is still accepted, but a negative date is not.
    before_1601.date = -1;
    control.Script(kBasesDate, before_1601);
    EXPECT_EQ(Thrown([&] { updater().GetBasesUpdateDate(); }).second,
              "database update date is invalid");
}

// What another process does between two updates of this one.
void CommitElsewhere(orx::IServiceLocator* locator, const std::string& path)
{
    const auto factory = Service<orx::IXmlStorageFactory>(locator);
    const orx::string_t file = orx::text::Utf16FromStdString(path);
    orx::objptr_t<orx::IStorage> root;
    // The flag is false here, where the storage is changed and committed, and true in UpdateCount,
    // which only reads it.
    ASSERT_EQ(factory->OpenFromFile(&file, false, root.Ref()), orx::sOk);
    orx::objptr_t<orx::IStorage> node;
    ASSERT_EQ(root->CreateChild("other_process", node.Ref()), orx::sOk);
    ASSERT_EQ(root->Commit(), orx::sOk);
}

// Gives -1 when the file, the module's node or its counter cannot be read. `other` is written as
// soon as the file has opened, whatever becomes of the count; if the file does not open, it keeps
// the caller's value.
std::int64_t UpdateCount(orx::IServiceLocator* locator, const std::string& path, bool* other)
{
    const auto factory = Service<orx::IXmlStorageFactory>(locator);
    const orx::string_t file = orx::text::Utf16FromStdString(path);
    orx::objptr_t<orx::IStorage> root;
    if (orx::Failed(factory->OpenFromFile(&file, true, root.Ref())))
        return -1;
    orx::objptr_t<orx::IStorage> node;
    *other = orx::Succeeded(root->OpenChild("other_process", node.Ref()));
    if (orx::Failed(root->OpenChild("updater_facade", node.Ref())))
        return -1;
    orx::Variant runs;
    // The variant gets its type before the call, so the counter is requested as a 32-bit unsigned
    // number.
    runs.ResetTo(orx::vtUInt32);
    if (orx::Failed(node->GetValue("updates", &runs, nullptr)))
        return -1;
    return *runs.Get<orx::vtUInt32>();
}

// If an update wrote back the state read at startup, the node committed in between would vanish.
// The count going from 1 to 2 shows that the state is both committed and read again, not started
// afresh.
TEST_F(UpdaterTest, TheModulesStateIsReReadAndCommittedByEachUpdate)
{
    const std::string path = bases_dir + "/persistent_storage.xml";
    WriteFile(source / "a.dat", "one");
    CommitElsewhere(locator(), path);  // after the updater opened its storage
    updater().Update(source.string(), "", false);
    bool other = false;
    EXPECT_EQ(UpdateCount(locator(), path, &other), 1);
    EXPECT_TRUE(other) << "the other process's state was lost";
    updater().Update(source.string(), "", false);
    EXPECT_EQ(UpdateCount(locator(), path, &other), 2);
}

// The engine starts, and its installed databases serve, but nothing of the modules runs on a
// state that could not be read, and the file is left for whoever repairs it.
TEST_F(UpdaterTest, ADamagedStateFileRefusesTheModulesOperationsAndNamesIt)
{
    const std::string path = folder.File("damaged") + "/persistent_storage.xml";
    // Both elements are left open, so this is not well-formed XML.
    const std::string damaged = "<root><updater_facade>";
    // Must be in place before the engine starts, since the state is first read then.
    WriteFile(path, damaged);
    StartEngine(folder.File("damaged"));
    EXPECT_TRUE(zafsdk_test::Traced("The update modules' state '" + path +
                                    "' cannot be read (0x80000059 (Media error)): the update "
                                    "modules' operations are refused until it is repaired or "
                                    "removed"));
    WriteFile(source / "a.dat", "one");
    control.ClearRecords();
    const auto refused = Thrown([&] { updater().UpdateWithBackup(source.string(), false); });
    EXPECT_EQ(refused.first, orx::eMediaError);
    EXPECT_EQ(refused.second,
              "the update modules' state '" + path + "' cannot be read; repair or remove it");
    // A rollback is refused as well, but by a returned code instead of an exception.
    EXPECT_NE(updater().Rollback(backup_copy.string()), orx::sOk);
    EXPECT_TRUE(EventsStartingWith("Update ").empty());
    EXPECT_EQ(ReadFile(core / "a.dat"), "<missing>");
    // The unreadable file must stay byte for byte as it was.
    EXPECT_EQ(ReadFile(path), damaged);

    // Removing the file is enough and no restart is needed: the next operation tries the state
    // again and starts from an empty one.
    fs::remove(path);
    EXPECT_TRUE(updater().UpdateWithBackup(source.string(), false));
    EXPECT_EQ(ReadFile(core / "a.dat"), "one");
}

TEST_F(UpdaterTest, ResettingTheHubDropsEveryListener)
{
    Subscribe(listener);
    // The one reference is the hub's, so its return to 0 below shows that the old hub is really
    // gone.
    EXPECT_EQ(listener.refs(), 1u);
    updater().ResetUpdateEventHub();
    EXPECT_EQ(listener.refs(), 0u);
    Script(kUpdate, 0);
    updater().Update("", "", true);
    EXPECT_TRUE(listener.files().empty());
    // An event source must still be published after the reset, so that new listeners can
    // subscribe.
    EXPECT_TRUE(Service<IUpdateEventSource>(locator()));
}

// A locator over the engine's that records the removals from its two registries and can refuse
// one service removal.
class RecordingLocator final : public orx::IServiceLocator,
                               public orx::IServiceRegistry,
                               public orx::IFactoryRegistry {
public:
    // The real registries are fetched from the inner locator up front; the overrides below record
    // the calls and forward to them.
    explicit RecordingLocator(orx::IServiceLocator* inner) : inner_(inner)
    {
        services_ = Service<orx::IServiceRegistry>(inner);
        factories_ = Service<orx::IFactoryRegistry>(inner);
    }

    std::uint32_t AddRef() override { return ++refs_; }
    // Reaching 0 deletes nothing: the fixture's unique_ptr owns the object.
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return inner_->QueryInterface(iid, out);
    }
    orx::result_t GetInterface(orx::iid_t id, orx::clsid_t class_id, void** out) override
    {
        // Answering the two registry requests with this object is what routes the updater's
        // removals through it. The explicit casts matter because the class has several bases: the
        // void pointer must point at the base the caller will use. Other requests go to the inner
        // locator.
        if (id == orx::IServiceRegistry::interface_id) {
            AddRef();
            *out = static_cast<orx::IServiceRegistry*>(this);
            return orx::sOk;
        }
        if (id == orx::IFactoryRegistry::interface_id) {
            AddRef();
            *out = static_cast<orx::IFactoryRegistry*>(this);
            return orx::sOk;
        }
        return inner_->GetInterface(id, class_id, out);
    }
    orx::result_t RegisterService(orx::clsid_t class_id, const orx::iid_t* first,
                                  const orx::iid_t* last, orx::IObject* object) override
    {
        return services_->RegisterService(class_id, first, last, object);
    }
    orx::result_t UnregisterService(orx::clsid_t class_id) override
    {
        // Recorded before the refusal, so a refused removal appears in the list as well.
        removals.push_back("service " + Hex(class_id));
        if (class_id == refused)
            return orx::eAccessDenied;
        return services_->UnregisterService(class_id);
    }
    orx::result_t RegisterFactory(orx::clsid_t class_id, orx::IObjectFactory* factory) override
    {
        return factories_->RegisterFactory(class_id, factory);
    }
    orx::result_t UnregisterFactory(orx::clsid_t class_id) override
    {
        removals.push_back("factory " + Hex(class_id));
        return factories_->UnregisterFactory(class_id);
    }
    orx::result_t GetFactory(orx::clsid_t class_id, orx::IObjectFactory** out) override
    {
        return factories_->GetFactory(class_id, out);
    }
    orx::result_t Init(orx::IServiceLocator*) override { return orx::sOk; }

    std::vector<std::string> removals;
    orx::clsid_t refused = 0;

private:
    static std::string Hex(orx::clsid_t id)
    {
        // "0x", eight digits and the terminating zero make exactly 11 characters.
        char text[11];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
        return text;
    }

    // Not owned, and the two registries below come from it, so this object must be destroyed
    // before the engine.
    orx::IServiceLocator* inner_;
    orx::objptr_t<orx::IServiceRegistry> services_;
    orx::objptr_t<orx::IFactoryRegistry> factories_;
    std::uint32_t refs_ = 0;
};

// These tests construct the Updater directly on a recording locator instead of letting
// InitDirectories set the engine up, so that the end of a scope runs its destructor at a known
// point.
class UpdaterTeardownTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The control is shared by the tests of this fixture, so what an earlier test set or
        // recorded is reset first.
        control.set_target_filter(u"");
        control.ClearRecords();
        engine = std::make_unique<Engine>(zafsdk_test::TestEngineOptions());
        engine->Init();
        recording = std::make_unique<RecordingLocator>(engine->locator());
        const orx::iid_t iid = standins::IUpdaterFacadeControl::interface_id;
        Service<orx::IServiceRegistry>(engine->locator())
            ->RegisterService(standins::kUpdaterFacadeControlClassId, &iid, &iid + 1, &control);
    }
    void TearDown() override
    {
        // The kept services may hold the recording locator, which in turn holds registries of the
        // engine: each is released before what it depends on.
        DropKeptServices();
        recording.reset();
        engine.reset();
    }

    // What an updater leaves published holds the locator it was made with: it goes first.
    void DropKeptServices()
    {
        // The results are ignored on purpose, because a test may already have dropped these
        // services.
        for (orx::clsid_t kept : {kStorageSerializerFactoryClassId, kFixedAnswerServiceClassId,
                                  kUpdateEventHubClassId})
            Service<orx::IServiceRegistry>(engine->locator())->UnregisterService(kept);
    }

    // Never destroyed: a module kept loaded for an object left registered reports its unloading
    // at the end of the process.
    static FacadeControl& SharedControl()
    {
        static FacadeControl* const shared = new FacadeControl;
        return *shared;
    }
    FacadeControl& control = SharedControl();
    orx_test::TempFolder folder;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<RecordingLocator> recording;
};

// The same order is expected from a normal teardown, from one with a refused removal and from a
// failed construction. The id 0xEA658366 is registered both as a service and as a factory, so it
// is removed twice.
const std::vector<std::string> kTeardownRemovals = {
    "service 0xF28A03B7", "service 0xDCB2D247", "service 0x5C0A7F53", "service 0x3660914D",
    "service 0xEA658366", "factory 0xEA658366", "service 0x0D08A85C", "service 0x101EC398",
    "factory 0x40F21BAC"};

TEST_F(UpdaterTeardownTest, RemovesTheModulesServicesThenUnloadsMetaFirst)
{
    {
        Updater updater(recording.get(), engine->platform(), folder.path(), engine.get());
        // Drops the events of loading, which leaves only the unloading to compare.
        control.ClearRecords();
    }
    EXPECT_EQ(recording->removals, kTeardownRemovals);
    EXPECT_EQ(control.events(),
              (std::vector<std::string>{"unloaded updater_meta", "unloaded updater_facade"}));
    EXPECT_FALSE(Service<orx::IObject>(engine->locator(), 0x0EECD30A));
    // The storage serializer, the fixed-answer service and the hub stay.
    EXPECT_TRUE(Service<orx::IObject>(engine->locator(), 0x7CC64BFF));
    EXPECT_TRUE(Service<orx::IObject>(engine->locator(), 0x40AA486A));
    EXPECT_TRUE(Service<orx::IObject>(engine->locator(), 0xF0B820EC));
}

TEST_F(UpdaterTeardownTest, ARefusedRemovalIsTracedAndTheRestStillRuns)
{
    // The third of nine removals, so the six after it prove that a refusal does not end the
    // teardown.
    recording->refused = 0x5C0A7F53;
    {
        Updater updater(recording.get(), engine->platform(), folder.path(), engine.get());
        zafsdk_test::ClearTrace();
    }
    EXPECT_EQ(recording->removals, kTeardownRemovals);
    EXPECT_TRUE(zafsdk_test::TraceMentions("Updater: failed to remove a service: "));
    // An object of this library is still registered, so unloading it would leave the registry
    // pointing at code that is gone.
    EXPECT_TRUE(zafsdk_test::TraceMentions("libupdater_facade.so stays loaded"));
    EXPECT_FALSE(Service<orx::IObject>(engine->locator(), 0x0EECD30A));
    // The object left registered still works, and goes with the locator (TearDown).
    EXPECT_TRUE(Service<orx::IObject>(engine->locator(), 0xBC1B15F8));
}

TEST_F(UpdaterTeardownTest, AFailedConstructionTakesBackWhatItPublished)
{
    control.set_target_filter(u"x");
    // A target filter that the module refuses: the last step of construction fails.
    struct RefusingLocator final : orx::IServiceLocator {
        explicit RefusingLocator(orx::IServiceLocator* inner) : inner(inner) {}
        // Fixed counts are enough: the object lives on the stack and its scope alone ends it.
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
        orx::result_t QueryInterface(orx::iid_t iid, void** out) override
        {
            return inner->QueryInterface(iid, out);
        }
        orx::result_t GetInterface(orx::iid_t id, orx::clsid_t class_id, void** out) override
        {
            // Only this lookup is refused. The rest goes through the recording locator, so the
            // removals are still recorded.
            if (id == ITargetFilterProvider::interface_id) {
                *out = nullptr;
                return orx::eNoInterface;
            }
            return inner->GetInterface(id, class_id, out);
        }
        orx::IServiceLocator* inner;
    } refusing(recording.get());
    try {
        Updater updater(&refusing, engine->platform(), folder.path(), engine.get());
        ADD_FAILURE() << "made without a target filter";
    } catch (const orx::GetInterfaceException& error) {
        EXPECT_EQ(error.GetIid(), ITargetFilterProvider::interface_id);
    }
    // A constructor that throws gets no destructor call, so the updater must undo its
    // registrations itself, in the same order as a normal teardown.
    EXPECT_EQ(recording->removals, kTeardownRemovals);
    EXPECT_FALSE(Service<orx::IObject>(engine->locator(), 0x0EECD30A));
    EXPECT_FALSE(Service<orx::IObject>(engine->locator(), 0xA53230CB));
    // Must happen here and not only in TearDown: the kept services may hold `refusing`, a local
    // that ends with this function.
    DropKeptServices();
}

}  // namespace
