/*
 * Drives a TraceMgr over the real services module and checks the outcome where it shows: the
 * tracer's sink and level, the log files on disk, and captured standard output. A test builds
 * records with Settings, hands them to ApplySettings and looks at the state after each one,
 * because the manager acts on the difference from the record it applied before. The fixture
 * supplies a manager and a temporary folder per test, so the order of the ApplySettings calls
 * within a test is what matters. The helpers at the top split a log file into records and check
 * the fixed start of a line. The last test is separate and covers PlatformInfo alone.
 */
#include "oem/helpers/qd_sdk/trace_mgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/platform_info.h"
#include "orx/exception.h"
#include "orx/isyslog_trace_sink.h"
#include "orx/itrace_formatter.h"
#include "orx/trace_message.h"
#include "trace_test_support.h"

namespace {

using qd_sdk::TraceOutputSettings;
using sdk_test::CountOf;
using sdk_test::Lines;
using sdk_test::ReadWholeFile;

namespace fs = std::filesystem;

// True when `count` digits start at `from`. The length is checked first, so a line that is too
// short gives false and is never read past its end.
bool IsDigits(const std::string& text, std::size_t from, std::size_t count)
{
    if (text.size() < from + count)
        return false;
    for (std::size_t i = from; i < from + count; ++i) {
        // std::isdigit is undefined for negative values, which a plain char can hold for bytes
        // from 0x80 up, hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// "YYYY-MM-DD-HH:MM:SS.mmm\t<level name>\tZAFSDK\t<thread id>\t" and then the body.
bool HasTraceLinePrefix(const std::string& line, const std::string& level_name)
{
    // The order of the tests keeps the indexing in range: a digit run that passes proves that the
    // text reaches up to the separator tested next. The last run covers positions 20 to 22, so a
    // line that gets through has at least 23 characters.
    if (!(IsDigits(line, 0, 4) && line[4] == '-' && IsDigits(line, 5, 2) && line[7] == '-' &&
          IsDigits(line, 8, 2) && line[10] == '-' && IsDigits(line, 11, 2) && line[13] == ':' &&
          IsDigits(line, 14, 2) && line[16] == ':' && IsDigits(line, 17, 2) && line[19] == '.' &&
          IsDigits(line, 20, 3)))
        return false;
    const std::string fields = "\t" + level_name + "\tZAFSDK\t";
    // std::string::compare throws when its start lies beyond the end. The 23 characters proved
    // above rule that out, and a line that ends early just compares unequal.
    if (line.compare(23, fields.size(), fields) != 0)
        return false;
    // For "INF" the fields take 1 + 3 + 1 + 6 + 1 = 12 characters, so the thread id starts at 35.
    // The tab that closes it must come later than that, which refuses an empty id.
    const std::size_t id = 23 + fields.size();
    const std::size_t tab = line.find('\t', id);
    return tab != std::string::npos && tab > id;
}

// The record lines of a log file: neither its opening nor its closing lines.
std::vector<std::string> RecordLines(const std::string& path)
{
    std::vector<std::string> records;
    for (const auto& line : Lines(ReadWholeFile(path))) {
        // Records start with the digits of the year, so neither test can drop one. Lines shorter
        // than four characters are fine here, as compare uses what is there.
        if (!line.empty() && line.compare(0, 4, "MOR ") != 0 && line.compare(0, 4, "End ") != 0)
            records.push_back(line);
    }
    return records;
}

// Fills a record for ApplySettings. The fields not named here keep the defaults of
// TraceOutputSettings, so two calls with equal arguments give equal records, which the tests of
// repeated settings rely on.
TraceOutputSettings Settings(std::int32_t destination, const std::string& directory, int level,
                             std::uint32_t size_limit = 0, bool clean_old = false)
{
    TraceOutputSettings settings;
    settings.destination = destination;
    settings.log_directory = qd_sdk::FromUtf8StdString(directory);
    settings.level = level;
    settings.size_limit = size_limit;
    settings.clean_old = clean_old;
    return settings;
}

// Standard output redirected into a file while the holder lives.
class CapturedStdout {
public:
    explicit CapturedStdout(const std::string& path) : path_(path)
    {
        // Text still buffered in std::cout belongs to the old output. Without this flush it would
        // turn up in the file.
        std::cout.flush();
        saved_ = ::dup(STDOUT_FILENO);
        // Once dup2 has made descriptor 1 refer to this file, the extra descriptor can be closed.
        // The old output lives on in saved_.
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
    }
    // Restores the output when a test leaves early through a failed ASSERT. After Text() it finds
    // nothing left to do.
    ~CapturedStdout() { Restore(); }
    // Ends the capture before reading, because text still held in std::cout reaches the file
    // through the flush in Restore. Whatever is printed later goes to the real output.
    std::string Text()
    {
        Restore();
        return ReadWholeFile(path_);
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        // Must come before dup2, while descriptor 1 still points at the file, or the last captured
        // text would go to the real output.
        std::cout.flush();
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        // Marks the output as restored, so that Text() followed by the destructor does not close
        // the same descriptor twice.
        saved_ = -1;
    }

    std::string path_;
    // Duplicate of the original standard output, owned by this object. A negative value means that
    // there is nothing to restore.
    int saved_ = -1;
};

// Adds access to the tracer's sink chain and to the log file names on top of the shared manager
// fixture.
class TraceMgrTest : public sdk_test::TraceManagerTest {
protected:
    // Goes through the tracer of the services module, not through mgr_, so the text passes the
    // level and the sink that the last ApplySettings left there.
    void Trace(std::uint32_t level, const char* text)
    {
        ORX_TRACE(Tracer().get(), level) << text;
    }
    // The head of the chain now installed. Tests compare two results to tell a chain that was kept
    // from one that was built anew.
    orx::objptr_t<orx::ITraceSink> TracerSink() const
    {
        orx::objptr_t<orx::ITraceSink> sink;
        EXPECT_EQ(TracerControl()->GetSink(sink.Ref()), orx::sOk);
        return sink;
    }
    // A folder below the test's folder.
    std::string Folder(const std::string& name) const
    {
        const std::string path = folder_.File(name);
        // Does not fail when the folder is already there.
        fs::create_directories(path);
        return path;
    }
    // The name the manager gives its single log file: the "zaf_" passed by the fixture, then the
    // process id. Process 4321 gets zaf_4321.log. The tests of one run share that name, so it is
    // the folder that keeps their files apart.
    std::string OwnLogFile(const std::string& folder) const
    {
        return folder + "/zaf_" + std::to_string(::getpid()) + ".log";
    }
};

// Level 700 lets the information text through and stops the debug one, which leaves two records:
// the manager's own line about the level and the traced text.
TEST_F(TraceMgrTest, AFileDestinationWritesTheProcesssLogFile)
{
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 700));
    Trace(orx::kTraceInfo, "information");
    Trace(orx::kTraceDebug, "debug is above the level");
    // Destroying the manager takes its sink off the tracer. The file is read after that.
    mgr_.reset();
    EXPECT_FALSE(TracerHasSink());

    const auto records = RecordLines(OwnLogFile(folder_.path()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(HasTraceLinePrefix(records[0], "ALW")) << records[0];
    // The bodies used here hold no tab, so what follows the last tab is the whole body.
    EXPECT_EQ(records[0].substr(records[0].rfind('\t') + 1), "Trace level is now 'INF'");
    EXPECT_TRUE(HasTraceLinePrefix(records[1], "INF")) << records[1];
    EXPECT_EQ(records[1].substr(records[1].rfind('\t') + 1), "information");
}

// An equal record must leave both the chain and the file alone. A record that differs in the level
// alone keeps the chain and adds one line to the same file.
TEST_F(TraceMgrTest, OnlyChangesAreApplied)
{
    const std::string log = OwnLogFile(folder_.path());
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 700));
    const auto chain = TracerSink();
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 700));
    EXPECT_EQ(TracerSink(), chain);
    EXPECT_EQ(CountOf(ReadWholeFile(log), "Trace level is now"), 1u);

    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 800));
    EXPECT_EQ(TracerSink(), chain);
    EXPECT_EQ(TracerLevel(), 800u);
    const auto records = RecordLines(log);
    ASSERT_EQ(records.size(), 2u);
    // The line about the level is written as "ALW", not under the name of the new level.
    EXPECT_TRUE(HasTraceLinePrefix(records[1], "ALW")) << records[1];
    EXPECT_EQ(records[1].substr(records[1].rfind('\t') + 1), "Trace level is now 'DBG'");
}

