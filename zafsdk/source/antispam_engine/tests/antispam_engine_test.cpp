/*
 * Tests the engine binding from construction through reloads to single checks. The fixture tests
 * write rules, a database or an updates date, call Create(), and then compare the trace and what
 * the probe recorded: compiles, opened databases, log levels and live objects. Several of them
 * follow a generation, the engine instance that a reload replaces, and show who keeps it alive.
 * The plain tests at the end cover the log level mapping, the parsing of the updates date and the
 * folder paths without an engine.
 */
#include "zafsdk/source/antispam_engine/antispam_engine.h"

#include <sys/stat.h>

#include <stdexcept>
#include <thread>

#include "binding_fixture.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "orx/exception.h"
#include "orx_test/scoped_time_zone.h"

namespace antispam_test {
namespace {

using zafsdk::AntispamEngine;

// Rules of a database that loads. The numbers show up in the trace as 5.7.12 and the remaining
// words as the quoted text.
const std::vector<std::string> kVersionLine = {"version 5 7 12 stand-in rules"};

std::string MessageOf(const orx::Exception& failure)
{
    return qd_sdk::ToUtf8String(failure.GetMessage());
}

// The failure of a construction that the databases refused: the refusal names the core folder
// and carries the code of its cause, which comes with it.
template <class Cause>
const Cause& RefusedBecauseOf(const zafsdk::DatabasesRefusedException& refused,
                              const std::string& core, orx::result_t code)
{
    EXPECT_EQ(MessageOf(refused), "the databases in '" + core + "' were refused");
    EXPECT_EQ(refused.GetResult(), code);
    // The reference returned below points into the nested exception, so callers may use it only
    // inside their catch block. A cause of another type throws, since there would be nothing to
    // refer to.
    const auto* cause = dynamic_cast<const Cause*>(refused.GetNested());
    if (!cause)
        throw std::runtime_error("the refusal carries another cause");
    return *cause;
}

// A path that does not exist gives false, the same as a path that is not a directory.
bool IsDirectory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Tells a replaced file from one rewritten in place: a new file renamed over the old name has
// another inode. Gives 0 when the file cannot be read.
ino_t InodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A missing date file is traced as an error but does not stop the start: nothing is compiled and
// the database already there is opened, once.
TEST_F(BindingTest, WithoutAnUpdatesDateTheExistingDatabaseIsLoadedUnchanged)
{
    WriteDatabase(kVersionLine);
    Create();

    for (const char* name : {"service", "local", "plugins", "tmp"})
        EXPECT_TRUE(IsDirectory(work + "/" + name)) << name;
    const std::string date_file = core + "/data.set.idn.dpx";
    EXPECT_TRUE(TracedAt(orx::kTraceInfo, "Loading updates datetime from: '" + date_file + "'"));
    EXPECT_NE(Trace().find("Error loading updates datetime from '" + date_file + "': "),
              std::string::npos);
    EXPECT_TRUE(probe.compiles.empty());
    EXPECT_TRUE(TracedAt(orx::kTraceAlways, "ZAF Engine Version: 5.7.12, 'stand-in rules'"));
    EXPECT_EQ(probe.opened_databases, std::vector<std::u16string>{Utf16(work + "/db.fs")});
    EXPECT_EQ(probe.engine_service_folders.size(), 1u);
    // The tracer's level 1000 is the engine's flood level.
    EXPECT_EQ(probe.engine_log_levels, std::vector<std::uint32_t>{7});
}

TEST_F(BindingTest, RecordsOfTheLoaderAndItsPluginsCarryTheEnginePrefix)
{
    WriteDatabase(kVersionLine);
    Create();
    EXPECT_NE(Trace().find("ZAF_ENGINE: Loading library: "), std::string::npos);
    // The leading line break finds a record that begins with the bare text, which would mean that
    // the prefix was lost on some path.
    EXPECT_EQ(Trace().find("\nLoading library: "), std::string::npos);
}

// Neither a database nor an updates date exists. The engine's code 0xa0000007 appears only in the
// trace; the exception and its cause report the general code.
TEST_F(BindingTest, WithoutALoadableDatabaseConstructionFails)
{
    try {
        Create();
        FAIL() << "constructed";
    } catch (const zafsdk::DatabasesRefusedException& refused) {
        const auto& cause =
            RefusedBecauseOf<orx::CheckFailedException>(refused, core, orx::eUnknownException);
        EXPECT_EQ(MessageOf(cause), "Error loading compiled database");
    }
    EXPECT_NE(Trace().find("Can not load database: 0xa0000007 ("), std::string::npos);
}

TEST_F(BindingTest, AUsableUpdatesDateIsTracedInLocalTimeAndTheUpdatesAreCompiled)
{
    // Fixes the local zone, as the trace prints local time: 1399366987 seconds are 2014-05-06
    // 09:03:07 in UTC, and another zone would shift the hour.
    const orx_test::ScopedTimeZone utc("UTC");
    WriteUpdatesDate("release 1399366987");
    WriteRules({"version 5 7 13 compiled", "word 150 - cheap"});
    Create();

    EXPECT_TRUE(TracedAt(orx::kTraceDebug, "Updates datetime (local): 2014-05-06 09:03:07"));
    ASSERT_EQ(probe.compiles.size(), 1u);
    const zaf_standin::CapturedCompile& compile = probe.compiles[0];
    // The order is part of the expectation: core, local, tmp, the database file, plugins. No
    // database was written before, so the version traced below can come only from this compile.
    EXPECT_EQ(compile.folders, (std::vector<std::u16string>{
                                   Utf16(core), Utf16(work + "/local"), Utf16(work + "/tmp"),
                                   Utf16(work + "/db.fs"), Utf16(work + "/plugins")}));
    EXPECT_EQ(compile.first_flag, 1);
    EXPECT_EQ(compile.second_flag, 0);
    EXPECT_EQ(compile.service_folder, Utf16(work + "/service"));
    EXPECT_EQ(compile.log_levels, std::vector<std::uint32_t>{7});
    EXPECT_TRUE(TracedAt(orx::kTraceAlways, "ZAF Engine Version: 5.7.13, 'compiled'"));
}

// At start a failed compile is fatal even though a loadable database lies in the folder. On reload
// the same failure leaves the running generation in place.
TEST_F(BindingTest, ACompileFailureAtStartFailsConstructionEvenWithAnOlderDatabase)
{
    WriteDatabase(kVersionLine);
    WriteUpdatesDate("100");
    WriteRules({"fail-compile"});
    try {
        Create();
        FAIL() << "constructed";
    } catch (const zafsdk::DatabasesRefusedException& refused) {
        const auto& cause = RefusedBecauseOf<orx::CheckResultFailedException>(
            refused, core, zaf_standin::kCompileRefused);
        EXPECT_EQ(cause.GetResult(), zaf_standin::kCompileRefused);
        EXPECT_EQ(MessageOf(cause),
                  "Error compiling zaf database (updates). Updates may be invalid");
    }
}

// A corrupted database file is never taken for a valid one.
TEST_F(BindingTest, ADamagedUpdatesDateContainerFailsConstruction)
{
    WriteDatabase(kVersionLine);
    WriteUpdatesDate("100");
    // Opened for reading and writing so that the file is not truncated: one byte at offset 30 is
    // overwritten and the length stays the same. It is closed before Create() so that the change
    // has reached the file.
    std::fstream file(core + "/data.set.idn.dpx", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(30);
    file.put('\x7f');
    file.close();
    try {
        Create();
        FAIL() << "constructed";
    } catch (const zafsdk::DatabasesRefusedException& refused) {
        const auto& cause =
            RefusedBecauseOf<orx::CheckFailedException>(refused, core, orx::eUnknownException);
        EXPECT_EQ(MessageOf(cause),
                  "Invalid squeeze header: CRC of packed data does not match recorded one");
    }
    // The intact database is not used as a fallback; construction ends before any database is
    // opened.
    EXPECT_TRUE(probe.opened_databases.empty());
}

TEST_F(BindingTest, SetLogLevelWithTheAppliedLevelCallsNothing)
{
    WriteDatabase(kVersionLine);
    Create();
    // Drops the records of the construction, so the next expectation sees only what SetLogLevel
    // itself traced.
    records.clear();
    engine->SetLogLevel(1000);
    EXPECT_TRUE(records.lines().empty());
    EXPECT_EQ(probe.engine_log_levels, std::vector<std::uint32_t>{7});

    // 300 maps to engine level 2, which differs from the applied 7 and is passed on. The second
    // call with 300 finds it applied and adds nothing to the probe.
    engine->SetLogLevel(300);
    EXPECT_TRUE(TracedAt(orx::kTraceInfo, "Setting zaf engine log level to ZAF_LOG_LEVEL_ERROR"));
    EXPECT_EQ(probe.engine_log_levels, (std::vector<std::uint32_t>{7, 2}));
    engine->SetLogLevel(300);
    EXPECT_EQ(probe.engine_log_levels.size(), 2u);
}

TEST_F(BindingTest, AReloadWhoseDatabaseDoesNotOpenKeepsTheOldGenerationAndLemnis)
{
    WriteDatabase(kVersionLine);
    Create();
    const std::shared_ptr<zafsdk::EngineInstance> before = engine->current_instance();
    WriteRules({"fail-open"});
    records.clear();

    // A database that does not open makes the reload return false, whereas a failed compile
    // throws. Lemnis is not even asked about a restart; its single start dates from Create().
    EXPECT_FALSE(engine->ReloadAfterUpdate());
    EXPECT_NE(Trace().find("Error loading database: 0xa0000007 ("), std::string::npos);
    EXPECT_EQ(engine->current_instance(), before);
    EXPECT_EQ(probe.lemnis_restart_questions, 0);
    EXPECT_EQ(probe.lemnis_starts.size(), 1u);
    EXPECT_EQ(Trace().find("Lemnis"), std::string::npos);
}

TEST_F(BindingTest, AReloadInstallsANewGenerationAndReleasesTheOldOne)
{
    WriteDatabase(kVersionLine);
    Create();
    // Held weakly, because a shared pointer in the test would itself keep the old generation alive
    // and before.expired() could never become true.
    std::weak_ptr<zafsdk::EngineInstance> before = engine->current_instance();
    WriteRules({"version 5 7 14 next"});

    EXPECT_TRUE(engine->ReloadAfterUpdate());
    EXPECT_NE(engine->current_instance(), before.lock());
    EXPECT_TRUE(before.expired());
    EXPECT_TRUE(TracedAt(orx::kTraceAlways, "ZAF Engine Version: 5.7.14, 'next'"));
    // The probe's counters are read under its mutex. One live database and one live engine show
    // that the old pair was really released and not just replaced.
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(probe.live_databases, 1);
    EXPECT_EQ(probe.live_engines, 1);
}

TEST_F(BindingTest, ALeaseTakenBeforeAReloadReturnsItsContextToTheOldGeneration)
{
    WriteDatabase(kVersionLine);
    Create();
    // The lease keeps the old generation alive across the reload, which is why two databases are
    // live until it is released.
    zafsdk::EngineInstanceLease lease;
    lease.Acquire(*engine);
    std::weak_ptr<zafsdk::EngineInstance> old_generation = engine->current_instance();
    WriteRules({"version 5 7 14 next"});
    ASSERT_TRUE(engine->ReloadAfterUpdate());

    ASSERT_FALSE(old_generation.expired());
    EXPECT_EQ(lease.instance(), old_generation.lock().get());
    {
        // The lock ends with this block, so it is not held while Release() below tears down the
        // old generation.
        std::lock_guard<std::mutex> lock(probe.mutex);
        EXPECT_EQ(probe.live_databases, 2);
    }
    // This plain pointer is good only until Release(). The pool is empty because the only context
    // is out on lease.
    zafsdk::EngineInstance* old_instance = lease.instance();
    const std::size_t pooled_before = old_instance->pooled_contexts();
    EXPECT_EQ(pooled_before, 0u);
    lease.Release();
    // The lease was the last owner, so its release ends the old generation. The context goes with
    // it and does not turn up in the new generation's pool, hence 0 pooled and 0 live.
    EXPECT_TRUE(old_generation.expired());
    EXPECT_EQ(engine->current_instance()->pooled_contexts(), 0u);
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(probe.live_databases, 1);
    EXPECT_EQ(probe.live_contexts, 0);
}

TEST_F(BindingTest, TwoLeasesAtOnceGetTwoContextsAndAThirdGetsTheOneReturnedLast)
{
    WriteDatabase(kVersionLine);
    Create();
    zafsdk::EngineInstanceLease first;
    zafsdk::EngineInstanceLease second;
    first.Acquire(*engine);
    second.Acquire(*engine);
    EXPECT_NE(first.context(), second.context());
    // `first` is released after `second`, so its context is the one returned last. The pool works
    // as a stack: the third lease takes that context and the pool goes from 2 to 1.
    zaf_engine::IZAFCheckContext* returned_last = first.context();
    second.Release();
    first.Release();
    EXPECT_EQ(engine->current_instance()->pooled_contexts(), 2u);

    zafsdk::EngineInstanceLease third;
    third.Acquire(*engine);
    EXPECT_EQ(third.context(), returned_last);
    EXPECT_EQ(engine->current_instance()->pooled_contexts(), 1u);
}

// The compiler writes a new database file and renames it over the old one: a check in flight
// on the old generation reads the old rules from the file it has open.
TEST_F(BindingTest, ACheckInFlightDuringAnUpdateKeepsTheRulesOfItsGeneration)
{
    WriteDatabase({"word 250 - oldword"});
    Create();
    const ino_t old_inode = InodeOf(work + "/db.fs");

    zafsdk::ScanSettings settings;
    zafsdk::MessageEnvelope message;
    // The subject holds the word of both rule sets, so the rating tells which rules were applied:
    // 250 for the old ones, 10 for the new ones. The first header makes the test engine hold the
    // check until it is released.
    message.message = "X-Standin-Hold: 1\r\nSubject: oldword newword\r\n\r\nbody";
    zafsdk::AntispamCheckResult held_result;
    std::thread held([&] {
        zaf_engine::CheckDetails details;
        std::uint8_t hold = 0;
        engine->CheckMessage(settings, message, details, held_result, hold);
    });
    // Waits until the check is inside the engine and so has its lease. Without this the reload
    // could win the race and the check would see the new rules.
    probe.WaitForHeldChecks(1);
    WriteRules({"word 10 - newword"});
    // Stored and asserted only after join(): an assertion that returned here would destroy a
    // thread that is still joinable, which terminates the process.
    const bool reloaded = engine->ReloadAfterUpdate();
    probe.ReleaseHeldChecks(1);
    held.join();

    ASSERT_TRUE(reloaded);
    EXPECT_NE(InodeOf(work + "/db.fs"), old_inode);
    EXPECT_EQ(held_result.rating, 250u);
    EXPECT_EQ(held_result.status, SPAM);

    zafsdk::AntispamCheckResult later;
    zaf_engine::CheckDetails details;
    std::uint8_t hold = 0;
    // Sent without the hold header, since nothing would release a second held check. Changing the
    // message is allowed only now that the thread using it has been joined.
    message.message = "Subject: oldword newword\r\n\r\nbody";
    engine->CheckMessage(settings, message, details, later, hold);
    EXPECT_EQ(later.rating, 10u);
    EXPECT_EQ(later.status, NOT_SPAM);
}

// Here the reload throws, unlike the case of a database that does not open, but the instance in
// use is the same afterwards.
TEST_F(BindingTest, ACompileFailureOnReloadKeepsTheRunningGeneration)
{
    WriteDatabase(kVersionLine);
    Create();
    const std::shared_ptr<zafsdk::EngineInstance> before = engine->current_instance();
    WriteRules({"fail-compile"});
    EXPECT_THROW(engine->ReloadAfterUpdate(), orx::CheckResultFailedException);
    EXPECT_EQ(engine->current_instance(), before);
}

TEST(EngineLogLevels, MapTheSdkTraceLevels)
{
    struct Case {
        std::uint32_t trace_level;
        std::uint32_t engine_level;
        const char* name;
    };
    // The cases sit on both sides of several limits, such as 200 and 201 or 800 and 801, and go
    // past 1000 to show that larger values stay at 7.
    for (const Case& c :
         {Case{0, 0, "ZAF_LOG_LEVEL_QUIET"}, Case{1, 1, "ZAF_LOG_LEVEL_CRIT"},
          Case{200, 1, "ZAF_LOG_LEVEL_CRIT"}, Case{201, 2, "ZAF_LOG_LEVEL_ERROR"},
          Case{300, 2, "ZAF_LOG_LEVEL_ERROR"}, Case{301, 3, "ZAF_LOG_LEVEL_WARNING"},
          Case{500, 3, "ZAF_LOG_LEVEL_WARNING"}, Case{600, 4, "ZAF_LOG_LEVEL_NOTICE"},
          Case{700, 5, "ZAF_LOG_LEVEL_INFO"}, Case{800, 6, "ZAF_LOG_LEVEL_DEBUG"},
          Case{801, 7, "ZAF_LOG_LEVEL_FLOOD"}, Case{1000, 7, "ZAF_LOG_LEVEL_FLOOD"},
          Case{0xFFFFFFFFu, 7, "ZAF_LOG_LEVEL_FLOOD"}}) {
        EXPECT_EQ(zafsdk::ToEngineLogLevel(c.trace_level), c.engine_level) << c.trace_level;
        EXPECT_STREQ(zafsdk::EngineLogLevelName(c.engine_level), c.name) << c.trace_level;
    }
    EXPECT_STREQ(zafsdk::EngineLogLevelName(8), "[Unknown engine log level]");
}

TEST(UpdatesDate, IsTheNumberAfterTheLastBlank)
{
    // Pins the no-date value itself, so that a change of the constant is noticed and not just
    // followed by the cases below.
    constexpr std::int64_t kNone = static_cast<std::int64_t>(0xFE624E212AC17FFFull);
    ASSERT_EQ(orx::DateTime::kNoTimeTicks, kNone);
    struct Case {
        const char* data;
        std::int64_t ticks;
    };
    // One second is 10000000 ticks. A token with anything after its digits, even a line break,
    // gives no date, and so does a blank at the end. Both "-1" and a number too large for 32 bits
    // come out as 4294967295 seconds.
    for (const Case& c :
         {Case{"word 100", 100 * 10000000LL}, Case{"100", 100 * 10000000LL}, Case{"100\n", kNone},
          Case{"word 100 ", kNone}, Case{"", kNone}, Case{"a b 7", 7 * 10000000LL},
          Case{" 5", 5 * 10000000LL}, Case{"word", kNone}, Case{"word +9", 9 * 10000000LL},
          Case{"x -1", 4294967295LL * 10000000LL}, Case{"99999999999", 4294967295LL * 10000000LL},
          Case{"12ab", kNone}}) {
        const std::string data = c.data;
        const auto* first = reinterpret_cast<const std::uint8_t*>(data.data());
        EXPECT_EQ(zafsdk::ParseUpdatesDate(first, first + data.size()), c.ticks)
            << '"' << data << '"';
    }
}

TEST(EngineFolders, AreJoinedUnderTheWorkingDirectory)
{
    // The trailing slash is not doubled in the joined paths, and `base` keeps the directory
    // exactly as given. Below, "w" without a slash gets one.
    const zafsdk::EngineFolders folders("/w/");
    EXPECT_EQ(qd_sdk::ToUtf8String(folders.base), "/w/");
    EXPECT_EQ(qd_sdk::ToUtf8String(folders.service), "/w/service");
    EXPECT_EQ(qd_sdk::ToUtf8String(folders.database), "/w/db.fs");
    const zafsdk::EngineFolders plain("w");
    EXPECT_EQ(qd_sdk::ToUtf8String(plain.tmp), "w/tmp");
    EXPECT_EQ(qd_sdk::ToUtf8String(plain.local), "w/local");
    EXPECT_EQ(qd_sdk::ToUtf8String(plain.plugins), "w/plugins");
    // The byte 0xff cannot occur in UTF-8, so the conversion fails and the constructor throws.
    EXPECT_THROW(zafsdk::EngineFolders("\xff"), orx::CheckResultFailedException);
}

}  // namespace
}  // namespace antispam_test
