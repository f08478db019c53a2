// Engine creation, start-up and destruction through the C interface's creation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "api_engine_fixture.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/iupdater_environment.h"
#include "orx/objptr.h"
#include "orx_test/counting_allocator.h"
#include "zafsdk/source/proxy_provider.h"
#include "zafsdk/source/updater/backup_controller.h"

namespace {

namespace fs = std::filesystem;
using zafsdk_test::ClearTrace;
using EngineTest = zafsdk_test::ApiEngineTest;
using zafsdk_test::TestEngineOptions;
using zafsdk_test::Traced;
using zafsdk_test::TraceLines;
using zafsdk_test::TraceMentions;

// A slot given back stays in the vector and is counted as free, so the vector's size alone says
// nothing. After one creation and one destruction there is one slot and one free slot, which means
// no engine.
bool AnyEngineAlive()
{
    qd_sdk::ReadLock guard(zafsdk::EngineTable.lock);
    return zafsdk::EngineTable.table.slots.size() != zafsdk::EngineTable.table.free_count;
}

// One row of creation arguments with a single fault in it, so a refusal can only come from that
// fault. null_out replaces the address of the handle by null; what names the row in failure
// messages.
struct BadCreation {
    const char* what;
    bool null_out;
    int api_version;
    const char* working_dir;
    const char* update_dir;
};

TEST(EngineCreationTest, BadArgumentsGiveBadParameterWithNothingTracedAndNoEngine)
{
    orx_test::TempFolder folder;
    const std::string work = folder.File("work");
    const std::string bases = folder.File("bases");
    const BadCreation cases[] = {
        {"null out", true, 1, work.c_str(), bases.c_str()},
        {"version 2", false, 2, work.c_str(), bases.c_str()},
        {"version 0", false, 0, work.c_str(), bases.c_str()},
        {"null workingDir", false, 1, nullptr, bases.c_str()},
        {"empty workingDir", false, 1, "", bases.c_str()},
        {"null updateDir", false, 1, work.c_str(), nullptr},
        {"empty updateDir", false, 1, work.c_str(), ""},
    };
    for (const BadCreation& bad : cases) {
        ClearTrace();
        // A number that creation would not hand out here, so finding it again proves that a
        // refused call leaves the out value alone.
        _zaf_engine_t handle = 77;
        EXPECT_EQ(zafsdk::CreateEngine(bad.null_out ? nullptr : &handle, bad.api_version,
                                       bad.working_dir, bad.update_dir, TestEngineOptions()),
                  ZAF_E_BAD_PARAMETER)
            << bad.what;
        EXPECT_EQ(handle, 77u) << bad.what;
        EXPECT_TRUE(TraceLines().empty()) << bad.what;
        EXPECT_FALSE(AnyEngineAlive()) << bad.what;
    }
    // The arguments are checked before any directory is made, so even the rows with a valid
    // workingDir leave nothing on disk.
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(EngineTest, StartUpTracesVersionPlatformEntryLineAndDirectories)
{
    // The trace is not cleared first, because these lines were written while the fixture made its
    // engine.
    EXPECT_TRUE(Traced("ZAF SDK version: 6.0.0.313"));
    EXPECT_TRUE(Traced("Platform info: arch: 'i386'"));
    EXPECT_TRUE(TraceMentions("Platform info: sysarch: '"));
    EXPECT_TRUE(Traced("Platform info: os: 'Linux-49'"));
    EXPECT_TRUE(Traced("API CALL: ZAF_CreateEngine, apiVersion=1, workingDir='" + working_dir +
                       "', updateDir='" + bases_dir + "'"));
    EXPECT_TRUE(Traced("ZAF SDK settings:  bases directory: " + bases_dir));
    EXPECT_TRUE(Traced("ZAF SDK settings:  working directory: " + working_dir));
    EXPECT_TRUE(Traced("Engine::InitProxyProvider()"));
    // Creation writes no exit line.
    EXPECT_FALSE(TraceMentions("ZAF_CreateEngine returned"));
}

TEST_F(EngineTest, FirstEngineIsHandleOneAndDirectoriesExist)
{
    EXPECT_EQ(handle, 1u);
    EXPECT_TRUE(fs::is_directory(working_dir));
    // The probe folder that creation uses inside the working directory must be gone again; a later
    // creation fails if it finds content there.
    EXPECT_FALSE(fs::exists(working_dir + "/_zafsdk"));
    const std::string backup = bases_dir + "/updater/zafsdk6/backup";
    EXPECT_TRUE(fs::is_directory(backup));
    EXPECT_EQ(engine().backup_folder(), backup);
    EXPECT_TRUE(engine().backup_enabled());
    ASSERT_NE(engine().backup_user(), nullptr);
    // The folder user must point at the same path the engine reports, or the two would work on
    // different backup folders.
    EXPECT_EQ(engine().backup_user()->folder(), backup);
}

TEST_F(EngineTest, SecondCreationIsRefusedAndLeavesTheFirstEngine)
{
    ClearTrace();
    _zaf_engine_t second = 0;
    // Tried through the internal creation and through the exported call, since both must meet the
    // same limit of one engine at a time.
    EXPECT_EQ(Create(&second, TestEngineOptions()), ZAF_E_ALREADY_INITIALIZED);
    EXPECT_EQ(ZAF_CreateEngine(&second, 1, working_dir.c_str(), bases_dir.c_str()),
              ZAF_E_ALREADY_INITIALIZED);
    EXPECT_EQ(second, 0u);
    // A refused creation writes nothing, not even the version and platform lines of a normal
    // start.
    EXPECT_TRUE(TraceLines().empty());
    // A question to the first handle shows that the refused attempts did not disturb the running
    // engine.
    EXPECT_EQ(ZAF_IsOptionEnabled(handle, HEURISTIC), ZAF_S_TRUE);
}

TEST_F(EngineTest, DestroyTwiceGivesOkThenBadParameterAndTheNextEngineIsOneAgain)
{
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_DestroyEngine(0), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_DestroyEngine(2), ZAF_E_BAD_PARAMETER);
    EXPECT_FALSE(AnyEngineAlive());
    // A failed creation leaves its out value as it was, so without this reset the old 1 could pass
    // for the handle of a new engine.
    handle = 0;
    ASSERT_EQ(Create(&handle, TestEngineOptions()), ZAF_S_OK);
    // The freed engine slot is used again at once, unlike the ids of HandleTable, which go on
    // counting after a removal.
    EXPECT_EQ(handle, 1u);
}

TEST_F(EngineTest, UnknownHandlesFailWithoutAnyTraceLine)
{
    ClearTrace();
    time_t date = 0;
    // Zero, the number just after the only valid handle, and the largest value: the edges where a
    // wrong range check in the lookup would show.
    for (const _zaf_engine_t unknown : {0u, 2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ZAF_GetDatabaseDate(unknown, &date), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_IsOptionEnabled(unknown, HEURISTIC), ZAF_E_BAD_PARAMETER);
        EXPECT_EQ(ZAF_SetTimeout(unknown, 3000), ZAF_E_BAD_PARAMETER);
    }
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(EngineTest, EnvironmentAndProxyProviderAreServicesOfTheLocator)
{
    orx::objptr_t<orx::IUpdaterEnvironment> environment;
    // The locator writes the interface pointer through Ref(), and the smart pointer then owns that
    // reference.
    ASSERT_EQ(engine().locator()->GetInterface(orx::IUpdaterEnvironment::interface_id, 0,
                                               reinterpret_cast<void**>(environment.Ref())),
              orx::sOk);
    orx::string_t expanded;
    ASSERT_EQ(environment->ExpandString(u"%Data%", expanded), orx::sOk);
    // Both sides are compared as UTF-16, the form of the framework's strings; %Data% stands for
    // the data folder below the bases directory.
    EXPECT_EQ(std::u16string(expanded.view()), fs::path(bases_dir + "/data").u16string());

    orx::objptr_t<orx::IObject> provider;
    EXPECT_EQ(engine().locator()->GetInterface(zafsdk::IProxyProvider::interface_id, 0,
                                               reinterpret_cast<void**>(provider.Ref())),
              orx::sOk);
    EXPECT_TRUE(provider);
}

TEST_F(EngineTest, DatabaseDateNeedsAPointerAndReportsTheUpdatersFailure)
{
    ClearTrace();
    // The handle is valid here, so the call gets past the lookup and traces entry, reason and
    // exit, where an unknown handle would leave no line at all.
    EXPECT_EQ(ZAF_GetDatabaseDate(handle, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_TRUE(Traced("API CALL: ZAF_GetDatabaseDate"));
    EXPECT_TRUE(TraceMentions("ZAF_GetDatabaseDate: "));
    EXPECT_TRUE(TraceMentions("databaseDate must not be NULL"));
    EXPECT_TRUE(Traced("API CALL: ZAF_GetDatabaseDate returned: [ZAF_E_BAD_PARAMETER] Invalid "
                       "argument is provided. See SDK traces for more details"));

    // This build's updater answers no date, which is what the trace says.
    ClearTrace();
    // A recognisable start value: still finding 123 after the call shows that a failure does not
    // write through the pointer.
    time_t date = 123;
    EXPECT_EQ(ZAF_GetDatabaseDate(handle, &date), ZAF_E_FAILED);
    EXPECT_EQ(date, 123);
    EXPECT_TRUE(TraceMentions("the databases carry no date"));
    // A missing date and a date too large for the type give the same result code, so the trace has
    // to name the right one of the two.
    EXPECT_FALSE(TraceMentions("does not fit"));
}

// The message of the refusal of `ticks` as a date of the type Time; empty when it is accepted.
template <class Time>
std::string DateRefusal(std::int64_t ticks)
{
    try {
        // The converted value is dropped, as only a refusal matters here. An exception of another
        // type is not caught and fails the calling test.
        zafsdk::DatabaseDateSeconds<Time>(ticks);
    } catch (const orx::ResultCodeException& e) {
        EXPECT_EQ(e.GetResult(), orx::eInvalidResult);
        return qd_sdk::ToUtf8String(e.GetMessage());
    }
    return "";
}

// The checks of the phishing, URL and reputation subsystem are on by default.
TEST_F(EngineTest, TheReputationAndPhishingChecksAreOnByDefault)
{
    for (const _zaf_option_t option :
         {CLOUD, ANTI_PHISHING, REPUTATION_FILTERING, IP_REPUTATION, ANTI_SPAM})
        EXPECT_EQ(ZAF_IsOptionEnabled(handle, option), ZAF_S_TRUE) << option;
}

TEST(DatabaseDateSecondsTest, DatesThatDoNotFitOrNoDateAreRefused)
{
    // Ticks are 100 nanoseconds long and count from 1970, so ten million make a second. The
    // 9999999 extra ticks below are one short of a full second and are cut off, which leaves
    // 1399366987.
    constexpr std::int64_t kTicks = 10000000;
    EXPECT_EQ(zafsdk::DatabaseDateSeconds<std::int64_t>(1399366987 * kTicks + 9999999),
              1399366987);
    EXPECT_EQ(zafsdk::DatabaseDateSeconds<std::int64_t>(0), 0);
    // A date after 2038 needs more than 32 bits.
    const std::int64_t year_2040 = std::int64_t{2208988800} * kTicks;
    EXPECT_EQ(zafsdk::DatabaseDateSeconds<std::int64_t>(year_2040), 2208988800);
    // 2208988800 is above 2147483647, the largest signed 32-bit value, so the narrow type must
    // refuse the date instead of wrapping to a negative one.
    EXPECT_THROW(zafsdk::DatabaseDateSeconds<std::int32_t>(year_2040), orx::ResultCodeException);
    // The updater's "no date", 1601-01-01, and anything before it.
    const std::int64_t no_date = -116444736000000000;
    EXPECT_THROW(zafsdk::DatabaseDateSeconds<std::int64_t>(no_date), orx::ResultCodeException);
    EXPECT_THROW(zafsdk::DatabaseDateSeconds<std::int64_t>(no_date - 1), orx::ResultCodeException);
    // One second after the "no date" mark is an ordinary date again: -11644473600 + 1 =
    // -11644473599. The limit is therefore exact, and negative seconds as such are allowed.
    EXPECT_EQ(zafsdk::DatabaseDateSeconds<std::int64_t>(no_date + kTicks), -11644473599);
    // The same value lies below -2147483648, so with 32 bits it is refused for its size and not as
    // a missing date.
    EXPECT_THROW(zafsdk::DatabaseDateSeconds<std::int32_t>(no_date + kTicks),
                 orx::ResultCodeException);
    // Each refusal says what it is.
    EXPECT_EQ(DateRefusal<std::int64_t>(no_date), "the databases carry no date");
    // This value would not fit 32 bits either; the message shows that the check for a missing date
    // comes before the check of the range.
    EXPECT_EQ(DateRefusal<std::int32_t>(no_date), "the databases carry no date");
    EXPECT_EQ(DateRefusal<std::int32_t>(year_2040), "the databases date does not fit the date type");
    static_assert(sizeof(time_t) == 8, "the C interface's dates are 64-bit on both targets");
}

TEST(EngineCreationTest, NonEmptyProbeFolderFailsCreationAndLeavesNoEngine)
{
    orx_test::TempFolder folder;
    const std::string work = folder.File("work");
    // The content folder makes the probe folder non-empty. Creation has to give up on it and leave
    // it in place, since what is inside did not come from this run.
    fs::create_directories(work + "/_zafsdk/content");
    ClearTrace();
    _zaf_engine_t handle = 0;
    EXPECT_EQ(zafsdk::CreateEngine(&handle, 1, work.c_str(), folder.File("bases").c_str(),
                                   TestEngineOptions()),
              ZAF_E_FAILED);
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(AnyEngineAlive());
    EXPECT_TRUE(fs::exists(work + "/_zafsdk/content"));

    // With the obstacle gone the same arguments succeed and give handle 1, so the failed attempt
    // left neither a taken slot nor a half-made engine behind.
    fs::remove_all(work + "/_zafsdk");
    ASSERT_EQ(zafsdk::CreateEngine(&handle, 1, work.c_str(), folder.File("bases").c_str(),
                                   TestEngineOptions()),
              ZAF_S_OK);
    EXPECT_EQ(handle, 1u);
    // There is no fixture here to clear up, and an engine left alive would make the creations of
    // later tests fail.
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
}

TEST(EngineCreationTest, WorkingDirectoryThatCannotBeMadeFailsWithItsTraceLine)
{
    orx_test::TempFolder folder;
    const std::string blocker = folder.File("file");
    // A regular file in the place of the parent folder stops the directory from being made
    // whatever rights the test runs with, which a read-only folder would not do for root.
    std::ofstream(blocker) << "x";
    ClearTrace();
    _zaf_engine_t handle = 0;
    const std::string work = blocker + "/work";
    EXPECT_EQ(zafsdk::CreateEngine(&handle, 1, work.c_str(), folder.File("bases").c_str(),
                                   TestEngineOptions()),
              ZAF_E_FAILED);
    EXPECT_TRUE(TraceMentions("Error creating directory '" + work + "'"));
    EXPECT_FALSE(AnyEngineAlive());
}

TEST(EngineCreationTest, MissingServicesModuleFailsCreation)
{
    orx_test::TempFolder folder;
    zafsdk::EngineOptions options = TestEngineOptions();
    // The arguments are valid, so this failure comes later, during start-up, and has to undo what
    // creation had done by then.
    options.services_module = orx::string_t(u"/nonexistent/qd_service");
    _zaf_engine_t handle = 0;
    EXPECT_EQ(zafsdk::CreateEngine(&handle, 1, folder.File("work").c_str(),
                                   folder.File("bases").c_str(), options),
              ZAF_E_FAILED);
    EXPECT_FALSE(AnyEngineAlive());
}

TEST_F(EngineTest, DestructionWipesTheProxyPasswordBeforeItsMemoryGoes)
{
    // The fixture's engine must go first, because a second one would be refused and the test needs
    // an engine built with its own allocator.
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    handle = 0;
    orx_test::CountingAllocator allocator;
    // Keeps the bytes of each block as they were when it was freed, so the test can look at them
    // without reading released memory.
    allocator.KeepFreedContents();
    zafsdk::EngineOptions options = TestEngineOptions();
    // The allocator is only lent to the engine, so it has to outlive it; the engine is destroyed
    // below while the allocator is still in scope.
    options.text_allocator = &allocator;
    ASSERT_EQ(Create(&handle, options), ZAF_S_OK);
    const std::string password = "a-rather-long-proxy-password";
    ASSERT_EQ(ZAF_SetProxySettings(handle, "proxy.example.com", 3128, "user", password.c_str(),
                                   ZAF_PROXY_AUTH_BASIC),
              ZAF_S_OK);
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_S_OK);
    handle = 0;
    // The wipe overwrites each character with 'z', so the 28 characters of this password must turn
    // into 28 of them.
    const std::u16string wiped(password.size(), u'z');
    bool found_wiped = false;
    for (const auto& block : allocator.freed_contents()) {
        const std::u16string units(reinterpret_cast<const char16_t*>(block.bytes.data()),
                                   block.bytes.size() / 2);
        // Searching for the beginning only also finds a copy that was cut short or wiped in part.
        EXPECT_EQ(units.find(u"a-rather-long"), std::u16string::npos);
        // The run must start at the block's first unit, where the password's text began. Without
        // this check the test would also pass if the password had never come from this allocator.
        found_wiped = found_wiped || units.find(wiped) == 0;
    }
    EXPECT_TRUE(found_wiped);
    // Each block taken for the engine's texts has been given back by the time destruction returns.
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST_F(EngineTest, FailedTeardownIsReportedOnStandardErrorAndTheEngineIsGoneAnyway)
{
    // A backup folder whose status cannot be read (a link to itself) fails the pid file's
    // removal.
    const std::string backup = engine().backup_folder();
    fs::remove_all(backup);
    fs::create_symlink(backup, backup);
    // Both streams are captured to show that the report goes to standard error and leaves the host
    // program's standard output alone.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const _zaf_error_t result = ZAF_DestroyEngine(handle);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, ZAF_E_FAILED);
    EXPECT_EQ(out, "");
    // Only the fixed start is compared, since the exception's text follows it; the whole line is
    // printed if the check fails.
    EXPECT_EQ(err.rfind("FATAL:  ZAF_DestroyEngine exception: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_TRUE(TraceMentions("Engine::Shutdown: backup folder user: "));
    // The rest of the tear-down ran: the handle is free and a new engine can be made.
    EXPECT_FALSE(AnyEngineAlive());
    EXPECT_EQ(ZAF_DestroyEngine(handle), ZAF_E_BAD_PARAMETER);
    // Removes the link itself without following it. The next creation needs this path for a real
    // backup folder.
    fs::remove(backup);
    handle = 0;
    ASSERT_EQ(Create(&handle, TestEngineOptions()), ZAF_S_OK);
}

}  // namespace

namespace {

TEST_F(EngineTest, TraceConfigurationReadingsReachTheInProcessEngineUnderOneLock)
{
    qd_sdk::TraceSettings settings;
    settings.level = 300;
    // No in-process engine is set yet, so this reading can only be kept by the engine itself.
    engine().OnTraceSettingsChanged(settings);
    EXPECT_EQ(engine().trace_settings().level, 300);

    auto inproc = std::make_unique<zafsdk_test::RecordingInprocEngine>();
    // Taken before the move, since inproc is empty afterwards. The engine owns the object from
    // then on, and the pointer is good only while the engine keeps it.
    zafsdk_test::RecordingInprocEngine* recorder = inproc.get();
    engine().SetInprocEngine(std::move(inproc));
    // Readings arrive on the configuration's thread while the in-process engine comes and goes.
    std::thread reader([&] {
        qd_sdk::TraceSettings next;
        for (int i = 0; i < 500; ++i) {
            // The levels alternate between 500 and 501, and the last round, i = 499, gives 501,
            // the value expected at the end.
            next.level = 500 + i % 2;
            engine().OnTraceSettingsChanged(next);
        }
    });
    // These calls compete with the reader thread for the engine's state, so a missing lock has a
    // chance to show, above all under a thread checker.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(engine().IsInprocInitialized());
    // The recorder's list is read below without a lock, which is only allowed once the writing
    // thread has ended.
    reader.join();
    // Exactly the thread's 500 readings: none was lost, and the 300 set earlier was not passed on
    // when the in-process engine was added.
    EXPECT_EQ(recorder->applied.size(), 500u);
    EXPECT_EQ(recorder->applied.back(), 501);
    EXPECT_EQ(engine().trace_settings().level, 501);
}

}  // namespace