// Between the two records the directory stays the same while the limit goes from 0 to 1 and
// clean_old is switched on. The chain is replaced, yet the older zaf_9.log survives.
TEST_F(TraceMgrTest, ASizeLimitOnlyChangeRebuildsTheFileSinkWithoutCleaning)
{
    const std::string dir = Folder("logs");
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, dir, 700));
    const auto chain = TracerSink();
    sdk_test::WriteFile(dir + "/zaf_9.log", "earlier");

    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, dir, 700, 1, true));
    EXPECT_NE(TracerSink(), chain);
    EXPECT_TRUE(fs::exists(dir + "/zaf_9.log"));
    Trace(orx::kTraceInfo, "into the set");

    // The set's files: the stem, the time of opening, ".log".
    const std::string stem = "zaf_" + std::to_string(::getpid()) + "2";
    // The stem ends in "2", the first digit of the year, to tell the new file from the plain log
    // of the first record in the same folder. For process 43, zaf_432025... matches and zaf_43.log
    // does not.
    std::vector<std::string> set_files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, stem.size(), stem) == 0)
            set_files.push_back(entry.path().string());
    }
    // One short line is far below the limit of 1 MiB, so the set has not gone on to a second file.
    ASSERT_EQ(set_files.size(), 1u);
    EXPECT_NE(ReadWholeFile(set_files[0]).find("into the set"), std::string::npos);
}

// The name decides what the clean-up removes: the prefix "zaf_", anything or nothing after it,
// then exactly .log or .enc1.
TEST_F(TraceMgrTest, CleanOldRemovesEarlierLogFilesByName)
{
    const std::string dir = Folder("old");
    const std::string pid = std::to_string(::getpid());
    // The process id followed by a 7 is the name of some other process's log, so beginning with
    // the own id does not protect a file.
    const std::vector<std::string> removed = {"zaf_1.log", "zaf_2.enc1", "zaf_3.log",
                                              "zaf_" + pid + "7.log", "zaf_.log"};
    // Near misses: another ending, a missing underscore, another prefix, a longer ending, two
    // names of this process's own file sets, and a name with the byte 0xFF, which valid UTF-8
    // cannot contain.
    const std::vector<std::string> kept = {"zaf_4.txt", "zaf_log", "other.log", "zaf_5.logs",
                                           "zaf_" + pid + "2020-01-02T030405.log",
                                           "zaf_" + pid + "2020-01-02T030405_0001.enc1",
                                           "zaf_\xff.log"};
    for (const auto& name : removed)
        sdk_test::WriteFile(dir + "/" + name, "x");
    for (const auto& name : kept)
        sdk_test::WriteFile(dir + "/" + name, "x");

    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, dir, 700, 0, false));
    for (const auto& name : removed)
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << "without clean-up " << name;

    // Moves the manager to another folder first, so that the next record is a change of directory
    // back to `dir`, this time with the clean-up on.
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, Folder("elsewhere"), 700));
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, dir, 700, 0, true));
    for (const auto& name : removed)
        EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    // The process's own log file of the first destination stays as well.
    EXPECT_NE(ReadWholeFile(OwnLogFile(dir)).find("Trace level is now 'INF'"), std::string::npos);
}

TEST_F(TraceMgrTest, AFileThatCannotBeRemovedIsTracedAndTheCleanUpGoesOn)
{
    const std::string first = Folder("first");
    const std::string second = Folder("second");
    // A folder with a matching name plays the file that cannot be removed.
    fs::create_directory(second + "/zaf_6.log");
    sdk_test::WriteFile(second + "/zaf_7.log", "x");

    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, first, 700));
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, second, 700, 0, true));
    EXPECT_FALSE(fs::exists(second + "/zaf_7.log"));
    // The error is looked for in the log of the first folder: the clean-up of the second one runs
    // while the earlier sink is still installed.
    const std::string earlier = ReadWholeFile(OwnLogFile(first));
    EXPECT_EQ(CountOf(earlier, "\tERR\tZAFSDK\t"), 1u) << earlier;
    EXPECT_NE(earlier.find("Failed to remove old log file zaf_6.log: "), std::string::npos)
        << earlier;
}

// A directory that does not exist is no error for the caller: ApplySettings returns, the sink is
// gone and the level is 0. The log used before gets no further level line either.
TEST_F(TraceMgrTest, AMissingLogDirectoryTurnsTracingOffSilently)
{
    const std::string first = Folder("first");
    const std::string missing = folder_.File("missing");
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, first, 800));
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, missing, 800));
    EXPECT_FALSE(TracerHasSink());
    EXPECT_EQ(TracerLevel(), 0u);
    EXPECT_EQ(CountOf(ReadWholeFile(OwnLogFile(first)), "Trace level is now"), 1u);

    // The same record does not look again; a changed one does.
    fs::create_directory(missing);
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, missing, 800));
    EXPECT_FALSE(TracerHasSink());
    EXPECT_EQ(TracerLevel(), 0u);
    // The limit goes from 0 to 2, which is enough to make the record differ and the folder be
    // looked at again.
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, missing, 800, 2));
    EXPECT_TRUE(TracerHasSink());
    EXPECT_EQ(TracerLevel(), 800u);
}

// The head of the chain is a formatter and the syslog sink comes next, so the test walks from one
// to the other. The format has no time, unlike the one for files and the console.
TEST_F(TraceMgrTest, SyslogGetsItsIdentityFacilityAndShortFormat)
{
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToSyslog, "", 700));
    const auto formatter = orx::query_interface_cast<orx::ITraceFormatter>(TracerSink().get());
    orx::string8_t format;
    ASSERT_EQ(formatter->GetFormat(format), orx::sOk);
    EXPECT_EQ(std::string(format.view()), "%p %I ");
    orx::objptr_t<orx::ITraceSink> next;
    ASSERT_EQ(formatter->GetNext(next.Ref()), orx::sOk);
    const auto syslog = orx::query_interface_cast<orx::ISyslogTraceSink>(next.get());
    orx::string8_t ident;
    ASSERT_EQ(syslog->GetIdent(ident), orx::sOk);
    EXPECT_EQ(std::string(ident.view()), "ZAFSDK");
    std::int32_t facility = 0;
    ASSERT_EQ(syslog->GetFacility(&facility), orx::sOk);
    EXPECT_EQ(facility, 8);
}

TEST_F(TraceMgrTest, FileAndConsoleLinesShareTheFormat)
{
    // Asks for the sink anew on each call, since an ApplySettings in between may have installed
    // another chain.
    const auto formats = [this] {
        const auto formatter = orx::query_interface_cast<orx::ITraceFormatter>(TracerSink().get());
        orx::string8_t format;
        EXPECT_EQ(formatter->GetFormat(format), orx::sOk);
        return std::string(format.view());
    };
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 700));
    EXPECT_EQ(formats(), "%Y-%m-%d-%X\t%p\tZAFSDK\t%I\t");
    // With a limit the output goes to a file set instead of the single log file, so this is a
    // separate way of building the chain.
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 700, 3));
    EXPECT_EQ(formats(), "%Y-%m-%d-%X\t%p\tZAFSDK\t%I\t");
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToConsole, "", 700));
    EXPECT_EQ(formats(), "%Y-%m-%d-%X\t%p\tZAFSDK\t%I\t");
}

TEST_F(TraceMgrTest, SwitchingToTheConsoleClosesTheLogFile)
{
    const std::string log = OwnLogFile(folder_.path());
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 700));
    EXPECT_EQ(ReadWholeFile(log).find("End of trace file"), std::string::npos);

    // Has to start before the console sink is set up, so that everything the sink writes is
    // captured.
    CapturedStdout console(folder_.File("stdout.txt"));
    mgr_->ApplySettings(Settings(qd_sdk::kTraceToConsole, folder_.path(), 700));
    Trace(orx::kTraceInfo, "on the console");
    // Read before the checks below, so that messages of failing checks appear on the real output
    // and not in the file.
    const std::string text = console.Text();
    EXPECT_NE(ReadWholeFile(log).find("End of trace file"), std::string::npos);
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_TRUE(HasTraceLinePrefix(lines[1], "INF")) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].rfind('\t') + 1), "on the console");
}

// Two kinds of record silence the tracer: the default one, which has no destination although its
// level is 1000, and one for a file at level 0. Applying either of them twice changes nothing
// more.
TEST_F(TraceMgrTest, NoDestinationOrLevelZeroSilencesAndALaterRecordBuildsAgain)
{
    const std::string log = OwnLogFile(folder_.path());
    const TraceOutputSettings silent[] = {qd_sdk::TraceSettings(),
                                          Settings(qd_sdk::kTraceToFile, folder_.path(), 0)};
    for (const auto& record : silent) {
        mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 700));
        mgr_->ApplySettings(record);
        EXPECT_FALSE(TracerHasSink());
        EXPECT_EQ(TracerLevel(), 0u);
        mgr_->ApplySettings(record);
        EXPECT_EQ(TracerLevel(), 0u);

        mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, folder_.path(), 800));
        EXPECT_TRUE(TracerHasSink());
        Trace(orx::kTraceDebug, "traced again");
        // Looks at the last record alone, so it does not matter what earlier rounds left in the
        // file.
        const auto records = RecordLines(log);
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(HasTraceLinePrefix(records.back(), "DBG")) << records.back();
        EXPECT_EQ(records.back().substr(records.back().rfind('\t') + 1), "traced again");
        // Leaves the manager silent, so that the next round starts by building a sink and not with
        // a mere change of level.
        mgr_->ApplySettings(qd_sdk::TraceSettings());
    }
}

// A log folder that the process may list but not write (here: a folder in the log file's place,
// which stops root too) fails the build with the file it could not make.
TEST_F(TraceMgrTest, ALogFileThatCannotBeMadeNamesItsPath)
{
    const std::string logs = Folder("logs");
    fs::create_directory(OwnLogFile(logs));
    try {
        mgr_->ApplySettings(Settings(qd_sdk::kTraceToFile, logs, 700));
        // ADD_FAILURE lets the test run on, so the check of the sink after the try block is still
        // made.
        ADD_FAILURE() << "a log file was made over a folder";
    } catch (const orx::CheckResultFailedException& e) {
        EXPECT_TRUE(orx::Failed(e.GetResult()));
        EXPECT_EQ(sdk_test::MessageOf(e), "Cannot create the log file '" + OwnLogFile(logs) + "'");
    }
    EXPECT_FALSE(TracerHasSink());
}

// Both attempts must throw. Had the first one stored its record as applied, the second would find
// an equal record, do nothing and reach ADD_FAILURE.
TEST_F(TraceMgrTest, AFailedBuildKeepsTheAppliedRecordForTheNextTry)
{
    // Has no module handle, while the locator is the real one, so the build fails at the point
    // where the sink needs the module.
    const qd_sdk::LoadedModule unloaded;
    qd_sdk::TraceMgr mgr(locator(), unloaded, "", "zaf_");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            mgr.ApplySettings(Settings(qd_sdk::kTraceToConsole, "", 700));
            ADD_FAILURE() << "a sink was made without the module";
        } catch (const orx::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), orx::ePlatformError);
        }
    }
}

// The machine decides sysarch alone; os and arch are the same in every row. An architecture
// without a name of its own, such as aarch64, falls back to i386.
TEST(PlatformInfo, FixedTextsAndTheMachinesArchitecture)
{
    struct Case {
        const char* machine;
        orx::result_t result;
        const char16_t* sysarch;
    };
    const Case cases[] = {
        {"x86_64", orx::sOk, u"x64"},   {"AMD64", orx::sOk, u"x64"},
        {"i686", orx::sOk, u"i386"},    {"i386", orx::sOk, u"i386"},
        {"ia64", orx::sOk, u"itw"},     {"aarch64", orx::sOk, u"i386"},
        {"x86_64", orx::eUnspecifiedError, u"i386"},
    };
    for (const auto& c : cases) {
        orx::sys_info::CpuInfo cpu;
        cpu.architecture = orx::sys_info::ArchitectureFromMachine(c.machine);
        // Set apart from the architecture, so the last row pairs a known machine with a failed
        // query. It expects i386, not x64, which shows that the result is looked at too.
        cpu.result = c.result;
        const qd_sdk::PlatformInfo info(cpu);
        EXPECT_EQ(std::u16string(info.os.view()), u"Linux-49");
        EXPECT_EQ(std::u16string(info.arch.view()), u"i386");
        EXPECT_EQ(std::u16string(info.sysarch.view()), c.sysarch) << c.machine;
    }
    // The default constructor must give what an explicit query of this machine gives, whatever the
    // machine is.
    EXPECT_EQ(std::u16string(qd_sdk::PlatformInfo().sysarch.view()),
              std::u16string(qd_sdk::PlatformInfo(orx::sys_info::GetCpuInfo()).sysarch.view()));
}

}  // namespace
